// The cleanup tools: a proposal to move notes to the Trash, filed as one
// pending request for the running application's user to decide, and the read
// of that decision.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/uuid.h"
#include "mcp/cleanup_apply.h"
#include "mcp/cleanup_request.h"
#include "mcp_server/arguments.h"
#include "mcp_server/tool_support.h"

namespace corvane::mcp_server {
namespace {

// How long a cleanup request waits for the user.
constexpr std::int64_t kCleanupLifetimeMs = 900000;

constexpr std::string_view kRequestNotFoundText = "Cleanup request not found.";

// The part of the session row a proposal needs: `id` is stored with the request, and
// `favourite_id` goes into the check of each note.
struct Session {
  std::string id;
  std::optional<std::string> favourite_id;
};

// The running application's cleanup session: its row, when it was refreshed
// less than kSessionFreshMs ago.
std::expected<std::optional<Session>, std::string> live_session(sqlite::Connection& conn, std::int64_t now) {
  auto has_table = table_exists(conn, "mcp_cleanup_session");
  if (!has_table) {
    return std::unexpected(has_table.error().to_string());
  }
  // A database without the session table is treated like one whose session has gone stale: no
  // session, not an error.
  if (!*has_table) {
    return std::nullopt;
  }
  // The heartbeat is read only to judge freshness here, so it stays out of `Session`.
  struct Row {
    Session session;
    std::int64_t heartbeat_at = 0;
  };
  auto row = conn.query_optional_row(
      "SELECT session_id, heartbeat_at, favourite_id FROM mcp_cleanup_session WHERE id = 1", {},
      [](const sqlite::Row& r) -> sqlite::Result<Row> {
        auto id = r.get_text(0);
        if (!id) {
          return std::unexpected(id.error());
        }
        auto heartbeat = r.get_int(1);
        if (!heartbeat) {
          return std::unexpected(heartbeat.error());
        }
        auto favourite = r.get_opt_text(2);
        if (!favourite) {
          return std::unexpected(favourite.error());
        }
        return Row{Session{std::move(*id), std::move(*favourite)}, *heartbeat};
      });
  if (!row) {
    return std::unexpected(row.error().to_string());
  }
  // The limit itself is already stale: a heartbeat exactly `kSessionFreshMs` old gives no session,
  // one a millisecond younger still does.
  if (!*row || now - (*row)->heartbeat_at >= kSessionFreshMs) {
    return std::nullopt;
  }
  return std::move((*row)->session);
}

// Scopes are refused by default: a missing table and a missing row both give false, and only a row
// for exactly this id allows the cleanup. An error means the database failed, not that the scope
// was refused.
std::expected<bool, std::string> scope_allowed(sqlite::Connection& conn, std::string_view scope_id) {
  auto has_table = table_exists(conn, "mcp_cleanup_scopes");
  if (!has_table) {
    return std::unexpected(has_table.error().to_string());
  }
  if (!*has_table) {
    return false;
  }
  // EXISTS yields one row holding 0 or 1 whether or not the scope is listed, so `query_row` has a
  // row to read in either case.
  auto allowed = conn.query_row("SELECT EXISTS(SELECT 1 FROM mcp_cleanup_scopes WHERE scope_id = ?1)", {scope_id},
                                [](const sqlite::Row& row) { return row.get_int(0); });
  if (!allowed) {
    return std::unexpected(allowed.error().to_string());
  }
  return *allowed != 0;
}

// One proposed note as the agent named it.
struct ProposedItem {
  std::string id;
  std::optional<std::string> version;
};

// Checks the shape of the whole list before the database is touched. The first bad element ends
// the reading with its error, unlike the problems `request_item` finds, which are gathered over
// all notes.
std::expected<std::vector<ProposedItem>, std::string> read_items(const json::Array& items) {
  std::vector<ProposedItem> out;
  std::set<std::string_view> seen;
  for (const json::Value& item : items) {
    if (!item.is_object()) {
      return std::unexpected(std::string("Each element of `items` must be an object."));
    }
    const Arguments fields(item.as_object());
    auto id = fields.required_string("id");
    if (!id) {
      return std::unexpected(id.error());
    }
    auto version = fields.optional_string("version");
    if (!version) {
      return std::unexpected(version.error());
    }
    out.push_back(ProposedItem{std::move(*id), std::move(*version)});
  }
  // Duplicates are looked for only after `out` is complete, because `seen` holds views into its
  // strings. Inserting during the first loop would leave views dangling when the vector grows and
  // moves its elements.
  for (const ProposedItem& item : out) {
    if (!seen.insert(item.id).second) {
      return std::unexpected(fmt::format("The note {} is named twice.", item.id));
    }
  }
  return out;
}

// The request item of a proposed note: its current title and the version the
// agent saw (the current one when it gave none); or the problem that keeps
// the note from being proposed.
std::expected<mcp::RequestItem, std::string> request_item(sqlite::Connection& conn, const ProposedItem& proposed,
                                                          const mcp::AiReadPolicy& policy,
                                                          std::string_view scope_id,
                                                          const std::optional<std::string>& favourite_id,
                                                          std::vector<std::string>& problems) {
  auto object = read_ai_object(conn, proposed.id, policy);
  if (!object) {
    // The not-found text is the one error that concerns this note alone; it becomes a problem, and
    // anything else ends the whole proposal. The comparison relies on `read_ai_object` returning
    // exactly `kObjectNotFoundText`, so the two must change together.
    if (object.error() != kObjectNotFoundText) {
      return std::unexpected(object.error());
    }
    problems.push_back(fmt::format("{}: {}", proposed.id, "no longer exists"));
    // A placeholder that lets the caller go on to the next note and collect its problems too. It
    // is never filed, since a non-empty `problems` stops the insert.
    return mcp::RequestItem{proposed.id, {}, {}};
  }
  mcp::RequestItem item{proposed.id, std::move(object->title), proposed.version.value_or("")};
  // Without a version from the agent, the note's state inside this transaction is the one
  // proposed. A version the agent did give is kept as it is and left to `check_cleanup_item` to
  // judge.
  if (!proposed.version) {
    auto version = mcp::object_snapshot_version(conn, proposed.id);
    if (!version) {
      return std::unexpected(version.error().to_string());
    }
    item.version = version->value_or("");
  }
  // Two kinds of failure come back: the outer error is a failed check and ends the proposal, while
  // the inner text is a reason against this note and joins the list.
  auto problem = mcp::check_cleanup_item(conn, item, scope_id, favourite_id);
  if (!problem) {
    return std::unexpected(problem.error().to_string());
  }
  if (*problem) {
    problems.push_back(fmt::format("{}: {}", proposed.id, **problem));
  }
  return item;
}

// Builds the array stored in the `items` column. It carries the title along with the id and
// version, so the request keeps the title as it was when filed.
json::Value items_json(const std::vector<mcp::RequestItem>& items) {
  json::Array list;
  list.reserve(items.size());
  for (const mcp::RequestItem& item : items) {
    list.emplace_back(json::Object{{"id", item.id}, {"title", item.title}, {"version", item.version}});
  }
  return list;
}

}  // namespace

// Files one request for all the notes or none at all. The arguments are read before the
// transaction, so a malformed call never takes the write lock; then come the session, the scope,
// the reading policy and the notes, and the first of these gates that fails decides the error
// text.
ToolResult propose_note_cleanup(ToolContext& context, const json::Object& arguments) {
  const Arguments args(arguments);
  auto scope_id = args.required_string("scopeId");
  if (!scope_id) {
    return std::unexpected(scope_id.error());
  }
  auto item_values = args.required_array("items", 1, mcp::kMaxCleanupRequestItems);
  if (!item_values) {
    return std::unexpected(item_values.error());
  }
  auto proposed = read_items(*item_values);
  if (!proposed) {
    return std::unexpected(proposed.error());
  }
  auto reason = args.required_string("reason");
  if (!reason) {
    return std::unexpected(reason.error());
  }
  // One write transaction from the checks to the insert, so the notes checked
  // are the notes filed.
  return in_transaction(context.conn, sqlite::Transaction::Mode::Immediate, [&]() -> ToolResult {
    // One clock reading serves the freshness test, `created_at` and `expires_at`, so the three
    // agree. It is taken inside the transaction, so time spent waiting for the write lock does not
    // shorten the user's time to decide.
    const std::int64_t now = common::now_ms();
    auto session = live_session(context.conn, now);
    if (!session) {
      return std::unexpected(session.error());
    }
    if (!*session) {
      return std::unexpected(std::string(kNotRunningText));
    }
    auto allowed = scope_allowed(context.conn, *scope_id);
    if (!allowed) {
      return std::unexpected(allowed.error());
    }
    if (!*allowed) {
      return std::unexpected(fmt::format(
          "Cleanup is not allowed in the scope {}. The user can allow it in Corvane's MCP settings.", *scope_id));
    }
    auto policy = read_policy(context.conn);
    if (!policy) {
      return std::unexpected(policy.error());
    }
    std::vector<mcp::RequestItem> items;
    std::vector<std::string> problems;
    // Every note is examined even after one has a problem, so the agent can correct them all in
    // one go. Only a hard error leaves the loop early.
    for (const ProposedItem& note : *proposed) {
      auto item = request_item(context.conn, note, *policy, *scope_id, (*session)->favourite_id, problems);
      if (!item) {
        return std::unexpected(item.error());
      }
      items.push_back(std::move(*item));
    }
    // One problem holds back the whole list: with five notes of which two have problems, nothing
    // is inserted and the text names both, parted by "; ".
    if (!problems.empty()) {
      return std::unexpected(fmt::format("Nothing was proposed: {}", fmt::join(problems, "; ")));
    }
    const std::string request_id = common::new_uuid_v4_text();
    // 900000 ms are 15 minutes: a request filed at 1000000 expires at 1900000.
    const std::int64_t expires_at = now + kCleanupLifetimeMs;
    // The request is bound to the session found live above by storing its id. The columns
    // `get_note_cleanup` reads besides the status, `decided_at` and `detail`, are not set here.
    auto inserted = context.conn.execute(
        "INSERT INTO mcp_cleanup_requests (id, session_id, client, reason, scope_id, items, status, created_at, "
        "expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7, ?8)",
        {request_id, (*session)->id, context.client_name, *reason, *scope_id, json::write(items_json(items)), now,
         expires_at});
    if (!inserted) {
      return std::unexpected(inserted.error().to_string());
    }
    json::Object result{{"requestId", request_id}, {"status", "pending"}, {"expires_at", expires_at}};
    result.emplace_back("message", json::Value(kAwaitingApprovalText));
    return result;
  });
}

// Reports the stored state of a request without changing it. The status is passed on as the row
// has it; this tool does not compare `expires_at` with the clock.
ToolResult get_note_cleanup(ToolContext& context, const json::Object& arguments) {
  auto request_id = Arguments(arguments).required_string("requestId");
  if (!request_id) {
    return std::unexpected(request_id.error());
  }
  return in_read_transaction(context.conn, [&]() -> ToolResult {
    auto has_table = table_exists(context.conn, "mcp_cleanup_requests");
    if (!has_table) {
      return std::unexpected(has_table.error().to_string());
    }
    // No table means no request was ever filed in this database, so the answer is the same as for
    // an unknown id.
    if (!*has_table) {
      return std::unexpected(std::string(kRequestNotFoundText));
    }
    auto row = context.conn.query_optional_row(
        "SELECT status, decided_at, detail FROM mcp_cleanup_requests WHERE id = ?1", {*request_id},
        [](const sqlite::Row& r) -> sqlite::Result<json::Value> {
          auto status = r.get_text(0);
          if (!status) {
            return std::unexpected(status.error());
          }
          auto decided_at = r.get_opt_int(1);
          if (!decided_at) {
            return std::unexpected(decided_at.error());
          }
          auto detail = r.get_opt_text(2);
          if (!detail) {
            return std::unexpected(detail.error());
          }
          json::Object state{{"status", std::move(*status)}};
          // `decided_at` and `detail` are present in the answer even when the columns are NULL, as
          // JSON null, so the agent can rely on all three members.
          state.emplace_back("decided_at", *decided_at ? json::Value(**decided_at) : json::Value(nullptr));
          state.emplace_back("detail", *detail ? json::Value(std::move(**detail)) : json::Value(nullptr));
          return json::Value(std::move(state));
        });
    if (!row) {
      return std::unexpected(row.error().to_string());
    }
    if (!*row) {
      return std::unexpected(std::string(kRequestNotFoundText));
    }
    return std::move(**row);
  });
}

}  // namespace corvane::mcp_server
