#include "import_export/spreadsheet/xlsb_reader.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "import_export/spreadsheet/cell_values.h"
#include "import_export/spreadsheet/ooxml_package.h"
#include "import_export/spreadsheet/range_builder.h"
#include "import_export/spreadsheet/string_pool.h"
#include "import_export/spreadsheet/xlsb_records.h"
#include "import_export/spreadsheet/zip_archive.h"

namespace corvane::import_export::spreadsheet {

namespace {

// Record types.
constexpr std::uint32_t kRowHeader = 0;
constexpr std::uint32_t kCellBlank = 1;
constexpr std::uint32_t kCellRk = 2;
constexpr std::uint32_t kCellError = 3;
constexpr std::uint32_t kCellBool = 4;
constexpr std::uint32_t kCellReal = 5;
constexpr std::uint32_t kCellString = 6;
constexpr std::uint32_t kCellSharedString = 7;
constexpr std::uint32_t kFormulaString = 8;
constexpr std::uint32_t kFormulaNumber = 9;
constexpr std::uint32_t kFormulaBool = 10;
constexpr std::uint32_t kFormulaError = 11;
constexpr std::uint32_t kSharedStringItem = 19;
constexpr std::uint32_t kCellRichString = 62;
constexpr std::uint32_t kBeginBook = 131;
constexpr std::uint32_t kBundleSheet = 156;

// Bytes of a cell record's style and flags, after its column.
constexpr std::size_t kCellStyleBytes = 4;
// Sheet state and tab id before a sheet's relationship id.
constexpr std::size_t kBundleSheetFixedBytes = 8;
constexpr std::uint32_t kNullString = 0xFFFF'FFFFu;
constexpr std::size_t kMaxSharedStringBytes = std::size_t{256} << 20;
constexpr std::size_t kStringOverhead = sizeof(std::string);
constexpr std::size_t kMaxSheets = 65536;

SpreadsheetError error(std::string text) { return SpreadsheetError{std::move(text)}; }
SpreadsheetError short_record() { return error(kRecordPastEndText); }

std::expected<std::vector<std::pair<std::string, std::string>>, SpreadsheetError> read_bundle_sheets(
    ZipArchive& archive, const std::string& part) {
  std::vector<std::pair<std::string, std::string>> sheets;
  bool first = true;
  auto read = read_records(
      archive, part, [](std::uint32_t) { return true; },
      [&](std::uint32_t type, std::string_view payload) -> std::expected<void, SpreadsheetError> {
        if (first && type != kBeginBook) {
          return std::unexpected(error(kNotXlsbText));
        }
        first = false;
        if (type != kBundleSheet) {
          return {};
        }
        PayloadReader reader(payload);
        reader.skip(kBundleSheetFixedBytes);
        const std::uint32_t id_units = reader.u32();
        std::string id;
        if (id_units != kNullString) {
          PayloadReader id_reader(payload.substr(kBundleSheetFixedBytes));
          id = id_reader.wide_string();
          reader = id_reader;
        }
        std::string name = reader.wide_string();
        if (!reader.ok()) {
          return std::unexpected(short_record());
        }
        if (sheets.size() >= kMaxSheets) {
          return std::unexpected(error("too many sheets"));
        }
        sheets.emplace_back(std::move(name), std::move(id));
        return {};
      });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  if (first) {
    return std::unexpected(error(kNotXlsbText));
  }
  return sheets;
}

std::expected<StringPool, SpreadsheetError> read_shared_strings(ZipArchive& archive, const std::string& part) {
  StringPool strings;
  std::size_t bytes = 0;
  auto read = read_records(
      archive, part, [](std::uint32_t type) { return type == kSharedStringItem; },
      [&](std::uint32_t, std::string_view payload) -> std::expected<void, SpreadsheetError> {
        PayloadReader reader(payload);
        reader.u8();  // rich-text and phonetic flags: only the plain text is read
        const std::size_t before = strings.text().size();
        reader.append_wide_string(strings.text());
        if (!reader.ok()) {
          return std::unexpected(short_record());
        }
        bytes += strings.text().size() - before + kStringOverhead;
        if (bytes > kMaxSharedStringBytes) {
          return std::unexpected(error("shared strings too large"));
        }
        strings.close();
        return {};
      });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return strings;
}

bool is_sheet_record(std::uint32_t type) {
  return type <= kFormulaError || type == kCellRichString;
}

// A cell record's value, after its column and style. Text not from the
// shared strings is kept by `builder`.
std::expected<CellValue, SpreadsheetError> cell_value(std::uint32_t type, PayloadReader& reader,
                                                      const StringPool& strings, RangeBuilder& builder) {
  switch (type) {
    case kCellBlank:
      return CellValue();
    case kCellRk:
      return rk_number(reader.u32());
    case kCellError:
    case kFormulaError: {
      const std::uint8_t code = reader.u8();
      const auto value = cell_error_of_code(code);
      return value ? CellValue::error(*value) : CellValue();
    }
    case kCellBool:
    case kFormulaBool:
      return CellValue::boolean(reader.u8() != 0);
    case kCellReal:
    case kFormulaNumber: {
      const double value = reader.f64();
      if (!reader.ok()) {
        return CellValue();
      }
      if (!std::isfinite(value)) {
        return std::unexpected(error(kNotFiniteText));
      }
      return CellValue::number(value);
    }
    case kCellString:
    case kFormulaString:
      return CellValue::text(builder.keep_text(reader.wide_string()));
    case kCellRichString:
      reader.u8();
      return CellValue::text(builder.keep_text(reader.wide_string()));
    case kCellSharedString: {
      const std::uint32_t index = reader.u32();
      if (reader.ok() && index >= strings.size()) {
        return std::unexpected(error("shared string index out of range"));
      }
      return reader.ok() ? CellValue::text(strings.at(index)) : CellValue();
    }
    default:
      return CellValue();
  }
}

class XlsbWorkbook : public Workbook {
 public:
  XlsbWorkbook(ZipArchive archive, std::vector<SheetEntry> sheets, std::string shared_strings)
      : archive_(std::move(archive)), sheets_(std::move(sheets)), shared_strings_part_(std::move(shared_strings)) {}

  std::vector<std::string> sheet_names() override { return sheet_names_of(sheets_); }

  std::expected<Range, SpreadsheetError> worksheet_range(std::string_view name, const RangeLimits& limits) override {
    const SheetEntry* sheet = find_sheet(sheets_, name);
    if (sheet == nullptr) {
      return std::unexpected(error("no sheet named " + std::string(name)));
    }
    auto strings = std::make_shared<StringPool>();
    if (!shared_strings_part_.empty() && archive_.contains(shared_strings_part_)) {
      auto read = read_shared_strings(archive_, shared_strings_part_);
      if (!read) {
        return std::unexpected(std::move(read.error()));
      }
      *strings = std::move(*read);
    }
    RangeBuilder builder(limits);
    builder.share(strings);
    std::uint64_t row = 0;
    auto read = read_records(
        archive_, sheet->part, is_sheet_record,
        [&](std::uint32_t type, std::string_view payload) -> std::expected<void, SpreadsheetError> {
          PayloadReader reader(payload);
          if (type == kRowHeader) {
            row = reader.u32();
            return reader.ok() ? std::expected<void, SpreadsheetError>{} : std::unexpected(short_record());
          }
          const std::uint32_t column = reader.u32();
          reader.skip(kCellStyleBytes);
          auto value = cell_value(type, reader, *strings, builder);
          if (!value) {
            return std::unexpected(std::move(value.error()));
          }
          if (!reader.ok()) {
            return std::unexpected(short_record());
          }
          return builder.add(row, column, *value);
        });
    if (!read) {
      return std::unexpected(std::move(read.error()));
    }
    return std::move(builder).finish();
  }

 private:
  ZipArchive archive_;
  std::vector<SheetEntry> sheets_;
  std::string shared_strings_part_;
};

}  // namespace

OpenResult open_xlsb(const std::filesystem::path& path) {
  auto archive = ZipArchive::open(path);
  if (!archive) {
    return std::unexpected(std::move(archive.error()));
  }
  auto workbook_part = office_document_part(*archive);
  if (!workbook_part) {
    return std::unexpected(std::move(workbook_part.error()));
  }
  auto listed = read_bundle_sheets(*archive, *workbook_part);
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  auto relationships = read_relationships(*archive, *workbook_part);
  if (!relationships) {
    return std::unexpected(std::move(relationships.error()));
  }
  std::vector<SheetEntry> sheets = worksheet_entries(*listed, *relationships);
  return std::make_unique<XlsbWorkbook>(std::move(*archive), std::move(sheets), shared_strings_part(*relationships));
}

}  // namespace corvane::import_export::spreadsheet
