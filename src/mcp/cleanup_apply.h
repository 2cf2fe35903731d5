// The steps of moving the notes a user approved from a cleanup request to the
// Trash: the validation of the request, the check before the confirmation, the
// confirmation's text and the move itself with its undo row and audit row.
//
// Every function runs on the caller's connection under the AppState lock the
// caller holds. Errors are the texts the page receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"
#include "mcp/cleanup_request.h"

namespace corvane::mcp {

// How long an executed cleanup can be undone.
inline constexpr std::int64_t kCleanupUndoWindowMs = 86'400'000;
// The most items a request may hold.
inline constexpr std::size_t kMaxCleanupRequestItems = 20;
// The most characters of one title the confirmation shows.
inline constexpr std::size_t kApplyTitleMaxChars = 80;

inline constexpr std::string_view kApplyDialogTitle = "Move notes to the Trash";

template <class T>
using ApplyResult = std::expected<T, std::string>;

struct ValidatedApply {
  CleanupRequest request;
  std::vector<RequestItem> approved;  // in the request's item order
};

// The request `request_id` when it is pending, of `session_id`, not expired,
// holds 1 to 20 items and `approved_ids` names each of some of its items
// once; the first failing condition's text otherwise ("request not found",
// "this request is already {status}", …).
ApplyResult<ValidatedApply> validate_cleanup_apply(sqlite::Connection& conn, std::string_view session_id,
                                                   std::string_view request_id,
                                                   const std::vector<std::string>& approved_ids);

// The check before the confirmation: validates, then checks every approved
// note. Problems move the request to "conflict" (with its audit row) and give
// "Nothing was moved. Ask the AI for a fresh request: {problems}". Answers the
// current title of every approved note, in order, as stored.
ApplyResult<std::vector<std::string>> check_before_confirmation(sqlite::Connection& conn,
                                                                std::string_view session_id,
                                                                std::string_view request_id,
                                                                const std::vector<std::string>& approved_ids);

// The confirmation's message: the first 20 titles, each cleaned for the
// dialog to 80 characters.
std::string cleanup_apply_message(const std::vector<std::string>& titles);
// "Move {n} to Trash".
std::string cleanup_apply_ok_label(std::size_t count);

struct CleanupApplyResult {
  std::string operation_id;
  std::int64_t trashed = 0;
  std::int64_t undo_until = 0;

  // {"operation_id", "trashed", "undo_until"} in that order.
  json::Value to_json() const;
};

// One entry of an undo row: {"id", "title", "trashed_at", "version_after"}.
json::Value cleanup_undo_item(const RequestItem& item, std::int64_t trashed_at, std::string_view version_after);

// The move in one BEGIN IMMEDIATE transaction: validates and checks every
// approved note once more, sets their trashed_at to now and their updated_at to
// max(now, old + 1), with a revision mark each, writes the undo row, marks the request "applied" with
// the operation id as detail and writes the "applied" audit row. Any failure
// leaves nothing behind; a failed COMMIT is rolled back before its error is
// answered. `also`, when given, runs last inside the same transaction (the
// caller's own write that must commit with the move, or not at all).
using WriteInsideMove = std::function<sqlite::Result<void>(sqlite::Connection&)>;
ApplyResult<CleanupApplyResult> move_approved_to_trash(sqlite::Connection& conn, std::string_view session_id,
                                                       std::string_view request_id,
                                                       const std::vector<std::string>& approved_ids,
                                                       const WriteInsideMove& also = {});

}  // namespace corvane::mcp
