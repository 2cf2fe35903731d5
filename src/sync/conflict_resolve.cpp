/*
 * Merges a conflicting copy into its original inside one transaction and can take that merge back
 * later. Resolving checks the caller's stamps against the stored pair, accepts plain documents
 * only, writes the content, may trash the copy, and stores an undo row under a fresh token.
 * Undoing looks the token up and compares the stored stamps with the present objects to decide
 * what may be put back. Both directions write through `set_object_content`, so history, links and
 * the local revision follow each content change.
 */
#include "sync/conflict_resolve.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "common/clock.h"
#include "common/uuid.h"
#include "objects/history.h"
#include "objects/lifecycle.h"
#include "objects/links.h"
#include "sync/journal.h"
#include "sync/records.h"
#include "sync/sync_conflicts.h"

namespace corvane::sync {

namespace {

// `Resolution::from_json` reads the texts by position, so this order must match the order of the
// struct's fields.
constexpr std::array<std::string_view, 5> kResolutionKeys = {"copyId", "originalId", "originalStamp",
                                                             "copyStamp", "content"};
constexpr std::string_view kEmptyObjectText = "{}";
// An exact member count together with a lookup of both expected names rules out additional members
// without walking the object.
constexpr std::size_t kDocumentMembers = 2;
constexpr std::size_t kTextNodeMembers = 2;

std::string text_of(const sqlite::Error& e) { return e.to_string(); }

// A null `v`, which is what a lookup of an absent member yields, counts as not equal.
bool is_string_equal(const json::Value* v, std::string_view expected) {
  return v != nullptr && v->is_string() && v->as_string() == expected;
}

bool is_plain_text_node(const json::Value& node) {
  if (!node.is_object() || node.as_object().size() != kTextNodeMembers) {
    return false;
  }
  if (!is_string_equal(node.find("type"), "text")) {
    return false;
  }
  const json::Value* text = node.find("text");
  // A line break inside the text disqualifies the node: {"type":"text","text":"a\nb"} is refused,
  // while an empty text passes.
  return text != nullptr && text->is_string() && text->as_string().find_first_of("\n\r") == std::string::npos;
}

bool is_paragraph_node(const json::Value& node) {
  if (!node.is_object() || !is_string_equal(node.find("type"), "paragraph")) {
    return false;
  }
  // Any further member, such as "attrs", makes the paragraph unsupported, since a merge of plain
  // text could not carry it over.
  for (const auto& [key, value] : node.as_object()) {
    if (key != "type" && key != "content") {
      return false;
    }
  }
  const json::Value* content = node.find("content");
  // A paragraph without "content" is an empty line and is accepted, as is one with an empty list.
  if (content == nullptr) {
    return true;
  }
  if (!content->is_array() || content->as_array().size() > 1) {
    return false;
  }
  return content->as_array().empty() || is_plain_text_node(content->as_array().front());
}

// Keeps `updated_at` rising even when the clock is behind the stored value: with 5000 stored and a
// clock at 4000 the result is 5001, with a clock at 9000 it is 9000. At the largest 64-bit value
// it stays put instead of overflowing.
std::int64_t next_version(std::int64_t updated_at) {
  const std::int64_t after = updated_at == std::numeric_limits<std::int64_t>::max() ? updated_at : updated_at + 1;
  return std::max(common::now_ms(), after);
}

// A stamp that cannot be computed counts as changed.
bool stamp_matches(sqlite::Connection& conn, const objects::Object& object, const std::string& expected) {
  auto stamp = object_stamp(conn, object);
  return stamp && *stamp == expected;
}

// One row of the undo table: the original's content before the merge, and the stamps both objects
// had right after it.
struct UndoRecord {
  std::string original_id;
  std::string copy_id;
  std::string content;
  std::string original_stamp;
  std::string copy_stamp;
};

// An unknown token gives an empty optional, which callers must tell apart from a database error.
sqlite::Result<std::optional<UndoRecord>> read_undo_record(sqlite::Connection& conn, std::string_view token) {
  return conn.query_optional_row(
      "SELECT original_id,copy_id,content,original_stamp,copy_stamp FROM sync_conflict_undo WHERE token=?1",
      {token}, [](const sqlite::Row& row) -> sqlite::Result<UndoRecord> {
        UndoRecord r;
        // The pointers follow the column order of the SELECT; a change to one needs the same
        // change in the other.
        std::string* fields[] = {&r.original_id, &r.copy_id, &r.content, &r.original_stamp, &r.copy_stamp};
        for (int i = 0; i < static_cast<int>(std::size(fields)); ++i) {
          auto text = row.get_text(i);
          if (!text) return std::unexpected(text.error());
          *fields[i] = std::move(*text);
        }
        return r;
      });
}

}  // namespace

std::expected<Resolution, json::Error> Resolution::from_json(const json::Value& value) {
  auto texts = read_text_record(value, "Resolution", kResolutionKeys);
  if (!texts) return std::unexpected(texts.error());
  auto& t = *texts;
  return Resolution{std::move(t[0]), std::move(t[1]), std::move(t[2]), std::move(t[3]), std::move(t[4])};
}

json::Value ConflictResolution::to_json() const {
  json::Object out;
  out.push_back("original", objects::object_to_json(original));
  out.push_back("undoToken", undo_token);
  out.push_back("copyTrashed", copy_trashed);
  return json::Value(std::move(out));
}

json::Value ConflictUndoResult::to_json() const {
  json::Object out;
  // The key is present even without an object; null tells the caller that the content was not put
  // back.
  out.push_back("original", original ? objects::object_to_json(*original) : json::Value(nullptr));
  out.push_back("copyRestored", copy_restored);
  out.push_back("keptNewer", kept_newer);
  out.push_back("copyMissing", copy_missing);
  return json::Value(std::move(out));
}

bool is_plain_paragraph_list(const json::Array& elements) {
  return std::all_of(elements.begin(), elements.end(), is_paragraph_node);
}

bool is_plain_document(std::string_view text) {
  // Both forms stand for an object without content yet, and they would fail the document check
  // below.
  if (text.empty() || text == kEmptyObjectText) {
    return true;
  }
  if (text.size() > kPlainDocumentMaxBytes) {
    return false;
  }
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) {
    return false;
  }
  const json::Value* content = doc->find("content");
  // With "type" and "content" both found, a size of two means that the document has no other
  // member.
  if (content == nullptr || !content->is_array() || !is_string_equal(doc->find("type"), "doc") ||
      doc->as_object().size() != kDocumentMembers) {
    return false;
  }
  if (content->as_array().size() > kPlainDocumentMaxParagraphs) {
    return false;
  }
  return is_plain_paragraph_list(content->as_array());
}

// Ranks by rowid, so the newest insertions survive whatever their tokens are. With rowids 1 to 10
// stored, row 1 is deleted and 2 to 10 stay; nine rows or fewer are left alone.
sqlite::Result<void> prune_undo(sqlite::Connection& conn) {
  // The limit is a literal inside the SQL text, so this stops the build if the constant changes
  // without it.
  static_assert(kUndoKeptBeforeInsert == 9, "the statement keeps the 9 newest records");
  auto pruned = conn.execute(
      "DELETE FROM sync_conflict_undo WHERE rowid NOT IN (SELECT rowid FROM sync_conflict_undo ORDER BY "
      "rowid DESC LIMIT 9)");
  if (!pruned) return std::unexpected(pruned.error());
  return {};
}

sqlite::Result<objects::Object> set_object_content(sqlite::Connection& conn, const objects::Object& object,
                                                   std::string_view content) {
  const std::int64_t updated_at = next_version(object.updated_at);
  // The baseline has to be recorded before the UPDATE, so that the history still holds the state
  // being overwritten.
  if (auto baseline = objects::ensure_history_baseline(conn, object); !baseline) {
    return std::unexpected(baseline.error());
  }
  auto written = conn.execute("UPDATE objects SET content=?2,updated_at=?3 WHERE id=?1",
                              {std::string_view(object.id), content, updated_at});
  if (!written) return std::unexpected(written.error());
  if (auto links = objects::sync_object_links(conn, object.id, content); !links) {
    return std::unexpected(links.error());
  }
  if (auto marked = mark_local_revision(conn, object.id); !marked) {
    return std::unexpected(marked.error());
  }
  // An UPDATE that matches no row is not an error, so this reload is what reveals a missing
  // object. It also gives the history entry and the caller the row as stored, with its new
  // `updated_at`.
  auto reloaded = objects::get_object(conn, object.id);
  if (!reloaded) return std::unexpected(reloaded.error());
  if (!*reloaded) return std::unexpected(sqlite::Error::no_rows());
  if (auto recorded = objects::record_history_entry(conn, **reloaded, objects::HistorySource::Restore, std::nullopt);
      !recorded) {
    return std::unexpected(recorded.error());
  }
  return std::move(**reloaded);
}

std::expected<ConflictResolution, std::string> resolve(sqlite::Connection& conn, const Resolution& r) {
  // Immediate mode takes the write lock at the start, so no other connection can change the pair
  // between the stamp checks and the writes.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) return std::unexpected(text_of(tx.error()));

  auto pair = load_pair(conn, r.copy_id, r.original_id);
  if (!pair) return std::unexpected(pair.error());
  // The stamps are those the caller saw when it loaded the pair. If either object has changed
  // since, the merged text rests on old content and is refused before anything is written.
  if (pair->original.id != r.original_id || pair->original_stamp != r.original_stamp ||
      pair->copy_stamp != r.copy_stamp) {
    return std::unexpected(std::string("conflict"));
  }
  // All three texts are checked, because formatting in either stored object would be lost in a
  // plain merge.
  if (!is_plain_document(pair->original.content) || !is_plain_document(pair->copy.content) ||
      !is_plain_document(r.content)) {
    return std::unexpected(std::string("unsupported"));
  }
  const std::string undo_content = pair->original.content;
  auto original = set_object_content(conn, pair->original, r.content);
  if (!original) return std::unexpected(text_of(original.error()));

  // The copy goes to the Trash only if the content was all that differed. With fields {"content"}
  // it is trashed; with {"content", "title"}, or with no descriptor, it stays so that the other
  // difference is not lost.
  const bool trash_copy = pair->descriptor && pair->descriptor->fields == std::vector<std::string>{"content"};
  if (trash_copy) {
    if (auto trashed = objects::trash_object(conn, r.copy_id); !trashed) {
      return std::unexpected(text_of(trashed.error()));
    }
  }
  // Reloaded after the trashing, because the copy's stamp below has to describe the state this
  // resolution leaves behind.
  auto copy = objects::get_object(conn, r.copy_id);
  if (!copy) return std::unexpected(text_of(copy.error()));
  if (!*copy) return std::unexpected(std::string("not_found"));

  std::string token = common::new_uuid_v4_text();
  // Pruning before the insert keeps the new row out of the ranking: at most 9 old rows plus this
  // one make 10.
  if (auto pruned = prune_undo(conn); !pruned) return std::unexpected(text_of(pruned.error()));
  // Both stamps are taken after the writes. Stamps from before them would never match at undo
  // time, and every undo would look like a later edit.
  auto original_stamp = object_stamp(conn, *original);
  if (!original_stamp) return std::unexpected(text_of(original_stamp.error()));
  auto copy_stamp = object_stamp(conn, **copy);
  if (!copy_stamp) return std::unexpected(text_of(copy_stamp.error()));
  auto inserted = conn.execute(
      "INSERT INTO sync_conflict_undo(token,original_id,copy_id,content,original_stamp,copy_stamp) "
      "VALUES(?1,?2,?3,?4,?5,?6)",
      {std::string_view(token), std::string_view(original->id), std::string_view((*copy)->id),
       std::string_view(undo_content), std::string_view(*original_stamp), std::string_view(*copy_stamp)});
  if (!inserted) return std::unexpected(text_of(inserted.error()));
  if (auto committed = tx->commit(); !committed) return std::unexpected(text_of(committed.error()));
  return ConflictResolution{std::move(*original), std::move(token), trash_copy};
}

std::expected<ConflictUndoResult, std::string> undo_resolution(sqlite::Connection& conn, std::string_view token) {
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) return std::unexpected(text_of(tx.error()));

  auto record = read_undo_record(conn, token);
  if (!record) return std::unexpected(text_of(record.error()));
  if (!*record) return std::unexpected(std::string("not_found"));
  auto original = objects::get_object(conn, (*record)->original_id);
  if (!original) return std::unexpected(text_of(original.error()));
  auto copy = objects::get_object(conn, (*record)->copy_id);
  if (!copy) return std::unexpected(text_of(copy.error()));

  ConflictUndoResult result;
  result.copy_missing = !*copy;
  // The copy unchanged since the resolution: then its trash state is the
  // resolution's own, and only then is it taken back.
  const bool copy_unchanged = *copy && stamp_matches(conn, **copy, (*record)->copy_stamp);
  // Both comparisons come before any write of the undo, so its own changes cannot influence them.
  const bool original_unchanged = *original && stamp_matches(conn, **original, (*record)->original_stamp);
  // Content returns only if both objects are untouched. If the original was edited after the merge
  // but the copy was not, the edit stays, `kept_newer` is set, and the copy still leaves the Trash
  // below.
  if (original_unchanged && copy_unchanged) {
    auto restored = set_object_content(conn, **original, (*record)->content);
    if (!restored) return std::unexpected(text_of(restored.error()));
    result.original = std::move(*restored);
  } else {
    // With the copy gone this stays false, and `copy_missing` carries the reason instead.
    result.kept_newer = *copy != std::nullopt;
  }
  // `copy_unchanged` implies that `*copy` holds an object. A copy that the resolution left outside
  // the Trash has no `trashed_at` and needs no restoring.
  if (copy_unchanged && (*copy)->trashed_at) {
    auto untrashed = objects::restore_object(conn, (*copy)->id);
    if (!untrashed) return std::unexpected(text_of(untrashed.error()));
    result.copy_restored = true;
  }
  // Deleted even when nothing was put back, so a second undo with the same token answers
  // "not_found".
  auto consumed = conn.execute("DELETE FROM sync_conflict_undo WHERE token=?1", {token});
  if (!consumed) return std::unexpected(text_of(consumed.error()));
  if (auto committed = tx->commit(); !committed) return std::unexpected(text_of(committed.error()));
  return result;
}

}  // namespace corvane::sync
