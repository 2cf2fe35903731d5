// The text of XLS records: BIFF8 strings (one byte per character when
// compressed, else UTF-16LE), which may run on into CONTINUE records, and the
// byte strings of BIFF5 workbooks in the workbook's code page.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

// Converts bytes of one legacy code page to UTF-8 through iconv. Bytes the
// code page does not define become U+FFFD. Movable, not copyable; one thread
// at a time.
class CodePageDecoder {
 public:
  // The decoder for a CODEPAGE record's value (1252, 932, 10000, …).
  // Error: "unsupported code page {n}" when iconv does not know it.
  static std::expected<CodePageDecoder, SpreadsheetError> for_code_page(std::uint16_t code_page);

  // Appends `bytes` converted to UTF-8 to `out`.
  void append(std::string_view bytes, std::string& out) const;

 private:
  struct Close {
    void operator()(void* handle) const;
  };
  explicit CodePageDecoder(iconv_t handle) : handle_(handle) {}
  std::unique_ptr<void, Close> handle_;
};

// A record's data followed by the data of its CONTINUE records, read as one
// sequence. Plain reads run across the joins; a BIFF8 character array that
// reaches a join finds a fresh flags byte there, which says whether the rest
// is compressed. Every read answers false, reading nothing further, when the
// data ends first. The parts are views: they must outlive the reader.
class ContinuedData {
 public:
  explicit ContinuedData(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

  bool u8(std::uint8_t& value);
  bool u16(std::uint16_t& value);
  bool u32(std::uint32_t& value);
  bool skip(std::uint64_t count);
  // Whether every part has been read.
  bool at_end() { return !settle(); }

  // A BIFF8 string with a 16-bit character count (XLUnicodeString), as UTF-8
  // appended to `out`.
  bool unicode_string(std::string& out);
  // A BIFF8 string with an 8-bit character count (ShortXLUnicodeString).
  bool short_unicode_string(std::string& out);
  // A shared-string-table entry: a BIFF8 string with optional formatting
  // runs and extended data, both skipped.
  bool rich_string(std::string& out);
  // Up to `count` entries, fewer when the data ends first, each added to
  // `strings`: a view of the data itself where its characters stand there
  // as UTF-8 already (one byte each, all ASCII, within one part), else a
  // view of a decoded copy kept in `decoded`. False when an entry is cut
  // short.
  bool rich_strings(std::uint32_t count, std::vector<std::string_view>& strings, TextStore& decoded);

 private:
  bool string_body(std::uint32_t count, std::uint8_t flags, std::string& out);
  // An entry of one-byte characters lying whole in the current part, as
  // `chars`, with the bytes of formatting runs and extended data after it,
  // still to skip; false, reading nothing, for any other.
  bool plain_rich_string(std::string_view& chars, std::uint64_t& trailing);
  // Moves to the next part when the current one is used up; false at the end.
  bool settle();

  std::vector<std::string_view> parts_;
  std::size_t part_ = 0;
  std::size_t at_ = 0;
  std::string units_;  // UTF-16LE bytes of wide characters not yet decoded
};

}  // namespace corvane::import_export::spreadsheet
