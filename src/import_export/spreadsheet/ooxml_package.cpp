/*
 * Locates the parts of an OOXML package by following its relationships. read_relationships derives
 * the name of a part's relationship part, streams that entry through RelationshipsHandler and
 * returns the records with their targets already resolved by resolve_part_name.
 * office_document_part does this for the package root to reach the workbook part, whose own
 * relationships then feed worksheet_entries and shared_strings_part. The functions share no state
 * beyond the archive passed in.
 */
#include "import_export/spreadsheet/ooxml_package.h"

#include <unordered_map>

#include "import_export/spreadsheet/xml_stream.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::string_view kPackageRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Relationship parts are small; a larger one is not a workbook's.
constexpr std::size_t kMaxRelationships = 100000;

// Borrows both the source name and the output vector, so both must outlive the parse.
class RelationshipsHandler : public XmlHandler {
 public:
  RelationshipsHandler(std::string_view source, std::vector<Relationship>& out) : source_(source), out_(out) {}
  void start(XmlName name, const XmlAttributes& attributes) override {
    if (!name.is(kPackageRelationshipsNs, "Relationship")) {
      return;
    }
    // Counts kept relationships only, but runs before the skip below: once the limit is reached,
    // even an external one fails the parse.
    if (out_.size() >= kMaxRelationships) {
      fail(SpreadsheetError{"too many relationships"});
      return;
    }
    const auto id = attributes.get({}, "Id");
    const auto type = attributes.get({}, "Type");
    const auto target = attributes.get({}, "Target");
    const auto mode = attributes.get({}, "TargetMode");
    // Incomplete entries are skipped rather than failing the package. External targets lie outside
    // the archive and must not be resolved as part names; an absent TargetMode counts as internal.
    if (!id || !type || !target || (mode && *mode == "External")) {
      return;
    }
    out_.push_back(Relationship{std::string(*id), std::string(*type), resolve_part_name(source_, *target)});
  }
  void end(XmlName) override {}
  void text(std::string_view) override {}

 private:
  std::string_view source_;
  std::vector<Relationship>& out_;
};

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and "" gives "_rels/.rels", the package's
// own relationships.
std::string relationships_part_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

}  // namespace

bool relationship_is(const Relationship& relationship, std::string_view kind) {
  const std::string_view type = relationship.type;
  const std::size_t slash = type.rfind('/');
  // Comparing the last segment alone lets the same kind match under different URI prefixes. A type
  // without a slash is compared whole.
  return (slash == std::string_view::npos ? type : type.substr(slash + 1)) == kind;
}

// From "xl/workbook.xml", the target "../docProps/app.xml" starts with the segment "xl", drops it
// at ".." and gives "docProps/app.xml".
std::string resolve_part_name(std::string_view source_part, std::string_view target) {
  std::vector<std::string_view> segments;
  std::string_view rest = target;
  if (!target.empty() && target.front() == '/') {
    rest.remove_prefix(1);
  } else {
    const std::size_t slash = source_part.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view{} : source_part.substr(0, slash);
    while (!folder.empty()) {
      const std::size_t at = folder.find('/');
      segments.push_back(folder.substr(0, at));
      folder = at == std::string_view::npos ? std::string_view{} : folder.substr(at + 1);
    }
  }
  while (!rest.empty()) {
    const std::size_t at = rest.find('/');
    const std::string_view segment = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
    if (segment == "..") {
      // A ".." at the root is ignored, so a name can't climb out of the package.
      if (!segments.empty()) {
        segments.pop_back();
      }
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
  }
  std::string out;
  for (std::string_view segment : segments) {
    if (!out.empty()) {
      out += '/';
    }
    out += segment;
  }
  return out;
}

std::expected<std::vector<Relationship>, SpreadsheetError> read_relationships(ZipArchive& archive,
                                                                              std::string_view part) {
  std::vector<Relationship> out;
  const std::string rels = relationships_part_of(part);
  if (!archive.contains(rels)) {
    return out;
  }
  RelationshipsHandler handler(part, out);
  // On failure the relationships gathered so far are discarded with the local vector.
  if (auto parsed = parse_xml_entry(archive, rels, handler); !parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  return out;
}

std::expected<std::string, SpreadsheetError> office_document_part(ZipArchive& archive) {
  auto relationships = read_relationships(archive, "");
  if (!relationships) {
    return std::unexpected(std::move(relationships.error()));
  }
  for (const Relationship& relationship : *relationships) {
    // A relationship whose part is absent is passed over, so a later one can still supply the
    // workbook.
    if (relationship_is(relationship, "officeDocument") && archive.contains(relationship.target)) {
      return relationship.target;
    }
  }
  return std::unexpected(SpreadsheetError{kNoOfficeDocumentText});
}

std::vector<std::string> sheet_names_of(const std::vector<SheetEntry>& sheets) {
  std::vector<std::string> names;
  names.reserve(sheets.size());
  for (const SheetEntry& sheet : sheets) {
    names.push_back(sheet.name);
  }
  return names;
}

// The pointer refers into `sheets` and lasts only while that vector is unchanged. With duplicate
// names the first wins.
const SheetEntry* find_sheet(const std::vector<SheetEntry>& sheets, std::string_view name) {
  for (const SheetEntry& entry : sheets) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

std::vector<SheetEntry> worksheet_entries(const std::vector<std::pair<std::string, std::string>>& sheets,
                                          const std::vector<Relationship>& relationships) {
  std::unordered_map<std::string_view, const Relationship*> by_id;
  for (const Relationship& relationship : relationships) {
    // Keys and pointers refer into `relationships`, which outlives the map. try_emplace keeps the
    // first of several equal ids.
    by_id.try_emplace(relationship.id, &relationship);
  }
  std::vector<SheetEntry> out;
  for (const auto& [name, id] : sheets) {
    const auto found = by_id.find(id);
    // Sheets of another kind or with an unknown id drop out without an error, so an index in the
    // result can differ from the sheet's place in the workbook.
    if (found != by_id.end() && relationship_is(*found->second, "worksheet")) {
      out.push_back(SheetEntry{name, found->second->target});
    }
  }
  return out;
}

// Takes the first match and does not check that the part exists in the archive.
std::string shared_strings_part(const std::vector<Relationship>& relationships) {
  for (const Relationship& relationship : relationships) {
    if (relationship_is(relationship, "sharedStrings")) {
      return relationship.target;
    }
  }
  return {};
}

}  // namespace corvane::import_export::spreadsheet
