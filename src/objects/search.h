// Finding objects by what they say: the ranked full-text search, the plain
// substring scan, and the title lookup. Every operation returns live objects
// only (neither archived nor trashed), with props as the visible column list
// gives them (hidden members left out), and writes nothing. They open no
// transaction and run on the caller's connection; the caller serialises it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::objects {

// The statement of the full-text search and of the prefix title lookup: ?1 is
// the FTS5 expression, ?2 the limit; live objects through the visible columns,
// best rank first.
inline constexpr std::string_view FTS_SEARCH_SQL =
    "SELECT o.id, o.type, o.title, o.content, CASE WHEN json_valid(o.props) THEN "
    "json_remove(o.props, '$._projectCalendarEvents') ELSE o.props END AS props, o.created_at, "
    "o.updated_at, o.archived_at, o.trashed_at, (SELECT to_id FROM relations WHERE from_id = "
    "o.id AND kind = 'in' LIMIT 1) AS parent_id FROM objects_fts f JOIN objects o ON o.rowid = "
    "f.rowid WHERE objects_fts MATCH ?1 AND o.archived_at IS NULL AND o.trashed_at IS NULL "
    "ORDER BY rank LIMIT ?2";

// The limits the commands use when the caller gives none.
inline constexpr std::int64_t kSearchDefaultLimit = 100;
inline constexpr std::int64_t kTextSearchDefaultLimit = 5000;
inline constexpr std::int64_t kTitleLookupDefaultLimit = 100;

// The words of `text`: the stretches between runs of Unicode White_Space, in
// order, never empty. Ill-formed UTF-8 bytes count as word characters. The
// views point into `text`.
std::vector<std::string_view> split_words(std::string_view text);

// One FTS5 prefix term per word of `text`: a double quote, the word unchanged,
// a double quote and an asterisk. Empty for a text without words.
// REQUIRES: `text` holds no double quote (callers replace them by spaces).
std::vector<std::string> fts_prefix_terms(std::string_view text);

// The FTS5 expression of a user's text: its double quotes read as spaces, then
// the prefix terms joined by single spaces. Empty for a text without words.
std::string fts_expression(std::string_view text);

// Full-text search over title and content: every word of `query` must occur
// as a word prefix (case folded by the index's tokenizer); FTS5 operators in
// the query are searched as plain words. Best rank first, at most `limit`
// objects (a negative limit gives every match). A query without words gives an
// empty list without touching the database. A rejected expression or any
// other failure is the database's error.
sqlite::Result<std::vector<Object>> search_objects(sqlite::Connection& conn,
                                                   std::string_view query, std::int64_t limit);

// Substring scan without the index. The needle is the query trimmed and fully
// lower-cased (Unicode). First come the objects whose trimmed, lower-cased
// title equals the needle; then those whose lower-cased "title\ncontent\nprops"
// holds every word of the needle as a substring. Each group newest updated_at
// first; together at most `limit`. An empty needle or a limit below 1 gives an
// empty list without touching the database.
sqlite::Result<std::vector<Object>> search_objects_text(sqlite::Connection& conn,
                                                        std::string_view query,
                                                        std::int64_t limit);

// The same answer as the JSON array of the objects' forms (object_to_json),
// written straight from the rows as one text: what the command hands the page.
sqlite::Result<json::Value> search_objects_text_json(sqlite::Connection& conn,
                                                     std::string_view query, std::int64_t limit);

// Title lookup. The query is trimmed; an empty one gives an empty list.
// Exact: objects whose stored title, fully lower-cased (Unicode), equals the
// lower-cased query (a title stored with surrounding white space does not
// match), newest updated_at first. Otherwise: every word of the query must be
// a prefix of a word of the title, best rank first (a query of only double
// quotes gives an empty list). At most `limit` objects either way (a negative
// limit gives every match, 0 none).
sqlite::Result<std::vector<Object>> find_objects_by_title(sqlite::Connection& conn,
                                                          std::string_view query, bool exact,
                                                          std::int64_t limit);

}  // namespace corvane::objects
