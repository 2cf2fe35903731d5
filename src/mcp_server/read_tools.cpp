// The reading tools. Lists filter with the reading rule's SQL function before
// their LIMIT and OFFSET, so a page counts only what an AI may read; every
// object handed out goes through the rule again for its visible props.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

#include "mcp/cleanup_request.h"
#include "mcp/ai_reading.h"
#include "mcp_server/arguments.h"
#include "mcp_server/tool_support.h"
#include "objects/object_rows.h"
#include "objects/relations.h"
#include "objects/search.h"
#include "objects/types.h"

namespace corvane::mcp_server {
namespace {

// The page size when the agent gives no limit, shared by search, list and changes.
constexpr std::int64_t kDefaultPage = 20;
constexpr std::int64_t kMaxSearchLimit = 50;
constexpr std::int64_t kMaxListLimit = 100;
constexpr std::int64_t kMaxChangesLimit = 100;

// Lists hand out summaries (the content left out), get_note the whole record.
constexpr std::string_view kSearchSql =
    "SELECT o.id, o.type, o.title, '' AS content, o.props, o.created_at, o.updated_at, o.archived_at, "
    "o.trashed_at, (SELECT to_id FROM relations WHERE from_id = o.id AND kind = 'in' LIMIT 1) AS parent_id "
    "FROM objects_fts f JOIN objects o ON o.rowid = f.rowid "
    "WHERE objects_fts MATCH ?1 AND o.archived_at IS NULL AND o.trashed_at IS NULL "
    "AND (?2 IS NULL OR o.type = ?2) AND corvane_ai_may_read(o.type, o.props, ?3) ORDER BY rank LIMIT ?4";

// The id as second sort key gives notes with equal `updated_at` a fixed order; without it, a note
// could appear on two pages or on none as OFFSET advances.
constexpr std::string_view kListSql =
    "SELECT id, type, title, '' AS content, props, created_at, updated_at, archived_at, trashed_at, "
    "(SELECT to_id FROM relations WHERE from_id = objects.id AND kind = 'in' LIMIT 1) AS parent_id "
    "FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL "
    "AND (?1 IS NULL OR type = ?1) AND corvane_ai_may_read(type, props, ?2) "
    "ORDER BY updated_at DESC, id LIMIT ?3 OFFSET ?4";

// The relations of one object whose other end an AI may read, outgoing first.
constexpr std::string_view kRelationsSql =
    "SELECT r.from_id, r.to_id, r.kind FROM relations r JOIN objects o ON o.id = r.to_id "
    "WHERE r.from_id = ?1 AND r.kind IS NOT NULL AND corvane_ai_may_read(o.type, o.props, ?2) "
    "UNION ALL "
    "SELECT r.from_id, r.to_id, r.kind FROM relations r JOIN objects o ON o.id = r.from_id "
    "WHERE r.to_id = ?1 AND r.from_id <> ?1 AND r.kind IS NOT NULL "
    "AND corvane_ai_may_read(o.type, o.props, ?2)";

// The changes after ?1 that an AI may see, ?3 of them from the oldest or the
// newest end. A change is shown when the object as it is now (or, once
// deleted, as the feed last showed it) may be read, and when the state the
// event itself carries may be read too.
const std::string& changes_sql(bool newest_first) {
  // Both rule checks must pass. For a deleted object the join finds nothing, so the first check
  // falls back to the event's type and the props of the newest event that carries a props object,
  // then to '{}'. The second looks at this event's own props, so a change made while the object
  // was hidden stays hidden after the object becomes readable. `json_valid` stands before
  // `json_type` because SQLite raises an error when asked for the type inside malformed JSON.
  static const std::string base =
      "SELECT e.id, e.event, e.object_id, e.object_type, e.occurred_at, e.payload "
      "FROM integration_events e LEFT JOIN objects o ON o.id = e.object_id WHERE e.id > ?1 "
      "AND corvane_ai_may_read(COALESCE(o.type, e.object_type), COALESCE(o.props, "
      "(SELECT json_extract(p.payload, '$.props') FROM integration_events p WHERE p.object_id = e.object_id "
      "AND json_valid(p.payload) AND json_type(p.payload, '$.props') = 'object' ORDER BY p.id DESC LIMIT 1), "
      "'{}'), ?2) "
      "AND corvane_ai_may_read(e.object_type, CASE WHEN json_valid(e.payload) AND "
      "json_type(e.payload, '$.props') = 'object' THEN json_extract(e.payload, '$.props') ELSE '{}' END, ?2)";
  // Function-local statics are built once and then shared, so the returned reference stays valid
  // and `prepare_cached` sees the same text on each call.
  static const std::string oldest = base + " ORDER BY e.id ASC LIMIT ?3";
  static const std::string newest = base + " ORDER BY e.id DESC LIMIT ?3";
  return newest_first ? newest : oldest;
}

// A record as lists show it: the object's JSON form without its content.
std::expected<json::Value, std::string> summary_json(objects::Object object, const mcp::AiReadPolicy& policy) {
  auto readable = mcp::ai_readable_object(std::move(object), policy);
  if (!readable) {
    return std::unexpected(std::string(kObjectNotFoundText));
  }
  json::Value value = objects::object_to_json(std::move(*readable));
  // The list statements select '' as content; leaving the key in would make the note look empty
  // rather than shortened.
  value.as_object().erase("content");
  return value;
}

// The visible summaries of the objects the statement selects.
ToolResult summaries(sqlite::Connection& conn, std::string_view sql, const std::vector<sqlite::Param>& params,
                     const mcp::AiReadPolicy& policy) {
  // The placeholders belong to the caller's statement, so `params` must follow the numbering of
  // `sql`.
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) {
    return std::unexpected(stmt.error().to_string());
  }
  if (auto bound = stmt->bind(params); !bound) {
    return std::unexpected(bound.error().to_string());
  }
  json::Array notes;
  for (;;) {
    auto has = stmt->step();
    if (!has) {
      return std::unexpected(has.error().to_string());
    }
    if (!*has) {
      break;
    }
    auto object = objects::object_from_row(stmt->row());
    if (!object) {
      // One damaged row is reported and left out instead of failing the list. It has already
      // counted against the statement's LIMIT, so a page may hold fewer notes than asked for even
      // when more follow.
      objects::report_unreadable_object_row(stmt->row(), object.error());
      continue;
    }
    // The statement's filter already applied the rule; a row it let through
    // that the rule now refuses is left out all the same.
    if (auto summary = summary_json(std::move(*object), policy)) {
      notes.push_back(std::move(*summary));
    }
  }
  json::Object result;
  result.emplace_back("notes", json::Value(std::move(notes)));
  return result;
}

// The form in which the SQL function `corvane_ai_may_read` takes the policy, as its last argument.
std::int64_t flag(const mcp::AiReadPolicy& policy) { return policy.include_finance ? 1 : 0; }

// One change as an AI sees it: the feed row with the title and the visible
// props of its payload (null where the payload has none).
sqlite::Result<json::Value> change_json(const sqlite::Row& row, const mcp::AiReadPolicy& policy) {
  // The row's own columns must all be readable, or the change fails and `list_changes` skips it.
  // The payload is treated more gently: text that is not a JSON object, or a title or props of
  // another kind, only leaves null in the answer.
  auto id = row.get_int(0);
  if (!id) {
    return std::unexpected(id.error());
  }
  auto event = objects::read_object_text(row, 1);
  if (!event) {
    return std::unexpected(event.error());
  }
  auto object_id = objects::read_object_text(row, 2);
  if (!object_id) {
    return std::unexpected(object_id.error());
  }
  auto object_type = objects::read_object_text(row, 3);
  if (!object_type) {
    return std::unexpected(object_type.error());
  }
  auto occurred_at = objects::read_object_millis(row, 4);
  if (!occurred_at) {
    return std::unexpected(occurred_at.error());
  }
  auto payload_text = objects::read_object_text(row, 5);
  if (!payload_text) {
    return std::unexpected(payload_text.error());
  }
  json::Value title(nullptr);
  json::Value props(nullptr);
  if (auto payload = json::parse(*payload_text); payload && payload->is_object()) {
    if (json::Value* found = payload->as_object().find("title"); found != nullptr && found->is_string()) {
      title = std::move(*found);
    }
    if (json::Value* found = payload->as_object().find("props"); found != nullptr && found->is_object()) {
      // The statement decided whether the change may be shown at all; this decides which of its
      // props are.
      props = mcp::ai_visible_props(std::move(found->as_object()), policy);
    }
  }
  json::Object change{{"id", *id}};
  change.emplace_back("event", json::Value(std::move(*event)));
  change.emplace_back("object_id", json::Value(std::move(*object_id)));
  change.emplace_back("object_type", json::Value(std::move(*object_type)));
  change.emplace_back("occurred_at", json::Value(*occurred_at));
  change.emplace_back("title", std::move(title));
  change.emplace_back("props", std::move(props));
  return json::Value(std::move(change));
}

}  // namespace

// Full-text search over notes that are neither archived nor in the Trash, best match first. The
// arguments are checked before the transaction opens, so a wrong one is refused without touching
// the database.
ToolResult search_notes(ToolContext& context, const json::Object& arguments) {
  const Arguments args(arguments);
  auto query = args.required_string("query");
  if (!query) {
    return std::unexpected(query.error());
  }
  auto type = args.optional_string("type");
  if (!type) {
    return std::unexpected(type.error());
  }
  auto limit = args.optional_int("limit", 1, kMaxSearchLimit);
  if (!limit) {
    return std::unexpected(limit.error());
  }
  const std::string expression = objects::fts_expression(*query);
  return in_read_transaction(context.conn, [&]() -> ToolResult {
    auto policy = read_policy(context.conn);
    if (!policy) {
      return std::unexpected(policy.error());
    }
    // A query that yields no search expression gets an empty list as a normal answer, and the
    // MATCH is not run. The policy is read before this, so a failure there is reported for such a
    // query too.
    if (expression.empty()) {
      return json::Object{{"notes", json::Array{}}};
    }
    // Bound in the order ?1 to ?4. An absent type is bound as NULL, which switches off the type
    // filter.
    return summaries(context.conn, kSearchSql, {expression, *type, flag(*policy), limit->value_or(kDefaultPage)},
                     *policy);
  });
}

// Pages through the notes that are neither archived nor in the Trash, latest updated first. With
// limit 20, offsets 0, 20 and 40 give the first three pages. Each call reads the current state, so
// a note updated between two calls moves to the front and shifts the others.
ToolResult list_notes(ToolContext& context, const json::Object& arguments) {
  const Arguments args(arguments);
  auto type = args.optional_string("type");
  if (!type) {
    return std::unexpected(type.error());
  }
  auto limit = args.optional_int("limit", 1, kMaxListLimit);
  if (!limit) {
    return std::unexpected(limit.error());
  }
  // There is no upper bound on the offset; one past the last note gives an empty list, not an
  // error.
  auto offset = args.optional_int("offset", 0, std::numeric_limits<std::int64_t>::max());
  if (!offset) {
    return std::unexpected(offset.error());
  }
  return in_read_transaction(context.conn, [&]() -> ToolResult {
    auto policy = read_policy(context.conn);
    if (!policy) {
      return std::unexpected(policy.error());
    }
    return summaries(context.conn, kListSql,
                     {*type, flag(*policy), limit->value_or(kDefaultPage), offset->value_or(0)}, *policy);
  });
}

// Hands out one note with its version and its readable relations. Archived and trashed notes are
// not filtered here as they are in the lists. The version can be given back to
// `propose_note_cleanup` as the state the agent saw.
ToolResult get_note(ToolContext& context, const json::Object& arguments) {
  auto id = Arguments(arguments).required_string("id");
  if (!id) {
    return std::unexpected(id.error());
  }
  // The note, its version and its relations are read in one transaction, so a write by the
  // application cannot fall between them and pair an old text with a newer version.
  return in_read_transaction(context.conn, [&]() -> ToolResult {
    auto policy = read_policy(context.conn);
    if (!policy) {
      return std::unexpected(policy.error());
    }
    auto snapshot = mcp::read_object_snapshot(context.conn, *id);
    if (!snapshot) {
      return std::unexpected(snapshot.error().to_string());
    }
    if (!*snapshot) {
      return std::unexpected(std::string(kObjectNotFoundText));
    }
    // The object is passed without a move because `finish_snapshot_version` still needs the
    // snapshot below.
    auto readable = mcp::ai_readable_object((*snapshot)->object, *policy);
    // A note the policy refuses gets the same text as one that does not exist, so the answer does
    // not reveal that it is there. Keep the two texts equal.
    if (!readable) {
      return std::unexpected(std::string(kObjectNotFoundText));
    }
    auto version = mcp::finish_snapshot_version(context.conn, **snapshot);
    if (!version) {
      return std::unexpected(version.error().to_string());
    }
    // Each relation is judged by the note at its other end, since this one has already passed the
    // rule. A relation from the note to itself matches both halves of the UNION ALL; the `from_id
    // <> ?1` condition in the second half keeps it from being listed twice.
    auto relations = context.conn.query_map(kRelationsSql, {*id, flag(*policy)}, objects::relation_from_row);
    if (!relations) {
      return std::unexpected(relations.error().to_string());
    }
    json::Array relation_list;
    relation_list.reserve(relations->size());
    for (const objects::Relation& relation : *relations) {
      relation_list.push_back(objects::relation_to_json(relation));
    }
    json::Object result;
    result.emplace_back("object", objects::object_to_json(std::move(*readable)));
    result.emplace_back("version", json::Value(std::move(*version)));
    result.emplace_back("relations", json::Value(std::move(relation_list)));
    return result;
  });
}

ToolResult list_types(ToolContext& context, const json::Object& /*arguments*/) {
  return in_read_transaction(context.conn, [&]() -> ToolResult {
    auto policy = read_policy(context.conn);
    if (!policy) {
      return std::unexpected(policy.error());
    }
    auto types = objects::list_types(context.conn);
    if (!types) {
      return std::unexpected(types.error().to_string());
    }
    json::Array list;
    for (objects::ObjectType& type : *types) {
      // Left out entirely, name included, unless the policy lets finance through.
      if (!policy->include_finance && mcp::is_ai_finance_type(type.name)) {
        continue;
      }
      auto schema = json::parse(type.schema);
      json::Object entry{{"name", type.name}};
      // A schema that parses goes out as nested JSON; one that does not goes out as its raw text
      // in a JSON string, so a malformed schema does not hide the type. The text is moved only in
      // that second case.
      entry.emplace_back("schema", schema ? std::move(*schema) : json::Value(std::move(type.schema)));
      entry.emplace_back("icon", type.icon ? json::Value(std::move(*type.icon)) : json::Value(nullptr));
      entry.emplace_back("color", type.color ? json::Value(std::move(*type.color)) : json::Value(nullptr));
      list.emplace_back(std::move(entry));
    }
    json::Object result;
    result.emplace_back("types", json::Value(std::move(list)));
    return result;
  });
}

// Lets an agent follow the change feed by passing each answer's `cursor` back as `after`. With a
// cursor it reads forward from the oldest change after it. Without one it gives the newest page
// and a cursor at the end of the feed, so later calls continue from there. Events are in ascending
// id order in both cases.
ToolResult list_changes(ToolContext& context, const json::Object& arguments) {
  const Arguments args(arguments);
  auto after = args.optional_int("after", 0, std::numeric_limits<std::int64_t>::max());
  if (!after) {
    return std::unexpected(after.error());
  }
  auto limit = args.optional_int("limit", 1, kMaxChangesLimit);
  if (!limit) {
    return std::unexpected(limit.error());
  }
  const std::int64_t page = limit->value_or(kDefaultPage);
  return in_read_transaction(context.conn, [&]() -> ToolResult {
    auto policy = read_policy(context.conn);
    if (!policy) {
      return std::unexpected(policy.error());
    }
    // Without a cursor the newest changes are read, then put back in order.
    const bool newest = !after->has_value();
    auto stmt = context.conn.prepare_cached(changes_sql(newest));
    if (!stmt) {
      return std::unexpected(stmt.error().to_string());
    }
    // Without a cursor, -1 lets ids from 0 upward through. An explicit `after` of 0 is not the
    // same as none: it reads from the oldest end of the feed.
    if (auto bound = stmt->bind({after->value_or(-1), flag(*policy), page}); !bound) {
      return std::unexpected(bound.error().to_string());
    }
    json::Array events;
    std::int64_t rows = 0;
    std::int64_t last_row_id = 0;
    for (;;) {
      auto has = stmt->step();
      if (!has) {
        return std::unexpected(has.error().to_string());
      }
      if (!*has) {
        break;
      }
      // Counted before the change is read, so a skipped one still fills its place in the page.
      // Otherwise a full page with one skipped change would look short, and the cursor would jump
      // past changes not yet handed out.
      ++rows;
      const sqlite::Row row = stmt->row();
      // Taken before `change_json` can fail, so the cursor can move past a change that cannot be
      // read and the agent does not meet it again on each call.
      last_row_id = row.get_int(0).value_or(last_row_id);
      auto change = change_json(row, *policy);
      if (!change) {
        // A change that cannot be read is passed over, never the whole page.
        std::fprintf(stderr, "skipped change %lld that cannot be read: %s\n", static_cast<long long>(last_row_id),
                     change.error().to_string().c_str());
        continue;
      }
      events.push_back(std::move(*change));
    }
    if (newest) {
      std::ranges::reverse(events);
    }
    // The highest id of the whole feed, including changes the policy hides. Being read in the same
    // transaction as the page, it cannot include a change committed after the page was selected.
    auto last = context.conn.query_row("SELECT COALESCE(MAX(id), 0) FROM integration_events", {},
                                       [](const sqlite::Row& row) { return row.get_int(0); });
    if (!last) {
      return std::unexpected(last.error().to_string());
    }
    // A full page from a cursor ends at its last change; otherwise every
    // change up to the newest has been looked at, shown or not.
    std::int64_t cursor = std::max(*last, after->value_or(0));
    // With `after` 100 and limit 20, twenty rows ending at id 137 give cursor 137, and the next
    // call goes on from there. Five rows in a feed whose newest id is 160 give 160, which spares
    // the agent the hidden changes in between.
    if (!newest && rows == page) {
      cursor = last_row_id;
    }
    json::Object result;
    result.emplace_back("events", json::Value(std::move(events)));
    result.emplace_back("cursor", json::Value(cursor));
    return result;
  });
}

}  // namespace corvane::mcp_server
