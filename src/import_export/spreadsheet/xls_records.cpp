#include "import_export/spreadsheet/xls_records.h"

#include <string>

#include "import_export/spreadsheet/little_endian.h"

namespace corvane::import_export::spreadsheet::xls {

namespace {

// Built-in number formats that show dates or times: the western ones and the
// East Asian ones.
constexpr std::uint16_t kDateFormatsFirst = 14, kDateFormatsLast = 22;
constexpr std::uint16_t kAsianDatesFirst = 27, kAsianDatesLast = 36;
constexpr std::uint16_t kTimeFormatsFirst = 45, kTimeFormatsLast = 47;
constexpr std::uint16_t kAsianTimesFirst = 50, kAsianTimesLast = 58;

bool in(std::uint16_t id, std::uint16_t first, std::uint16_t last) { return id >= first && id <= last; }

bool is_date_letter(char c) {
  switch (c) {
    case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
    case 'h': case 'H': case 's': case 'S':
      return true;
    default:
      return false;
  }
}

}  // namespace

SpreadsheetError damaged_workbook(std::string_view what) {
  return SpreadsheetError{"damaged workbook: " + std::string(what)};
}

SpreadsheetError record_past_end() { return damaged_workbook("record past the end of its stream"); }

std::vector<std::string_view> RecordWalker::with_continues(std::string_view first) {
  std::vector<std::string_view> parts = {first};
  while (stream_.size() - at_ >= kRecordHeaderBytes && le_u16(stream_, at_) == kContinue) {
    const std::uint16_t length = le_u16(stream_, at_ + 2);
    if (stream_.size() - at_ - kRecordHeaderBytes < length) {
      break;  // next() reports it
    }
    parts.push_back(stream_.substr(at_ + kRecordHeaderBytes, length));
    at_ += kRecordHeaderBytes + length;
  }
  return parts;
}

bool is_builtin_date_format(std::uint16_t id) {
  return in(id, kDateFormatsFirst, kDateFormatsLast) || in(id, kAsianDatesFirst, kAsianDatesLast) ||
         in(id, kTimeFormatsFirst, kTimeFormatsLast) || in(id, kAsianTimesFirst, kAsianTimesLast);
}

bool is_date_format_code(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) {
        return false;
      }
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown or used as padding, not a part
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) {
        return false;
      }
      // [h], [mm], [ss] are elapsed times; colours, conditions and locales are not.
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
        return true;
      }
      i = close;
    } else if (is_date_letter(c)) {
      return true;
    }
  }
  return false;
}

}  // namespace corvane::import_export::spreadsheet::xls
