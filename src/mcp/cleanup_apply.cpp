/*
 * Moves the approved notes of a pending cleanup request to the trash, together with an undo record
 * and an audit row. check_before_confirmation runs ahead of the user's answer and yields the
 * titles that cleanup_apply_message shows. move_approved_to_trash does the work in one transaction
 * and repeats the checks there, because notes and request may have changed while the dialog was
 * open. Both go through validate_cleanup_apply for the request and item_problems for the notes,
 * and errors travel as text meant for display.
 */
#include "mcp/cleanup_apply.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <utility>

#include "common/uuid.h"
#include "extensions/dialog_text.h"
#include "mcp/cleanup_decisions.h"
#include "mcp/session.h"
#include "sync/journal.h"

namespace corvane::mcp {

namespace {

constexpr std::string_view kMessageIntro = "An AI assistant asked to move these ";
constexpr std::string_view kMessageCount = " notes to the Trash:";
constexpr std::string_view kMessageOutro =
    "A backup is made first. You can undo this for 24 hours in Settings → MCP server, and the notes stay in the "
    "Trash until you delete them yourself.";
constexpr std::string_view kBullet = "• ";
constexpr std::size_t kListedTitles = 20;

// The move is a new version of the note, so that sync peers take it.
constexpr std::string_view kTrashNote =
    "UPDATE objects SET trashed_at = ?2, updated_at = MAX(?2, updated_at + 1) WHERE id = ?1 AND trashed_at IS NULL";
constexpr std::string_view kInsertUndo =
    "INSERT INTO mcp_cleanup_undo (operation_id, request_id, executed_at, undo_until, items) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
// The status condition makes this match no row once the request is decided; move_inside relies on
// the resulting count.
constexpr std::string_view kMarkApplied =
    "UPDATE mcp_cleanup_requests SET status = 'applied', decided_at = ?2, detail = ?3 "
    "WHERE id = ?1 AND status = 'pending'";

std::string db_text(const sqlite::Error& error) { return error.to_string(); }

struct ItemProblem {
  std::string title;  // the request item's
  std::string problem;
};

// The problems of the approved items, in order; only the first when
// `stop_at_first`.
ApplyResult<std::vector<ItemProblem>> item_problems(sqlite::Connection& conn, std::string_view session_id,
                                                    const ValidatedApply& valid, bool stop_at_first) {
  // Read once and passed to each item's check, instead of once per note.
  auto favourite = current_favourite_id(conn, session_id);
  if (!favourite) {
    return std::unexpected(db_text(favourite.error()));
  }
  std::vector<ItemProblem> problems;
  for (const auto& item : valid.approved) {
    auto problem = check_cleanup_item(conn, item, valid.request.scope_id, *favourite);
    // Two levels of outcome: the outer error is a database failure and ends the scan, while the
    // inner value is a reason this note may not be moved.
    if (!problem) {
      return std::unexpected(db_text(problem.error()));
    }
    if (*problem) {
      problems.push_back({item.title, std::move(**problem)});
      if (stop_at_first) {
        break;
      }
    }
  }
  return problems;
}

// The note's title as it stands; the request's title when no object has the
// id (the check has then already refused it).
ApplyResult<std::string> current_title(sqlite::Connection& conn, const RequestItem& item) {
  auto title = conn.query_optional_row("SELECT title FROM objects WHERE id = ?1", {std::string_view(item.id)},
                                       [](const sqlite::Row& row) { return row.get_text(0); });
  if (!title) {
    return std::unexpected(db_text(title.error()));
  }
  return *title ? std::move(**title) : item.title;
}

// Covers the whole request, not just the approved part, so the audit row also shows what the user
// left out. For items A, B and C with only B approved, the decisions read rejected, approved,
// rejected.
json::Value applied_decisions(const CleanupRequest& request, const std::vector<RequestItem>& approved) {
  json::Array items;
  items.reserve(request.items.size());
  for (const auto& item : request.items) {
    const bool chosen = std::ranges::any_of(approved, [&](const RequestItem& a) { return a.id == item.id; });
    items.push_back(cleanup_item_decision(chosen ? "approved" : "rejected", item));
  }
  return json::Value(std::move(items));
}

// Steps after BEGIN IMMEDIATE up to the audit row; the caller commits.
ApplyResult<CleanupApplyResult> move_inside(sqlite::Connection& conn, std::string_view session_id,
                                            std::string_view request_id,
                                            const std::vector<std::string>& approved_ids) {
  // Validated again under the write lock, so the answer holds until the caller commits.
  auto valid = validate_cleanup_apply(conn, session_id, request_id, approved_ids);
  if (!valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // The first problem is enough here, since the error text names one note and the whole move is
  // refused.
  auto problems = item_problems(conn, session_id, *valid, true);
  if (!problems) {
    return std::unexpected(std::move(problems.error()));
  }
  if (!problems->empty()) {
    const ItemProblem& first = problems->front();
    return std::unexpected(fmt::format("Nothing was moved: \"{}\" {}. Review again.", first.title, first.problem));
  }
  // One clock reading serves the notes, the undo record, the request and the undo deadline, so
  // their times agree exactly.
  const std::int64_t now = mcp_cleanup::now_ms();
  // The operation id links the undo record, the request's detail and the audit row.
  CleanupApplyResult result{common::new_uuid_v4_text(), static_cast<std::int64_t>(valid->approved.size()),
                            now + kCleanupUndoWindowMs};
  json::Array undo_items;
  undo_items.reserve(valid->approved.size());
  for (const auto& item : valid->approved) {
    const std::string_view id = item.id;
    // updated_at must grow even when the stored time is ahead of this clock: with now 1000 and
    // updated_at 1500, the note gets trashed_at 1000 and updated_at 1501.
    if (auto trashed = conn.execute(kTrashNote, {id, now}); !trashed) {
      return std::unexpected(db_text(trashed.error()));
    }
    if (auto marked = sync::mark_local_revision(conn, id); !marked) {
      return std::unexpected(db_text(marked.error()));
    }
    // Read after the update and the revision mark, so that the undo record describes the note as
    // this move leaves it. Taken earlier, it would hold the version from before the move.
    auto version = object_snapshot_version(conn, id);
    if (!version) {
      return std::unexpected(db_text(version.error()));
    }
    undo_items.push_back(cleanup_undo_item(item, now, version->value_or("")));
  }
  const std::string undo_json = json::write(json::Value(std::move(undo_items)));
  if (auto inserted = conn.execute(kInsertUndo, {std::string_view(result.operation_id), request_id, now,
                                                 result.undo_until, std::string_view(undo_json)});
      !inserted) {
    return std::unexpected(db_text(inserted.error()));
  }
  auto marked = conn.execute(kMarkApplied, {request_id, now, std::string_view(result.operation_id)});
  if (!marked) {
    return std::unexpected(db_text(marked.error()));
  }
  // Any count but one ends the move, and the caller's rollback then takes back the trashed notes
  // and the undo record as well.
  if (*marked != 1) {
    return std::unexpected(std::string("this request was already decided"));
  }
  const std::string outcome = fmt::format("{} moved to trash", valid->approved.size());
  // Written inside the same transaction, so an "applied" audit row is kept only if the move is.
  if (auto audited = insert_cleanup_audit(conn, "applied", request_id, result.operation_id, valid->request,
                                          applied_decisions(valid->request, valid->approved), outcome);
      !audited) {
    return std::unexpected(db_text(audited.error()));
  }
  return result;
}

}  // namespace

// Checks the request and the selection, not the present state of the notes, which is left to
// item_problems. The approved items come back in the request's order, whatever the order of
// approved_ids.
ApplyResult<ValidatedApply> validate_cleanup_apply(sqlite::Connection& conn, std::string_view session_id,
                                                   std::string_view request_id,
                                                   const std::vector<std::string>& approved_ids) {
  auto loaded = load_cleanup_request(conn, request_id);
  if (!loaded) {
    return std::unexpected(db_text(loaded.error()));
  }
  if (!*loaded) {
    return std::unexpected(std::string("request not found"));
  }
  CleanupRequest& request = **loaded;
  if (request.status != "pending") {
    return std::unexpected(fmt::format("this request is already {}", request.status));
  }
  if (request.session_id != session_id) {
    return std::unexpected(std::string("this request belongs to an earlier session and can no longer run"));
  }
  // The expiry moment itself is too late: with expires_at 5000, a call at 4999 passes and one at
  // 5000 is refused.
  if (mcp_cleanup::now_ms() >= request.expires_at) {
    return std::unexpected(std::string("this request expired"));
  }
  if (request.items.empty() || request.items.size() > kMaxCleanupRequestItems) {
    return std::unexpected(std::string("this request has no items or too many"));
  }
  // The set holds views into approved_ids and shrinks on repeats: "a", "a" gives one entry against
  // two ids and is refused.
  const std::set<std::string_view> chosen(approved_ids.begin(), approved_ids.end());
  if (approved_ids.empty() || chosen.size() != approved_ids.size()) {
    return std::unexpected(std::string("select at least one note, each once"));
  }
  std::vector<RequestItem> approved;
  for (const auto& item : request.items) {
    if (chosen.contains(item.id)) {
      approved.push_back(item);
    }
  }
  // An id without a matching item leaves the counts unequal. Ids "a" and "x" against items "a" and
  // "b" collect one item for two ids.
  if (approved.size() != approved_ids.size()) {
    return std::unexpected(std::string("a selected note is not part of this request"));
  }
  // `request` refers into `loaded`, which is not used after this move.
  return ValidatedApply{std::move(request), std::move(approved)};
}

ApplyResult<std::vector<std::string>> check_before_confirmation(sqlite::Connection& conn,
                                                                std::string_view session_id,
                                                                std::string_view request_id,
                                                                const std::vector<std::string>& approved_ids) {
  auto valid = validate_cleanup_apply(conn, session_id, request_id, approved_ids);
  if (!valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // Unlike in the move itself, all problems are gathered, because they are stored with the request
  // and shown together.
  auto problems = item_problems(conn, session_id, *valid, false);
  if (!problems) {
    return std::unexpected(std::move(problems.error()));
  }
  if (!problems->empty()) {
    std::vector<std::string> texts;
    texts.reserve(problems->size());
    for (const auto& p : *problems) {
      texts.push_back(fmt::format("{}: {}", p.title, p.problem));
    }
    const std::string joined = fmt::format("{}", fmt::join(texts, "; "));
    // A problem with any approved note settles the whole request as a conflict, so the agent has
    // to make a fresh one. The validation errors above return before this step and decide nothing
    // here.
    if (auto decided = decide_cleanup_request(conn, request_id, valid->request, "conflict", joined); !decided) {
      return std::unexpected(db_text(decided.error()));
    }
    return std::unexpected(fmt::format("Nothing was moved. Ask the AI for a fresh request: {}", joined));
  }
  // The dialog names the notes as they are, not as the agent described them.
  std::vector<std::string> titles;
  titles.reserve(valid->approved.size());
  for (const auto& item : valid->approved) {
    auto title = current_title(conn, item);
    if (!title) {
      return std::unexpected(std::move(title.error()));
    }
    titles.push_back(std::move(*title));
  }
  return titles;
}

std::string cleanup_apply_message(const std::vector<std::string>& titles) {
  std::string list;
  // Only the list is capped; the count in the heading is the full one. With 25 titles the text
  // says 25 and lists the first 20.
  const std::size_t shown = std::min(titles.size(), kListedTitles);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) {
      list += '\n';
    }
    list += kBullet;
    // Titles are free text from the notes, so each is sanitized and limited in length before it
    // enters the dialog.
    list += extensions::sanitize_dialog_text(titles[i], kApplyTitleMaxChars);
  }
  return fmt::format("{}{}{}\n\n{}\n\n{}", kMessageIntro, titles.size(), kMessageCount, list, kMessageOutro);
}

std::string cleanup_apply_ok_label(std::size_t count) { return fmt::format("Move {} to Trash", count); }

json::Value CleanupApplyResult::to_json() const {
  json::Object out;
  out.reserve(3);
  out.push_back("operation_id", json::Value(operation_id));
  out.push_back("trashed", json::Value(trashed));
  out.push_back("undo_until", json::Value(undo_until));
  return json::Value(std::move(out));
}

// The title kept here is the one from the request, which may differ from the current title shown
// in the dialog.
json::Value cleanup_undo_item(const RequestItem& item, std::int64_t trashed_at, std::string_view version_after) {
  json::Object out;
  out.reserve(4);
  out.push_back("id", json::Value(item.id));
  out.push_back("title", json::Value(item.title));
  out.push_back("trashed_at", json::Value(trashed_at));
  out.push_back("version_after", json::Value(version_after));
  return json::Value(std::move(out));
}

ApplyResult<CleanupApplyResult> move_approved_to_trash(sqlite::Connection& conn, std::string_view session_id,
                                                       std::string_view request_id,
                                                       const std::vector<std::string>& approved_ids,
                                                       const WriteInsideMove& also) {
  // Immediate mode takes the write lock at the start, so no other connection can change a note
  // between its check and its update. If the lock cannot be had, the call fails before any work is
  // done.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) {
    return std::unexpected(db_text(tx.error()));
  }
  // Any early return leaves the guard armed: its destructor rolls back.
  auto moved = move_inside(conn, session_id, request_id, approved_ids);
  if (!moved) {
    return moved;
  }
  // The optional extra write runs before the commit on the same connection, so it is kept or
  // rolled back together with the move. If it fails, no note is moved.
  if (also) {
    if (auto written = also(conn); !written) {
      return std::unexpected(db_text(written.error()));
    }
  }
  if (auto committed = tx->commit(); !committed) {
    // SQLite may keep the transaction open after a failed COMMIT; close it
    // before answering so the connection is usable again.
    (void)tx->rollback();
    return std::unexpected(db_text(committed.error()));
  }
  return moved;
}

}  // namespace corvane::mcp
