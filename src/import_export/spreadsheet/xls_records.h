// BIFF records of an XLS workbook stream: the record walker, the record
// numbers the reader uses, and the number formats that show dates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet::xls {

inline constexpr std::size_t kRecordHeaderBytes = 4;

// Record numbers.
inline constexpr std::uint16_t kBof = 0x0809;
inline constexpr std::uint16_t kBofBiff2 = 0x0009;
inline constexpr std::uint16_t kBofBiff3 = 0x0209;
inline constexpr std::uint16_t kBofBiff4 = 0x0409;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kFormat = 0x041E;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kRichLabel = 0x00D6;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kString = 0x0207;

// BOF fields: the BIFF version and the kind of substream it opens.
inline constexpr std::uint16_t kVersionBiff8 = 0x0600;
inline constexpr std::uint16_t kVersionBiff5 = 0x0500;
inline constexpr std::uint16_t kGlobalsSubstream = 0x0005;
inline constexpr std::uint16_t kWorksheetSubstream = 0x0010;

struct Record {
  std::uint16_t type = 0;
  std::string_view data;
};

// Walks the records of a stream from an offset. Views point into the stream,
// which must outlive the walker.
class RecordWalker {
 public:
  RecordWalker(std::string_view stream, std::size_t at) : stream_(stream), at_(at) {}

  // The next record; nullopt at the end of the stream. A record whose header
  // or data runs past the stream: "damaged workbook: record past the end of
  // its stream".
  std::expected<std::optional<Record>, SpreadsheetError> next();

  // `first` followed by the data of the CONTINUE records right after the
  // record last returned, which are then skipped.
  std::vector<std::string_view> with_continues(std::string_view first);

 private:
  std::string_view stream_;
  std::size_t at_;
};

// A "damaged workbook: {what}" error.
SpreadsheetError damaged_workbook(std::string_view what);

// "damaged workbook: record past the end of its stream".
SpreadsheetError record_past_end();

inline std::expected<std::optional<Record>, SpreadsheetError> RecordWalker::next() {
  if (at_ >= stream_.size()) {
    return std::nullopt;
  }
  const std::size_t left = stream_.size() - at_;
  if (left < kRecordHeaderBytes) {
    return std::unexpected(record_past_end());
  }
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(stream_[at_ + i]); };
  const auto type = static_cast<std::uint16_t>(byte(0) | (byte(1) << 8));
  const std::size_t length = static_cast<std::size_t>(byte(2) | (byte(3) << 8));
  if (left - kRecordHeaderBytes < length) {
    return std::unexpected(record_past_end());
  }
  Record record{type, stream_.substr(at_ + kRecordHeaderBytes, length)};
  at_ += kRecordHeaderBytes + length;
  return record;
}

// Whether built-in number format `id` shows a date or time.
bool is_builtin_date_format(std::uint16_t id);

// Whether a number format code shows a date or time: it holds a day, month,
// year, hour or second part outside quoted, escaped or bracketed text (an
// elapsed-time bracket such as [h] counts).
bool is_date_format_code(std::string_view code);

}  // namespace corvane::import_export::spreadsheet::xls
