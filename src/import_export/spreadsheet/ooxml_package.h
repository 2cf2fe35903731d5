// The package layer shared by the XLSX and XLSB readers: relationship parts
// and the part names they lead to. Parts are only ever found through
// relationships, never by a guessed name.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "import_export/spreadsheet/spreadsheet_reader.h"
#include "import_export/spreadsheet/zip_archive.h"

namespace corvane::import_export::spreadsheet {

inline constexpr const char* kNoOfficeDocumentText = "no workbook part in the package";

struct Relationship {
  std::string id;
  std::string type;    // the type URI
  std::string target;  // the part name, resolved against the source part
};

// Whether a relationship type URI names `kind` ("worksheet",
// "sharedStrings", "officeDocument"): its last path segment.
bool relationship_is(const Relationship& relationship, std::string_view kind);

// The relationships of `part` ("" for the package itself) from its
// relationship part; none when that part is absent.
std::expected<std::vector<Relationship>, SpreadsheetError> read_relationships(ZipArchive& archive,
                                                                              std::string_view part);

// The workbook part named by the package's office document relationship:
// "no workbook part in the package" when there is none or it is missing.
std::expected<std::string, SpreadsheetError> office_document_part(ZipArchive& archive);

// A relationship target resolved against the part holding it: "/x" from the
// root, otherwise relative to that part's folder, "." and ".." resolved.
std::string resolve_part_name(std::string_view source_part, std::string_view target);

// A worksheet of the workbook: its name and the part holding its cells.
struct SheetEntry {
  std::string name;
  std::string part;
};

// Pairs the workbook's sheets (name, relationship id, in workbook order)
// with the workbook part's relationships, keeping worksheets only.
// The sheets' names, in workbook order.
std::vector<std::string> sheet_names_of(const std::vector<SheetEntry>& sheets);

// The sheet named `name`, or null.
const SheetEntry* find_sheet(const std::vector<SheetEntry>& sheets, std::string_view name);

std::vector<SheetEntry> worksheet_entries(const std::vector<std::pair<std::string, std::string>>& sheets,
                                          const std::vector<Relationship>& relationships);

// The shared strings part, or "" when the workbook has none.
std::string shared_strings_part(const std::vector<Relationship>& relationships);

}  // namespace corvane::import_export::spreadsheet
