// Reading one stream out of a compound file, the sector-based container of
// legacy office documents (512- or 4096-byte sectors, a FAT reached through
// the DIFAT, small streams in a mini stream of 64-byte sectors, a directory
// of 128-byte entries).
//
// Every size and sector number in the file is distrusted: chains are checked
// for loops and bounds, nothing is allocated by a declared count, and no
// stream grows past the file's own size.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

inline constexpr const char* kNotCompoundFileText = "not a compound file";
inline constexpr const char* kStreamNotFoundText = "workbook stream not found";

// Whether `file` starts with the compound-file signature.
bool has_compound_signature(std::string_view file);

// The bytes of the first stream among `names` (in that order of preference)
// that sits directly in the root storage; names compare ASCII
// case-insensitively. Errors: "not a compound file" (no signature or header),
// "workbook stream not found", or a "damaged compound file: …" text naming
// what is wrong (a loop, a sector past the end, a short stream). Any thread.
std::expected<std::string, SpreadsheetError> read_root_stream(std::string_view file,
                                                              std::span<const std::string_view> names);

}  // namespace corvane::import_export::spreadsheet
