#include "import_export/spreadsheet/spreadsheet_reader.h"

#include <array>
#include <optional>

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::array<Format, 4> kDetectionOrder = {Format::Xls, Format::Xlsx, Format::Xlsb, Format::Ods};

// The format a lower-case extension names; a mixed- or upper-case one names none.
std::optional<Format> format_of_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".xls") return Format::Xls;
  if (ext == ".xlsx") return Format::Xlsx;
  if (ext == ".xlsb") return Format::Xlsb;
  if (ext == ".ods") return Format::Ods;
  return std::nullopt;
}

const FormatReader* reader_for(Format format, std::span<const FormatReader> readers) {
  for (const FormatReader& reader : readers) {
    if (reader.format == format) {
      return &reader;
    }
  }
  return nullptr;
}

SpreadsheetError cannot_detect() { return SpreadsheetError{kCannotDetectFormatText}; }

}  // namespace

std::expected<std::optional<Range>, SpreadsheetError> Workbook::first_worksheet_range(const RangeLimits& limits) {
  const std::vector<std::string> names = sheet_names();
  if (names.empty()) {
    return std::nullopt;
  }
  return worksheet_range(names.front(), limits);
}

OpenResult open_workbook(const std::filesystem::path& path, std::span<const FormatReader> readers) {
  if (auto format = format_of_extension(path)) {
    const FormatReader* reader = reader_for(*format, readers);
    if (reader == nullptr) {
      return std::unexpected(cannot_detect());
    }
    return reader->open(path);
  }
  for (Format format : kDetectionOrder) {
    const FormatReader* reader = reader_for(format, readers);
    if (reader == nullptr) {
      continue;
    }
    if (auto opened = reader->open(path)) {
      return opened;
    }
  }
  return std::unexpected(cannot_detect());
}

OpenResult open_workbook(const std::filesystem::path& path) {
  return open_workbook(path, registered_readers());
}

}  // namespace corvane::import_export::spreadsheet
