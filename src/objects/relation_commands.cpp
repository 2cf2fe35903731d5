#include "objects/relation_commands.h"

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "app/invoke.h"
#include "app/states.h"
#include "common/text.h"
#include "objects/backlinks.h"
#include "objects/gantt.h"
#include "objects/lifecycle.h"
#include "objects/object.h"
#include "objects/relation_reads.h"
#include "objects/relations.h"

namespace corvane::objects {
namespace {

using app::as_text;
using app::CommandResult;

constexpr const char* kEmptyKindText = "relation kind cannot be empty";
constexpr const char* kUnsupportedKindText = "unsupported gantt dependency kind";
constexpr const char* kSelfDependencyText = "a task cannot depend on itself";
constexpr const char* kCycleText = "dependency would create a cycle";

// Refuses an edge from `predecessor_id` to `successor_id` that would close a
// cycle of the dependency graph.
CommandResult<void> check_no_cycle(sqlite::Connection& conn, std::string_view predecessor_id,
                                   std::string_view successor_id) {
  auto cycle = dependency_would_cycle(conn, predecessor_id, successor_id);
  if (!cycle) return std::unexpected(cycle.error().to_string());
  if (*cycle) return std::unexpected(std::string(kCycleText));
  return {};
}

// The checks that the commands owning a kind run before they add a relation of
// it, so that create_relation cannot be used to go around them: the cycle test
// for the dependency kinds, and the same test with the ends swapped for
// "depends_on", whose edge runs from prerequisite to dependent. ("in" goes
// through the move, which has its own guard.)
CommandResult<void> check_owned_kind(sqlite::Connection& conn, std::string_view from_id,
                                     std::string_view to_id, std::string_view kind) {
  if (is_dependency_kind(kind)) return check_no_cycle(conn, from_id, to_id);
  if (kind == kDependsOnKind) return check_no_cycle(conn, to_id, from_id);
  return {};
}

// An "in" relation gives the child a parent, and a child has one: it runs as
// move_object does (the guard, refused with the invalid-query error; the old
// parent links removed with their tombstones; the new one added), all or
// nothing. A child that has exactly this parent already is left as it is, as
// an existing relation of any kind is.
CommandResult<Relation> place_under(sqlite::Connection& conn, const std::string& child_id,
                                    const std::string& parent_id) {
  const Relation relation{child_id, parent_id, "in"};
  auto allowed = may_move_under(conn, child_id, parent_id);
  if (!allowed) return std::unexpected(allowed.error().to_string());
  if (!*allowed) return std::unexpected(sqlite::Error::invalid_query().to_string());
  auto parents = parent_link_triples(conn, child_id);
  if (!parents) return std::unexpected(parents.error().to_string());
  if (*parents == std::vector<Relation>{relation}) return relation;
  if (auto moved = move_object(conn, child_id, parent_id); !moved) {
    return std::unexpected(moved.error().to_string());
  }
  return relation;
}

// ------------------------------------------------------------ command functions
//
// Each locks AppState for its whole run; a lock that a failed task left
// poisoned is taken all the same. A new relation and its sync bookkeeping
// share add_relation's savepoint, so they are one commit; a removal's
// statements are not grouped; the move that an "in" relation runs has a
// transaction of its own.

CommandResult<Relation> create_relation_command(app::AppState& state, const std::string& from_id,
                                                const std::string& to_id,
                                                const std::string& kind) {
  auto conn = state.db.lock();
  sqlite::Connection& c = **conn;
  if (common::trim(kind).empty()) return std::unexpected(std::string(kEmptyKindText));
  for (const std::string* id : {&from_id, &to_id}) {
    if (auto exists = ensure_object_exists(c, *id); !exists) {
      return std::unexpected(exists.error());
    }
  }
  if (kind == "in") return place_under(c, from_id, to_id);
  if (auto ok = check_owned_kind(c, from_id, to_id, kind); !ok) {
    return std::unexpected(ok.error());
  }
  // The kind is stored as received: " in " is a kind of its own.
  return as_text(add_relation(c, from_id, to_id, kind));
}

CommandResult<bool> delete_relation_command(app::AppState& state, const std::string& from_id,
                                            const std::string& to_id, const std::string& kind) {
  auto conn = state.db.lock();
  return as_text(remove_relation(**conn, from_id, to_id, kind));
}

CommandResult<std::vector<Relation>> list_relations_command(app::AppState& state,
                                                            const std::string& object_id) {
  auto conn = state.db.lock();
  return as_text(relation_triples_of(**conn, object_id));
}

CommandResult<std::vector<Relation>> list_relations_bulk_command(
    app::AppState& state, const std::vector<std::string>& ids) {
  auto conn = state.db.lock();
  return as_text(list_relations_bulk(**conn, ids));
}

CommandResult<std::vector<Backlink>> get_backlinks_command(app::AppState& state,
                                                           const std::string& id) {
  auto conn = state.db.lock();
  return as_text(get_backlinks(**conn, id));
}

CommandResult<Relation> create_gantt_dependency_command(app::AppState& state,
                                                        const std::string& predecessor_id,
                                                        const std::string& successor_id,
                                                        const std::string& kind) {
  auto conn = state.db.lock();
  sqlite::Connection& c = **conn;
  if (!is_dependency_kind(kind)) return std::unexpected(std::string(kUnsupportedKindText));
  if (predecessor_id == successor_id) return std::unexpected(std::string(kSelfDependencyText));
  for (const std::string* id : {&predecessor_id, &successor_id}) {
    if (auto exists = ensure_object_exists(c, *id); !exists) {
      return std::unexpected(exists.error());
    }
  }
  if (auto ok = check_no_cycle(c, predecessor_id, successor_id); !ok) {
    return std::unexpected(ok.error());
  }
  return as_text(add_relation(c, predecessor_id, successor_id, kind));
}

CommandResult<bool> delete_gantt_dependency_command(app::AppState& state,
                                                    const std::string& predecessor_id,
                                                    const std::string& successor_id,
                                                    const std::string& kind) {
  if (!is_dependency_kind(kind)) return std::unexpected(std::string(kUnsupportedKindText));
  auto conn = state.db.lock();
  return as_text(remove_relation(**conn, predecessor_id, successor_id, kind));
}

// ------------------------------------------------------------ adapters

using app::AppHandle;
using app::AppState;
using app::Decoder;
using app::Request;

// The three text keys shared by the relation and dependency commands.
struct Triple {
  std::string first;
  std::string second;
  std::string kind;
};

bool decode_triple(Decoder& d, AppState*& state, std::string_view first_key,
                   std::string_view second_key, Triple& out) {
  return d.state("state", state) && d.arg(first_key, out.first) &&
         d.arg(second_key, out.second) && d.arg("kind", out.kind);
}

void invoke_create_relation(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  Triple t;
  if (!decode_triple(d, state, "fromId", "toId", t)) return d.reject();
  app::answer(req, create_relation_command(*state, t.first, t.second, t.kind));
}

void invoke_delete_relation(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  Triple t;
  if (!decode_triple(d, state, "fromId", "toId", t)) return d.reject();
  app::answer(req, delete_relation_command(*state, t.first, t.second, t.kind));
}

void invoke_list_relations(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string object_id;
  if (!d.state("state", state) || !d.arg("objectId", object_id)) return d.reject();
  app::answer(req, list_relations_command(*state, object_id));
}

void invoke_list_relations_bulk(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::vector<std::string> ids;
  if (!d.state("state", state) || !d.arg("ids", ids)) return d.reject();
  app::answer(req, list_relations_bulk_command(*state, ids));
}

void invoke_get_backlinks(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string id;
  if (!d.state("state", state) || !d.arg("id", id)) return d.reject();
  app::answer(req, get_backlinks_command(*state, id));
}

void invoke_create_gantt_dependency(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  Triple t;
  if (!decode_triple(d, state, "predecessorId", "successorId", t)) return d.reject();
  app::answer(req, create_gantt_dependency_command(*state, t.first, t.second, t.kind));
}

void invoke_delete_gantt_dependency(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  Triple t;
  if (!decode_triple(d, state, "predecessorId", "successorId", t)) return d.reject();
  app::answer(req, delete_gantt_dependency_command(*state, t.first, t.second, t.kind));
}

}  // namespace

std::span<const app::CommandEntry> relation_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"create_relation", K::Sync, &invoke_create_relation},
      {"delete_relation", K::Sync, &invoke_delete_relation},
      {"list_relations", K::Sync, &invoke_list_relations},
      {"list_relations_bulk", K::Sync, &invoke_list_relations_bulk},
      {"get_backlinks", K::Sync, &invoke_get_backlinks},
      {"create_gantt_dependency", K::Sync, &invoke_create_gantt_dependency},
      {"delete_gantt_dependency", K::Sync, &invoke_delete_gantt_dependency},
  };
  return kEntries;
}

}  // namespace corvane::objects
