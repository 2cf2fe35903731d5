// Opening markdown files with the application: each file becomes a note the
// first time, brings back the same note afterwards, and, when it changed since
// its note was made, comes with a one-time offer to import it again.
//
// Files are remembered in `markdown_open_imports`, keyed by the SHA-256 of the
// canonical path (realpath) and holding the SHA-256 of the bytes last
// imported. Offers live in `app::Pending` and are lost when the program exits.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/request.h"
#include "app/states.h"
#include "common/json.h"
#include "common/sqlite.h"
#include "import_export/markdown_import.h"
#include "objects/object.h"

namespace corvane::import_export::markdown_open {

// The most offers kept; adding one more drops the oldest.
inline constexpr std::size_t kMaxReimportOffers = 64;
inline constexpr std::string_view kMainWindowLabel = "main";

inline constexpr const char* kNotFilesystemPathText = "not a filesystem path";
inline constexpr const char* kOnlyMarkdownText = "only Markdown files can be opened";
inline constexpr const char* kImportChangedText = "Markdown import has changed. Open the file again.";
inline constexpr const char* kOfferExpiredText = "Markdown reimport offer expired. Open the file again.";
inline constexpr const char* kReimportMainOnlyText =
    "Markdown reimport is only available in the main window.";

// What the page is told about the file behind an opened note: nothing, that it
// changed since the note was made, or that its state is unknown (a record
// written before file hashes were kept).
enum class OpenSource { NoNotice, Changed, Unknown };
std::string_view open_source_text(OpenSource source);

struct OpenedNote {
  objects::Object note;
  OpenSource source = OpenSource::NoNotice;
};

// One row of `markdown_open_imports`.
struct ImportRecord {
  std::string note_id;
  std::optional<std::string> source_hash;  // none in rows from before hashes were kept
  bool legacy_notice_seen = false;
};

// The record under `path_key`, or none. Errors: the database's.
sqlite::Result<std::optional<ImportRecord>> load_import_record(sqlite::Connection& conn,
                                                               std::string_view path_key);

// Opens `path` in a transaction of its own (a DEFERRED one). Without
// `expected_note_id`: a new note for a file never opened or whose note is gone,
// archived or trashed; else the known note, with Changed when the file's hash
// differs from the stored one, Unknown once for a record without a hash. With
// `expected_note_id`: a new note, provided the record still points at that id
// (else Io "Markdown import has changed. Open the file again."). The path and
// its canonical form must both name markdown files; reading errors come from
// read_markdown_file; every other failure (canonicalisation, database) is Io
// with its text, and rolls the transaction back.
// REQUIRES: the caller holds the AppState lock of `conn`.
std::expected<OpenedNote, MarkdownReadError> open_markdown_file(
    sqlite::Connection& conn, const std::filesystem::path& path,
    std::optional<std::string_view> expected_note_id);

// One element of the drain answer.
struct MarkdownOpenResult {
  enum class Status { Opened, Failed };
  Status status = Status::Failed;
  // Opened
  objects::Object note;
  OpenSource source = OpenSource::NoNotice;
  std::optional<std::string> reimport_token;
  // Failed
  std::string name;    // the queued path's file name, lossy UTF-8; "" without one
  std::string reason;  // "too_large", "invalid_utf8" or "other"

  // {"status":"opened","note":…,"source":…,"reimport_token":…} or
  // {"status":"failed","name":…,"reason":…}
  json::Value to_json() const;
};

// Opens one queued path. A Changed or Unknown outcome adds an offer to
// `pending` (the oldest dropped past kMaxReimportOffers) and answers its token.
// REQUIRES: the caller holds AppState; the offer lock is taken inside.
MarkdownOpenResult open_pending_path(sqlite::Connection& conn, app::Pending& pending,
                                     const std::string& path);

// The command bodies. The drain answers [] to any window but "main" and leaves
// the queue alone; otherwise it empties the queue and opens each path in order
// while holding AppState. It never fails. The reimport consumes the offer of
// `token` and makes a new note from its file; errors are the page's texts.
// Main thread.
std::vector<MarkdownOpenResult> drain_markdown_opens(const app::CallingWindow& window,
                                                     app::Pending& pending, app::AppState& state);
std::expected<objects::Object, std::string> reimport_markdown_open(const app::CallingWindow& window,
                                                                  app::Pending& pending,
                                                                  app::AppState& state,
                                                                  std::string_view token);

}  // namespace corvane::import_export::markdown_open
