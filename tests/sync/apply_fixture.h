// Building sync_apply requests for the tests: records in their JSON form and
// the request around them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/json.h"

namespace corvane::sync::testing {

// The replicated state of a workspace, one row per record in a fixed order:
// objects (props as a peer sees them), relations with their stamps, object
// and relation tombstones, conflict records.
inline constexpr std::string_view kReplicatedStateSql =
    "SELECT 'o ' || id || ' ' || type || ' ' || quote(title) || ' ' || quote(content) || ' ' || "
    "quote(CASE WHEN json_valid(props) THEN json_remove(props, '$._projectCalendarEvents') ELSE props END) || ' ' || "
    "created_at || ' ' || updated_at || ' ' || quote(archived_at) || ' ' || quote(trashed_at) FROM objects "
    "UNION ALL SELECT 'r ' || r.from_id || ' ' || r.to_id || ' ' || r.kind || ' ' || COALESCE(s.created_at, 0) "
    "FROM relations r LEFT JOIN sync_relation_state s USING (from_id, to_id, kind) "
    "UNION ALL SELECT 't ' || object_id || ' ' || deleted_at FROM sync_tombstones "
    "UNION ALL SELECT 'x ' || from_id || ' ' || to_id || ' ' || kind || ' ' || deleted_at "
    "FROM sync_relation_tombstones "
    "UNION ALL SELECT 'c ' || copy_id || ' ' || original_id || ' ' || fields FROM sync_conflicts ORDER BY 1";

// An object as synced; `trashed_at`, `archived_at` and `parent_id` null
// unless set.
struct ObjectRecord {
  std::string id;
  std::string title = "t";
  std::int64_t updated_at = 100;
  std::string type = "note";
  std::string content = "{}";
  std::string props = "{}";
  std::int64_t created_at = 1;
  std::optional<std::int64_t> archived_at = std::nullopt;
  std::optional<std::int64_t> trashed_at = std::nullopt;
  std::optional<std::string> parent_id = std::nullopt;

  json::Value to_json() const {
    auto opt = [](const auto& v) { return v ? json::Value(*v) : json::Value(nullptr); };
    return json::Object{{"id", id},
                        {"type", type},
                        {"title", title},
                        {"content", content},
                        {"props", props},
                        {"created_at", created_at},
                        {"updated_at", updated_at},
                        {"archived_at", opt(archived_at)},
                        {"trashed_at", opt(trashed_at)},
                        {"parent_id", opt(parent_id)}};
  }
};

inline json::Value tombstone(const std::string& id, std::int64_t deleted_at) {
  return json::Object{{"object_id", id}, {"deleted_at", deleted_at}};
}

inline json::Value relation(const std::string& from, const std::string& to, const std::string& kind,
                            std::int64_t created_at) {
  return json::Object{{"from_id", from}, {"to_id", to}, {"kind", kind}, {"created_at", created_at}};
}

inline json::Value relation_tombstone(const std::string& from, const std::string& to,
                                      const std::string& kind, std::int64_t deleted_at) {
  return json::Object{{"from_id", from}, {"to_id", to}, {"kind", kind}, {"deleted_at", deleted_at}};
}

inline json::Value descriptor(const std::string& original, const std::string& copy,
                              std::vector<std::string> fields) {
  json::Array names;
  for (auto& f : fields) names.emplace_back(std::move(f));
  return json::Object{{"originalId", original}, {"copyId", copy}, {"fields", json::Value(std::move(names))}};
}

// A request in its object form; lists empty unless filled.
struct Request {
  std::int64_t cursor = 0;
  json::Array objects;
  json::Array relations;
  json::Array tombstones;
  json::Array relation_tombstones;
  json::Array conflicts;
  json::Array acknowledged;
  // The plan's JSON value, or none for a request without one.
  std::optional<json::Value> expected;

  Request& object(const ObjectRecord& o) {
    objects.push_back(o.to_json());
    return *this;
  }

  json::Value to_json() const {
    json::Object out{{"cursor", cursor},
                     {"objects", objects},
                     {"relations", relations},
                     {"tombstones", tombstones},
                     {"relation_tombstones", relation_tombstones},
                     {"conflicts", conflicts},
                     {"acknowledged_operations", acknowledged}};
    if (expected) {
      out.push_back("expected", *expected);
    }
    return json::Value(std::move(out));
  }
  // The payload of a sync_apply call.
  std::string payload() const {
    return json::write(json::Value(json::Object{{"request", to_json()}}));
  }
};

// The answer of an apply with the given counters and stale ids.
inline std::string result_text(std::int64_t applied, std::int64_t added, std::int64_t deleted_relations,
                               std::int64_t deleted_objects, std::int64_t acknowledged, std::int64_t cursor,
                               const std::string& stale = "") {
  return fmt::format(
      R"({{"appliedObjects":{},"addedRelations":{},"deletedRelations":{},"deletedObjects":{},)"
      R"("acknowledgedOperations":{},"cursor":{},"staleObjects":[{}]}})",
      applied, added, deleted_relations, deleted_objects, acknowledged, cursor, stale);
}

}  // namespace corvane::sync::testing
