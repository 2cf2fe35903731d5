// Indexes that serve the store's reads and live beside the numbered schema
// steps: open_database creates any that a file lacks ("CREATE INDEX IF NOT
// EXISTS"), so the schema version does not move and every reader of the file
// keeps working. Each uses built-in deterministic functions only. A connection
// opened without them (a test fixture, the in-memory placeholder) answers the
// same rows, only more slowly.
//
// The expressions below are written into the index definitions and into the
// queries that use them; SQLite picks an index only when the query repeats its
// expression and its WHERE terms exactly, so queries take them from here.
#pragma once

#include <array>
#include <string_view>

#include "common/sqlite.h"

namespace corvane::db {

// The WHERE terms of a live object (neither archived nor trashed).
inline constexpr std::string_view kLiveRowTerms = "archived_at IS NULL AND trashed_at IS NULL";

// A title trimmed of ASCII white space and with A-Z lower-cased. For a title
// of ASCII characters only this is the whole Unicode trim and lower-casing.
inline constexpr std::string_view kTitleAsciiFold =
    "lower(trim(title, char(9, 10, 11, 12, 13, 32)))";

// True for a title that holds a character outside ASCII (its length in bytes
// differs from its length in characters).
inline constexpr std::string_view kTitleHasNonAsciiTerm =
    "length(CAST(title AS BLOB)) <> length(title)";

// True for a title whose Unicode trim and lower-casing may give ASCII text
// that kTitleAsciiFold does not: Unicode white space outside ASCII at either
// end (after any ASCII white space), or the Kelvin sign, the one character
// outside ASCII that lower-cases to an ASCII letter.
inline constexpr std::string_view kTitleFoldsUnlikeAsciiTerm =
    "(instr(title, char(8490)) > 0 OR unicode(ltrim(title, char(9, 10, 11, 12, 13, 32))) IN "
    "(133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, "
    "8233, 8239, 8287, 12288) OR unicode(substr(rtrim(title, char(9, 10, 11, 12, 13, 32)), -1)) "
    "IN (133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, "
    "8232, 8233, 8239, 8287, 12288))";

// True for props that hold a `previousTitles` member (of any JSON type).
inline constexpr std::string_view kHasPreviousTitlesTerm =
    "json_type(CASE WHEN json_valid(props) THEN props ELSE '{}' END, '$.previousTitles') IS NOT "
    "NULL";

// The names of the indexes below, in the order ensure_read_indexes creates
// them.
inline constexpr std::array<std::string_view, 8> kReadIndexNames = {
    "idx_objects_live_updated",          "idx_objects_untrashed_updated",
    "idx_objects_trashed",               "idx_objects_untrashed_id",
    "idx_objects_title_fold",            "idx_objects_title_non_ascii",
    "idx_objects_title_folds_unlike_ascii", "idx_objects_previous_titles"};

// Creates every index above that the file lacks, when the file is at
// kSchemaVersion (db/database.h) and has the objects table; a file of another
// version (a newer release's) is left as it is. Returns the first failure.
// REQUIRES: the file has the schema_version table (the migrations ran).
sqlite::Result<void> ensure_read_indexes(sqlite::Connection& conn);

}  // namespace corvane::db
