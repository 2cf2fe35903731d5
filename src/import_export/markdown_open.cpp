/*
 * Opens markdown files as notes and remembers, per file, which note came from it and what the
 * content hashed to. Queued paths are drained by the main window; each is imported on first sight,
 * or answered with its existing note and a sign of whether the file has changed since. When there
 * is something to tell, a one-time token is put on offer, and handing it back imports the file
 * again as a new note. Records live in the database, while queue and offers live in shared pending
 * state under their own locks.
 */
#include "import_export/markdown_open.h"

#include <algorithm>
#include <utility>

#include "common/os_error.h"
#include "common/sha256.h"
#include "common/uuid.h"
#include "files/path_gate.h"
#include "import_export/open_with.h"
#include "objects/store.h"

namespace corvane::import_export::markdown_open {

namespace {

using Outcome = std::expected<OpenedNote, MarkdownReadError>;

MarkdownReadError db_error(const sqlite::Error& e) { return MarkdownReadError::io(e.to_string()); }

// An archived or trashed note counts as gone, so opening its file again makes a new note.
bool is_live(const objects::Object& o) { return !o.archived_at && !o.trashed_at; }

// A new note from the file, and the record pointing at it (a replaced record
// starts again with legacy_notice_seen 0); then the commit.
Outcome create_note(sqlite::Connection& conn, sqlite::Transaction& tx,
                    const std::filesystem::path& canonical, std::string_view text,
                    const std::string& path_key, const std::string& source_hash) {
  // The note and its record share the caller's transaction, which must have been begun on this
  // connection. An early return skips the commit, so neither is kept without the other.
  ImportedMarkdown imported = parse_markdown_file(files::path_text(canonical), text);
  auto props = normalize_imported_props(imported, conn);
  if (!props) return std::unexpected(db_error(props.error()));
  auto note = objects::create_object(conn, imported.type, imported.title, imported.content, *props,
                                     std::nullopt);
  if (!note) return std::unexpected(db_error(note.error()));
  auto stored = conn.execute(
      "INSERT OR REPLACE INTO markdown_open_imports (path_key, note_id, source_hash) VALUES (?1, ?2, ?3)",
      {path_key, note->id, source_hash});
  if (!stored) return std::unexpected(db_error(stored.error()));
  if (auto done = tx.commit(); !done) return std::unexpected(db_error(done.error()));
  return OpenedNote{std::move(*note), OpenSource::NoNotice};
}

// Adds an offer for `path` and answers its token.
std::string make_offer(app::Pending& pending, const std::string& path, const std::string& note_id) {
  std::string token = common::new_uuid_v4_text();
  auto offers = pending.offers.lock();
  // Room is made before adding, so the list does not grow past the limit through this function.
  // The oldest offer is pushed out, and its token is then answered as expired.
  while (offers->size() >= kMaxReimportOffers) {
    offers->pop_front();
  }
  offers->push_back(app::ReimportOffer{token, path, note_id});
  return token;
}

// Database errors are carried as Io too, so they reach the page as "other", just like a file that
// cannot be read.
std::string failure_reason(const MarkdownReadError& e) {
  switch (e.kind) {
    case MarkdownReadError::Kind::TooLarge:
      return "too_large";
    case MarkdownReadError::Kind::InvalidUtf8:
      return "invalid_utf8";
    case MarkdownReadError::Kind::Io:
      break;
  }
  return "other";
}

}  // namespace

std::string_view open_source_text(OpenSource source) {
  switch (source) {
    case OpenSource::Changed:
      return "changed";
    case OpenSource::Unknown:
      return "unknown";
    case OpenSource::NoNotice:
      break;
  }
  return "no_notice";
}

sqlite::Result<std::optional<ImportRecord>> load_import_record(sqlite::Connection& conn,
                                                               std::string_view path_key) {
  // An absent record is an empty optional, not an error. A NULL hash is kept as none, which the
  // caller treats as a file it cannot compare.
  return conn.query_optional_row(
      "SELECT note_id, source_hash, legacy_notice_seen FROM markdown_open_imports WHERE path_key = ?1",
      {path_key}, [](const sqlite::Row& row) -> sqlite::Result<ImportRecord> {
        auto note_id = row.get_text(0);
        if (!note_id) return std::unexpected(note_id.error());
        auto hash = row.get_opt_text(1);
        if (!hash) return std::unexpected(hash.error());
        auto seen = row.get_int(2);
        if (!seen) return std::unexpected(seen.error());
        return ImportRecord{std::move(*note_id), std::move(*hash), *seen != 0};
      });
}

// Without an expected note id this is a plain open, which reuses a live note. With one it is a
// reimport, which makes a new note even if the file is unchanged.
std::expected<OpenedNote, MarkdownReadError> open_markdown_file(
    sqlite::Connection& conn, const std::filesystem::path& path,
    std::optional<std::string_view> expected_note_id) {
  // Resolving links and relative parts first lets different spellings of one file share a record.
  auto canonical = files::canonicalize(path);
  if (!canonical) {
    return std::unexpected(MarkdownReadError::io(common::os_error_text(canonical.error())));
  }
  if (!canonical->is_absolute() || !has_plain_components(canonical->native())) {
    return std::unexpected(MarkdownReadError::io(kNotFilesystemPathText));
  }
  // Both names must qualify, so a markdown-named link to another kind of file is refused, and so
  // is the reverse.
  if (!is_markdown_path(path.native()) || !is_markdown_path(canonical->native())) {
    return std::unexpected(MarkdownReadError::io(kOnlyMarkdownText));
  }
  // The file is read before the transaction begins, so a slow disk does not keep one open.
  auto text = read_markdown_file(*canonical);
  if (!text) {
    return std::unexpected(text.error());
  }
  // The hash covers the raw bytes, a byte order mark included, so a change in white space alone
  // also counts as a change.
  const std::string source_hash = common::sha256_hex(*text);
  // The key hashes the canonical path's bytes, which are its UTF-8 text for
  // every path that has one; a name that is not UTF-8 keeps its own key
  // instead of sharing one with every name it would read the same as.
  const std::string path_key = common::sha256_hex(canonical->native());

  // A deferred transaction takes no write lock until its first write, so opening an unchanged file
  // stays a pure read.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Deferred);
  if (!tx) return std::unexpected(db_error(tx.error()));
  auto record = load_import_record(conn, path_key);
  if (!record) return std::unexpected(db_error(record.error()));

  // The record must still point at the note the offer was made for. If the offer names note A and
  // a later import has pointed the record at note B, the reimport is refused and B stays the
  // current one.
  if (expected_note_id) {
    if (!*record || (*record)->note_id != *expected_note_id) {
      return std::unexpected(MarkdownReadError::io(kImportChangedText));
    }
    return create_note(conn, *tx, *canonical, *text, path_key, source_hash);
  }
  if (!*record) {
    return create_note(conn, *tx, *canonical, *text, path_key, source_hash);
  }
  const ImportRecord& known = **record;
  auto note = objects::get_object(conn, known.note_id);
  if (!note) return std::unexpected(db_error(note.error()));
  if (!*note || !is_live(**note)) {
    return create_note(conn, *tx, *canonical, *text, path_key, source_hash);
  }
  // Without a stored hash nothing can be compared. The first such open answers Unknown and sets
  // the flag; later opens answer NoNotice.
  if (!known.source_hash) {
    if (known.legacy_notice_seen) {
      return OpenedNote{std::move(**note), OpenSource::NoNotice};
    }
    auto marked = conn.execute(
        "UPDATE markdown_open_imports SET legacy_notice_seen = 1 WHERE path_key = ?1", {path_key});
    if (!marked) return std::unexpected(db_error(marked.error()));
    // The commit comes before the answer, so the notice is given only once the flag is stored.
    if (auto done = tx->commit(); !done) return std::unexpected(db_error(done.error()));
    return OpenedNote{std::move(**note), OpenSource::Unknown};
  }
  // Nothing is written on these paths: the guard ends the read transaction.
  OpenSource source = *known.source_hash == source_hash ? OpenSource::NoNotice : OpenSource::Changed;
  // The stored hash is left alone, so an edited file is reported as Changed on each open until a
  // new import replaces the record or the old bytes return.
  return OpenedNote{std::move(**note), source};
}

json::Value MarkdownOpenResult::to_json() const {
  json::Object out;
  if (status == Status::Opened) {
    out.push_back("status", "opened");
    out.push_back("note", objects::object_to_json(note));
    out.push_back("source", std::string(open_source_text(source)));
    out.push_back("reimport_token", reimport_token ? json::Value(*reimport_token) : json::Value());
  } else {
    out.push_back("status", "failed");
    out.push_back("name", name);
    out.push_back("reason", reason);
  }
  return out;
}

MarkdownOpenResult open_pending_path(sqlite::Connection& conn, app::Pending& pending,
                                     const std::string& path) {
  MarkdownOpenResult result;
  auto opened = open_markdown_file(conn, path, std::nullopt);
  if (!opened) {
    result.status = MarkdownOpenResult::Status::Failed;
    // A failure carries just the file name, with invalid bytes replaced so that it can be written
    // as JSON text.
    result.name = files::lossy_utf8(file_name(path).value_or(std::string()));
    result.reason = failure_reason(opened.error());
    return result;
  }
  result.status = MarkdownOpenResult::Status::Opened;
  result.source = opened->source;
  if (opened->source != OpenSource::NoNotice) {
    // The note's id is read here, before the note is moved into the result below.
    result.reimport_token = make_offer(pending, path, opened->note.id);
  }
  result.note = std::move(opened->note);
  return result;
}

std::vector<MarkdownOpenResult> drain_markdown_opens(const app::CallingWindow& window,
                                                     app::Pending& pending, app::AppState& state) {
  std::vector<MarkdownOpenResult> results;
  // Another window gets an empty list and the queue is left untouched for the main window.
  if (window.label != kMainWindowLabel) {
    return results;
  }
  std::vector<std::string> paths;
  {
    // The queue is emptied in one step and its lock released before the database lock is taken, so
    // new paths can be queued while these are opened.
    auto queue = pending.paths.lock();
    paths = std::exchange(*queue, {});
  }
  auto conn = state.db.lock();
  results.reserve(paths.size());
  // A path that fails becomes a failed entry and the rest still run, since each has its own
  // transaction under the one lock.
  for (const auto& path : paths) {
    results.push_back(open_pending_path(**conn, pending, path));
  }
  return results;
}

std::expected<objects::Object, std::string> reimport_markdown_open(const app::CallingWindow& window,
                                                                  app::Pending& pending,
                                                                  app::AppState& state,
                                                                  std::string_view token) {
  if (window.label != kMainWindowLabel) {
    return std::unexpected(std::string(kReimportMainOnlyText));
  }
  app::ReimportOffer offer;
  {
    // This lock must be released before the database lock is taken. Draining takes the offers lock
    // while it holds the database, so holding both here in the opposite order could deadlock.
    auto offers = pending.offers.lock();
    auto it = std::find_if(offers->begin(), offers->end(),
                           [&](const app::ReimportOffer& o) { return o.token == token; });
    if (it == offers->end()) {
      return std::unexpected(std::string(kOfferExpiredText));
    }
    // The offer is used up before the file is opened, so a token works once, even when the
    // reimport then fails.
    offer = std::move(*it);
    offers->erase(it);
  }
  auto conn = state.db.lock();
  auto opened = open_markdown_file(**conn, offer.path, offer.note_id);
  if (!opened) {
    return std::unexpected(opened.error().to_string());
  }
  return std::move(opened->note);
}

}  // namespace corvane::import_export::markdown_open
