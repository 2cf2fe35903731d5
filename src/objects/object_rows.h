// Reading object rows that another SQLite client, an older version or a peer
// left with other storage classes than this program writes.
//
// object_from_row (object.h) reads every row through these: texts as stored,
// a blob's bytes as UTF-8 (each invalid sequence as U+FFFD, as the snapshot
// version reads them); times from an integer, or from a real or a numeric
// text cut toward zero to whole milliseconds, as SQLite's CAST does. A NULL
// in a required column, or a value that reads as none of these, still fails
// with the typed read's error, which names the column; nothing is defaulted.
// A listing leaves such a row out with one stderr line and goes on.
#pragma once

#include <cstdint>
#include <string>

#include "common/sqlite.h"

namespace corvane::objects {

// One text column of an object row.
sqlite::Result<std::string> read_object_text(const sqlite::Row& row, int column);
// One time column of an object (or change) row.
sqlite::Result<std::int64_t> read_object_millis(const sqlite::Row& row, int column);
// The one stderr line for a row of a listing that object_from_row refused,
// naming the row's id.
void report_unreadable_object_row(const sqlite::Row& row, const sqlite::Error& error);

}  // namespace corvane::objects
