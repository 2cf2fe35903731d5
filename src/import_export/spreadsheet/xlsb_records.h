// The record stream of an XLSB part: each record a type and a length, both
// written 7 bits a byte, then its payload. Records are split out of an
// archive entry as it inflates; payloads of types nobody wants are skipped
// unread, wanted ones are held whole (up to a bound), and a record running
// past the end of its part is an error.
#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "import_export/spreadsheet/spreadsheet_reader.h"
#include "import_export/spreadsheet/zip_archive.h"

namespace corvane::import_export::spreadsheet {

inline constexpr const char* kRecordPastEndText = "record past the end of its stream";
inline constexpr const char* kRecordTooLongText = "record too long";

// Receives a wanted record; answering an error stops the reading with it.
using RecordHandler = std::function<std::expected<void, SpreadsheetError>(std::uint32_t type, std::string_view payload)>;

// Reads the records of archive entry `part`, handing those whose type
// `wanted` accepts to `handler`. Errors: the archive's, the handler's,
// "record past the end of its stream", "record too long" (a wanted record
// over 1 MiB), "invalid record header".
std::expected<void, SpreadsheetError> read_records(ZipArchive& archive, std::string_view part,
                                                   const std::function<bool(std::uint32_t type)>& wanted,
                                                   const RecordHandler& handler);

// Little-endian fields of a payload, read in order; reading past the end
// marks the reader as failed and yields zeros.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view payload) : rest_(payload) {}
  std::uint8_t u8() {
    const std::string_view bytes = take(1);
    return bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]);
  }
  std::uint32_t u32() {
    std::uint32_t value = 0;
    const std::string_view bytes = take(sizeof value);
    for (std::size_t i = bytes.size(); i-- > 0;) {
      value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    }
    return value;
  }
  double f64() {
    std::uint64_t bits = 0;
    const std::string_view bytes = take(sizeof bits);
    for (std::size_t i = bytes.size(); i-- > 0;) {
      bits = (bits << 8) | static_cast<std::uint8_t>(bytes[i]);
    }
    return std::bit_cast<double>(bits);
  }
  // An XLWideString: a 32-bit count of UTF-16 units, then the units, as UTF-8.
  std::string wide_string();
  // The same, appended to `out` (nothing appended when it is cut short).
  void append_wide_string(std::string& out);
  void skip(std::size_t bytes) { take(bytes); }
  bool ok() const { return ok_; }

 private:
  std::string_view take(std::size_t bytes) {
    if (!ok_ || bytes > rest_.size()) {
      ok_ = false;
      return {};
    }
    const std::string_view out = rest_.substr(0, bytes);
    rest_.remove_prefix(bytes);
    return out;
  }

  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace corvane::import_export::spreadsheet
