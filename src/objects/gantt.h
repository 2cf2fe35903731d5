// Schedule dependencies: relations from a predecessor to a successor whose
// kind names the dependency type, and the test that keeps their graph acyclic.
#pragma once

#include <array>
#include <string_view>

#include "common/sqlite.h"

namespace corvane::objects {

// The dependency kinds (exact, case-sensitive), each a relation from the
// predecessor to the successor.
inline constexpr std::array<std::string_view, 4> kDependencyKinds = {"blocks", "gantt_fs",
                                                                     "gantt_ss", "gantt_ff"};

// A relation from the dependent object to its prerequisite: an edge of the
// dependency graph read in the reverse direction.
inline constexpr std::string_view kDependsOnKind = "depends_on";

// Whether `kind` is one of kDependencyKinds.
bool is_dependency_kind(std::string_view kind);

// Whether a new edge from `predecessor_id` to `successor_id` would close a
// cycle: true when the predecessor can be reached from the successor along the
// edges of the stored dependency graph (every dependency-kind relation from
// from_id to to_id, every "depends_on" relation from to_id to from_id, whatever
// the state of their objects). Equal ids answer true. Reads only.
sqlite::Result<bool> dependency_would_cycle(sqlite::Connection& conn,
                                            std::string_view predecessor_id,
                                            std::string_view successor_id);

}  // namespace corvane::objects
