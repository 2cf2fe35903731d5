// Merging a conflicting copy into its original, and taking a merge back.
//
// A resolution writes merged content into the original (only plain documents:
// paragraphs of unmarked text), moves the copy to the Trash when content is
// the only field the recorded conflict names, and keeps an undo record of the
// old content with both objects' stamps. An undo puts the old content back
// only while neither object has changed since, and takes the copy out of the
// Trash only while the copy is exactly as the resolution left it. Each runs in
// one "BEGIN IMMEDIATE" transaction; any failure leaves nothing behind.
// Neither touches the conflict record of the pair.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::sync {

// Undo records kept: each new one first removes all but the newest
// kUndoKeptBeforeInsert.
inline constexpr std::size_t kUndoKept = 10;
inline constexpr std::size_t kUndoKeptBeforeInsert = kUndoKept - 1;

// Limits of a plain document.
inline constexpr std::size_t kPlainDocumentMaxBytes = 2'000'000;
inline constexpr std::size_t kPlainDocumentMaxParagraphs = 20'000;

// The request of sync_conflict_resolve.
struct Resolution {
  std::string copy_id;
  std::string original_id;
  std::string original_stamp;  // as sync_conflict_pair handed it out
  std::string copy_stamp;
  std::string content;         // the merged content for the original

  // The object {copyId, originalId, originalStamp, copyStamp, content} (all
  // strings, all required, other keys ignored) or an array of the five
  // strings in that order; the record readers' error texts otherwise.
  static std::expected<Resolution, json::Error> from_json(const json::Value& value);
};

struct ConflictResolution {
  objects::Object original;  // after the write
  std::string undo_token;
  bool copy_trashed = false;

  // {"original", "undoToken", "copyTrashed"}
  json::Value to_json() const;
};

struct ConflictUndoResult {
  std::optional<objects::Object> original;  // none when the content was not put back
  bool copy_restored = false;
  bool kept_newer = false;
  bool copy_missing = false;

  // {"original", "copyRestored", "keptNewer", "copyMissing"}
  json::Value to_json() const;
};

// Whether `text` is content a merge accepts: empty, exactly "{}", or at most
// kPlainDocumentMaxBytes of JSON {"type":"doc","content":[…]} (those two
// members only) holding at most kPlainDocumentMaxParagraphs paragraph nodes.
// The length is checked before anything is parsed. Pure.
bool is_plain_document(std::string_view text);

// Whether every element is a paragraph node: an object with "type" equal to
// "paragraph" and, optionally, "content" (no other member), a list of at most
// one text node {"type":"text","text":…} (exactly those members) whose text
// holds no line feed or carriage return. Pure.
bool is_plain_paragraph_list(const json::Array& elements);

// Deletes every undo record but the kUndoKeptBeforeInsert newest (by rowid).
sqlite::Result<void> prune_undo(sqlite::Connection& conn);

// Writes `content` into `object` (as last loaded): updated_at becomes the
// later of now and updated_at + 1; a "baseline" history entry of the state
// before comes first when the object has none, then the row, its link
// relations, its local revision mark, and a "restore" history entry of the
// object reloaded. Only content and updated_at change. Answers the reloaded
// object, "Query returned no rows" when it is gone, or a database error.
// Runs in the caller's transaction.
sqlite::Result<objects::Object> set_object_content(sqlite::Connection& conn, const objects::Object& object,
                                                   std::string_view content);

// The body of sync_conflict_resolve. Errors: the pair load's codes
// ("invalid_pair", "not_found", "unavailable"), "conflict" (another original
// than the recorded one, or either stamp outdated), "unsupported" (the
// original's, the copy's or the new content is not a plain document),
// "not_found" (the copy gone after the write), or a database text.
// REQUIRES: no transaction is open on `conn`.
std::expected<ConflictResolution, std::string> resolve(sqlite::Connection& conn, const Resolution& resolution);

// The body of sync_conflict_undo. The record is consumed whatever the outcome.
// Errors: "not_found" (no record has the token) or a database text; the
// record then stays. REQUIRES: no transaction is open on `conn`.
std::expected<ConflictUndoResult, std::string> undo_resolution(sqlite::Connection& conn, std::string_view token);

}  // namespace corvane::sync
