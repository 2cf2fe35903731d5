/*
 * Opens a workbook package and turns one worksheet's XML into a range of typed cells. open_xlsx
 * finds the workbook part, collects its sheet list and combines that with the relationships into
 * sheet entries. worksheet_range parses the shared strings and the sheet on each call, strings
 * first because cells refer to them by index. The XML handlers track their place in the document
 * with a few flags and report bad content through fail(), which ends the parse with that error.
 */
#include "import_export/spreadsheet/xlsx_reader.h"

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "import_export/spreadsheet/cell_values.h"
#include "import_export/spreadsheet/ooxml_package.h"
#include "import_export/spreadsheet/ooxml_text.h"
#include "import_export/spreadsheet/range_builder.h"
#include "import_export/spreadsheet/xml_stream.h"
#include "import_export/spreadsheet/zip_archive.h"

namespace corvane::import_export::spreadsheet {

namespace {

// Shared strings kept in memory, text and per-string overhead counted.
constexpr std::size_t kMaxSharedStringBytes = std::size_t{256} << 20;
// Charged for each string, so a table of very many empty strings reaches the bound as well.
constexpr std::size_t kStringOverhead = sizeof(std::string);
// Sheets listed by one workbook.
constexpr std::size_t kMaxSheets = 65536;

SpreadsheetError error(std::string text) { return SpreadsheetError{std::move(text)}; }

// The sheets of workbook.xml in order: name and relationship id.
class WorkbookHandler : public XmlHandler {
 public:
  std::vector<std::pair<std::string, std::string>> sheets;

  void start(XmlName name, const XmlAttributes& attributes) override {
    if (name.local != "sheet") {
      return;
    }
    const auto sheet_name = attributes.get({}, "name");
    // Matched by local name in any namespace, so the lookup depends on neither the prefix nor the
    // URI; an unprefixed `id` does not count.
    const auto id = attributes.get_namespaced("id");
    if (!sheet_name || !id) {
      return;
    }
    // Tested before adding: 65536 sheets are accepted and the next one fails the parse.
    if (sheets.size() >= kMaxSheets) {
      fail(error("too many sheets"));
      return;
    }
    sheets.emplace_back(*sheet_name, *id);
  }
  void end(XmlName) override {}
  void text(std::string_view) override {}
};

// The shared string table: each <si>'s <t> texts joined, phonetic runs left out.
class SharedStringsHandler : public XmlHandler {
 public:
  std::vector<std::string> strings;

  void start(XmlName name, const XmlAttributes&) override {
    if (name.local == "si") {
      in_item_ = true;
      current_.clear();
    } else if (name.local == "rPh") {
      ++phonetic_depth_;
    } else if (name.local == "t" && in_item_ && phonetic_depth_ == 0) {
      capturing_ = true;
    }
  }
  void end(XmlName name) override {
    if (name.local == "t") {
      capturing_ = false;
    } else if (name.local == "rPh") {
      --phonetic_depth_;
    } else if (name.local == "si") {
      in_item_ = false;
      // Decoded only once the item is complete, since the parser may deliver text in pieces and an
      // escape could be split between two text() calls.
      decode_ooxml_escapes(current_);
      bytes_ += current_.size() + kStringOverhead;
      if (bytes_ > kMaxSharedStringBytes) {
        fail(error("shared strings too large"));
        return;
      }
      strings.push_back(std::move(current_));
      // A moved-from string has an unspecified value, so it is set to empty explicitly.
      current_ = {};
    }
  }
  void text(std::string_view chars) override {
    if (capturing_) {
      current_.append(chars);
    }
  }

 private:
  bool in_item_ = false;
  bool capturing_ = false;
  int phonetic_depth_ = 0;
  std::string current_;
  std::size_t bytes_ = 0;
};

std::expected<Cell, SpreadsheetError> number_cell(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number: "12x" parses as 12 but leaves `end` short of the end and is
  // refused, as is empty text.
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::unexpected(error("invalid number in a cell"));
  }
  return finite_number(value);
}

// The cells of a worksheet part, into a RangeBuilder.
class SheetHandler : public XmlHandler {
 public:
  SheetHandler(const std::vector<std::string>& strings, RangeBuilder& builder)
      : strings_(strings), builder_(builder) {}

  void start(XmlName name, const XmlAttributes& attributes) override {
    const std::string_view local = name.local;
    if (local == "row") {
      const auto r = attributes.get({}, "r");
      // A row without `r` follows the previous one. With r="5" the index is 4 and next_row_
      // becomes 5, so an unnumbered row after it gets index 5.
      std::uint64_t index = next_row_;
      if (r && !parse_index(*r, index)) {
        return;
      }
      row_ = index;
      next_row_ = index + 1;
      next_column_ = 0;
    } else if (local == "c") {
      // Everything collected for the previous cell is reset here, so that a cell without a value
      // cannot inherit one.
      in_cell_ = true;
      value_.clear();
      inline_.clear();
      has_value_ = false;
      has_inline_ = false;
      const auto type = attributes.get({}, "t");
      type_ = type ? std::string(*type) : std::string("n");
      row_of_cell_ = row_;
      column_ = next_column_;
      // The cell's own reference overrides both the current row and the running column. row_
      // itself stays unchanged, so later cells without a reference still land in the enclosing
      // row.
      if (const auto r = attributes.get({}, "r")) {
        const auto position = parse_cell_reference(*r);
        if (!position) {
          fail(error("invalid cell reference"));
          return;
        }
        row_of_cell_ = position->row;
        column_ = position->column;
      }
    } else if (!in_cell_) {
      return;
    } else if (local == "v") {
      capture_ = &value_;
      has_value_ = true;
    } else if (local == "is") {
      has_inline_ = true;
    } else if (local == "rPh") {
      ++phonetic_depth_;
    } else if (local == "t" && has_inline_ && phonetic_depth_ == 0) {
      capture_ = &inline_;
    }
  }

  void end(XmlName name) override {
    const std::string_view local = name.local;
    if (local == "v" || local == "t") {
      capture_ = nullptr;
    } else if (local == "rPh") {
      --phonetic_depth_;
    } else if (local == "c" && in_cell_) {
      in_cell_ = false;
      finish_cell();
    }
  }

  void text(std::string_view chars) override {
    if (capture_ != nullptr) {
      capture_->append(chars);
    }
  }

 private:
  bool parse_index(std::string_view text, std::uint64_t& out) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Row numbers start at 1 in the file and at 0 here. Zero is refused because subtracting 1 from
    // it would wrap around to a huge index.
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0) {
      fail(error("invalid row number"));
      return false;
    }
    out = value - 1;
    return true;
  }

  std::expected<Cell, SpreadsheetError> cell_value() {
    // Handled before the has_value_ test, because inline text comes from `is` and such a cell may
    // have no `v` at all.
    if (type_ == "inlineStr") {
      decode_ooxml_escapes(inline_);
      return has_inline_ ? Cell(std::move(inline_)) : Cell();
    }
    if (!has_value_) {
      return Cell();
    }
    if (type_ == "n") {
      return value_.empty() ? Cell() : number_cell(value_);
    }
    if (type_ == "s") {
      std::size_t index = 0;
      const auto [end, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), index);
      // The index must use up the whole text and lie inside the table: with 3 strings, 0 to 2 are
      // valid. An empty `v` fails here too, whereas for type n it gives an empty cell.
      if (ec != std::errc{} || end != value_.data() + value_.size() || index >= strings_.size()) {
        return std::unexpected(error("shared string index out of range"));
      }
      return Cell(strings_[index]);
    }
    if (type_ == "str" || type_ == "d") {
      decode_ooxml_escapes(value_);
      return Cell(std::move(value_));
    }
    if (type_ == "b") {
      return Cell(value_ == "1" || value_ == "true");
    }
    if (type_ == "e") {
      // An error code that is not recognised is kept as plain text, so it does not fail the sheet.
      if (auto code = cell_error_of_text(value_)) {
        return Cell(*code);
      }
      return Cell(std::move(value_));
    }
    return std::unexpected(error("unknown cell type " + type_));
  }

  void finish_cell() {
    // Advances for empty cells as well, keeping positions right: after a cell in column 2, one
    // without a reference goes to column 3.
    next_column_ = column_ + 1;
    auto value = cell_value();
    if (!value) {
      fail(std::move(value.error()));
      return;
    }
    if (auto added = builder_.add(row_of_cell_, column_, std::move(*value)); !added) {
      fail(std::move(added.error()));
    }
  }

  // Both are references, so the string table and the builder must outlive the handler, and the
  // table must be filled before the sheet is parsed.
  const std::vector<std::string>& strings_;
  RangeBuilder& builder_;
  std::uint64_t next_row_ = 0, row_ = 0, next_column_ = 0;
  std::uint64_t row_of_cell_ = 0, column_ = 0;
  bool in_cell_ = false, has_value_ = false, has_inline_ = false;
  int phonetic_depth_ = 0;
  std::string type_, value_, inline_;
  // Points at value_ or inline_ while their text is being collected, and is null when text is to
  // be ignored.
  std::string* capture_ = nullptr;
};

// Owns the open archive and the sheet list but caches no cells or strings; worksheet_range reads
// them from the archive whenever it is called.
class XlsxWorkbook : public Workbook {
 public:
  XlsxWorkbook(ZipArchive archive, std::vector<SheetEntry> sheets, std::string shared_strings)
      : archive_(std::move(archive)), sheets_(std::move(sheets)), shared_strings_part_(std::move(shared_strings)) {}

  std::vector<std::string> sheet_names() override { return sheet_names_of(sheets_); }

  std::expected<Range, SpreadsheetError> worksheet_range(std::string_view name, const RangeLimits& limits) override {
    const SheetEntry* sheet = find_sheet(sheets_, name);
    if (sheet == nullptr) {
      return std::unexpected(error("no sheet named " + std::string(name)));
    }
    SharedStringsHandler strings;
    // A workbook may have no shared strings. The table then stays empty, and a cell of type s
    // fails with an index out of range.
    if (!shared_strings_part_.empty() && archive_.contains(shared_strings_part_)) {
      if (auto parsed = parse_xml_entry(archive_, shared_strings_part_, strings); !parsed) {
        return std::unexpected(std::move(parsed.error()));
      }
    }
    RangeBuilder builder(limits);
    SheetHandler handler(strings.strings, builder);
    if (auto parsed = parse_xml_entry(archive_, sheet->part, handler); !parsed) {
      return std::unexpected(std::move(parsed.error()));
    }
    return std::move(builder).finish();
  }

 private:
  ZipArchive archive_;
  std::vector<SheetEntry> sheets_;
  std::string shared_strings_part_;
};

}  // namespace

OpenResult open_xlsx(const std::filesystem::path& path) {
  auto archive = ZipArchive::open(path);
  if (!archive) {
    return std::unexpected(std::move(archive.error()));
  }
  auto workbook_part = office_document_part(*archive);
  if (!workbook_part) {
    return std::unexpected(std::move(workbook_part.error()));
  }
  WorkbookHandler handler;
  if (auto parsed = parse_xml_entry(*archive, *workbook_part, handler); !parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  auto relationships = read_relationships(*archive, *workbook_part);
  if (!relationships) {
    return std::unexpected(std::move(relationships.error()));
  }
  std::vector<SheetEntry> sheets = worksheet_entries(handler.sheets, *relationships);
  // The archive moves into the workbook and stays open as long as it lives; no sheet has been
  // parsed at this point, so damage inside one shows up only in worksheet_range.
  return std::make_unique<XlsxWorkbook>(std::move(*archive), std::move(sheets), shared_strings_part(*relationships));
}

}  // namespace corvane::import_export::spreadsheet
