// The content index: per object, the headings, tasks, wiki links and tags of
// its content, extracted lazily. A query first indexes every object in its
// scope that has no current index (the database's triggers discard an
// object's index whenever its content changes), then answers from the index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::files {

inline constexpr std::size_t kIndexEntriesPerObject = 2000;
inline constexpr std::size_t kIndexValueChars = 200;
inline constexpr std::uint32_t kIndexDefaultLimit = 500;
inline constexpr std::uint32_t kIndexMaxLimit = 5000;

// One extracted entry, before it is stored.
struct ExtractedEntry {
  std::string kind;   // "heading", "task", "link" or "tag"
  std::string value;  // trimmed, at most kIndexValueChars characters, not empty
  std::optional<std::int64_t> level;  // headings: 1..6
  std::optional<bool> checked;        // tasks
  std::int64_t line = 0;              // index of the outline item it came from

  bool operator==(const ExtractedEntry&) const = default;
};

// The entries of one object's content (either content form), in order, at
// most kIndexEntriesPerObject. Never fails.
std::vector<ExtractedEntry> extract_index_entries(std::string_view content);

// One answered entry. Keys of its JSON form in this order.
struct ContentIndexEntry {
  std::string object_id;
  std::string kind;
  std::string value;
  std::optional<std::int64_t> level;
  std::optional<bool> checked;
  std::int64_t line = 0;

  json::Value to_json() const;
};

// The filters of a query; each one absent means no filter.
struct ContentIndexQuery {
  std::optional<std::string> kind;   // exact
  std::optional<std::string> value;  // equal once both are lower-cased
  std::optional<std::string> object_id;
  std::optional<std::vector<std::string>> object_ids;  // empty: nothing matches
  std::optional<bool> checked;
  std::optional<std::uint32_t> limit;  // default kIndexDefaultLimit, at most kIndexMaxLimit
  std::optional<std::uint32_t> offset;
};

// Indexes the live objects in scope (archived ones included) that have no
// index yet and answers the matching entries: most recently updated objects
// first, ties by id, each object's entries in order. One BEGIN IMMEDIATE
// transaction, rolled back whole on any error. A limit of 0 or an empty id
// list answers nothing without touching the database. The caller holds the
// AppState lock.
sqlite::Result<std::vector<ContentIndexEntry>> query_content_index(sqlite::Connection& conn,
                                                                   const ContentIndexQuery& query);

// The same query answered as the JSON text of the entries' array (each
// entry as ContentIndexEntry::to_json writes it), written from the rows as
// they are read: the form the command answers, thousands of entries for a
// long list of ids.
sqlite::Result<json::Value> query_content_index_json(sqlite::Connection& conn, const ContentIndexQuery& query);

}  // namespace corvane::files
