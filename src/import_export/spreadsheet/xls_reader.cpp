/*
 * Reads an XLS workbook from the workbook stream of a compound file. Opening walks the
 * workbook-wide records once and gathers sheet positions, shared strings, date formats and, for
 * BIFF5, the text decoder; a requested sheet is then parsed from its own offset on each call.
 * SheetReader turns cell records into values and hands them to a RangeBuilder, consulting the
 * gathered tables for text and dates. The stream and the shared strings sit behind shared pointers
 * because cells view them directly, so a range can outlive its workbook. An error in a cell record
 * ends the read with that error, not with a partial range.
 */
#include "import_export/spreadsheet/xls_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/capped_read.h"
#include "import_export/spreadsheet/cell_values.h"
#include "import_export/spreadsheet/compound_file.h"
#include "import_export/spreadsheet/little_endian.h"
#include "import_export/spreadsheet/range_builder.h"
#include "import_export/spreadsheet/xls_records.h"
#include "import_export/spreadsheet/xls_text.h"

namespace corvane::import_export::spreadsheet {

namespace {

using namespace xls;

constexpr std::array<std::string_view, 2> kStreamNames = {"Workbook", "Book"};

// Row, column and XF index open every cell record.
constexpr std::size_t kCellHeaderBytes = 6;
// These sizes include the six header bytes and are minimums: a longer record is accepted and its
// extra bytes are ignored. NUMBER, for example, needs 6 + 8 = 14 bytes.
constexpr std::size_t kNumberBytes = kCellHeaderBytes + 8;
constexpr std::size_t kRkBytes = kCellHeaderBytes + 4;
constexpr std::size_t kLabelSstBytes = kCellHeaderBytes + 4;
constexpr std::size_t kBoolErrBytes = kCellHeaderBytes + 2;
constexpr std::size_t kFormulaResultBytes = kCellHeaderBytes + 8;
// MULRK: row, first column, then XF index and RK number per cell, last column.
constexpr std::size_t kMulRkHeadBytes = 4;
constexpr std::size_t kMulRkTailBytes = 2;
constexpr std::size_t kMulRkCellBytes = 6;
// A shared string's character count and flags.
constexpr std::size_t kSstEntryMinBytes = 3;
// A formula's cached result is not a number when its top two bytes are 0xFFFF;
// its first byte then says what it is.
constexpr std::size_t kResultMarkerAt = kCellHeaderBytes + 6;
// As the top bytes of a double these bits are a NaN, so no finite result can be mistaken for the
// marker.
constexpr std::uint16_t kResultNotNumber = 0xFFFF;
constexpr std::uint8_t kResultString = 0;
constexpr std::uint8_t kResultBoolean = 1;
constexpr std::uint8_t kResultError = 2;
constexpr std::uint8_t kResultEmptyString = 3;

// BoundSheet: stream offset of the sheet's BOF, visibility, sheet type, name.
constexpr std::size_t kBoundSheetTypeAt = 5;
constexpr std::size_t kBoundSheetNameAt = 6;
constexpr std::uint8_t kWorksheetType = 0;

constexpr std::size_t kXfFormatAt = 2;
// FORMAT records with a lower number are skipped, and XF records naming one are judged by
// is_builtin_date_format.
constexpr std::uint16_t kFirstCustomFormat = 164;
constexpr std::uint16_t kDefaultCodePage = 1252;

// The shared string table: views of the workbook stream where a text
// stands there as it is, of decoded copies for the rest.
struct SharedStrings {
  std::shared_ptr<const std::string> stream_owner;  // what the views see
  // Filled together with `strings`. The store's addresses do not change as it grows, so views
  // taken earlier stay valid.
  TextStore decoded;
  std::vector<std::string_view> strings;
};

struct SheetEntry {
  std::string name;
  // Where the sheet's BOF record starts in the workbook stream. It is taken from the file as it
  // stands and checked against the stream's size when the sheet is read.
  std::uint32_t offset = 0;
};

// What the workbook-wide records say.
struct Globals {
  bool biff8 = true;
  std::vector<SheetEntry> sheets;  // worksheets only
  // Shared so that a range can hold on to the table its cells view after the workbook is gone.
  std::shared_ptr<SharedStrings> shared_strings = std::make_shared<SharedStrings>();
  // Indexed by XF number, which is the position of the XF record among the XF records.
  std::vector<bool> xf_is_date;
  // Set whenever biff8 is false; SheetReader::record_string dereferences it on that ground.
  std::optional<CodePageDecoder> decoder;  // BIFF5 text
};

// A BIFF5 string: a length of `count_bytes` bytes, then bytes in the code page.
std::expected<std::string, SpreadsheetError> byte_string(std::string_view data, std::size_t at,
                                                         std::size_t count_bytes, const CodePageDecoder& decoder) {
  if (data.size() < at + count_bytes) {
    return std::unexpected(damaged_workbook("string cut short"));
  }
  const std::size_t length = count_bytes == 1 ? le_u8(data, at) : le_u16(data, at);
  // The check above guarantees that the subtraction cannot wrap below zero. With 10 bytes of data,
  // `at` 6 and a two-byte count, 2 bytes are left, so a declared length of 3 fails.
  if (data.size() - at - count_bytes < length) {
    return std::unexpected(damaged_workbook("string cut short"));
  }
  std::string out;
  decoder.append(data.substr(at + count_bytes, length), out);
  return out;
}

// A BIFF8 string at `at` of a record and its CONTINUE records.
std::expected<std::string, SpreadsheetError> unicode_string(RecordWalker& walker, std::string_view data,
                                                            std::size_t at, bool short_count) {
  // substr throws when `at` lies past the end, so that case is turned into an error first. An `at`
  // equal to the size passes, since the string may still be found in the CONTINUE records.
  if (data.size() < at) {
    return std::unexpected(damaged_workbook("string cut short"));
  }
  ContinuedData reader(walker.with_continues(data.substr(at)));
  std::string out;
  const bool read = short_count ? reader.short_unicode_string(out) : reader.unicode_string(out);
  if (!read) {
    return std::unexpected(damaged_workbook("string cut short"));
  }
  return out;
}

std::expected<void, SpreadsheetError> read_shared_strings(RecordWalker& walker, std::string_view data,
                                                          SharedStrings& table) {
  // The table usually spans many records, and a string may be split between two of them, so the
  // pieces are read through one ContinuedData rather than record by record.
  std::vector<std::string_view> parts = walker.with_continues(data);
  std::size_t bytes = 0;
  for (std::string_view part : parts) {
    bytes += part.size();
  }
  ContinuedData reader(std::move(parts));
  // Read to step over the field; the number of strings to read comes from `unique`.
  std::uint32_t total = 0;
  std::uint32_t unique = 0;
  if (!reader.u32(total) || !reader.u32(unique)) {
    return std::unexpected(damaged_workbook("shared string table cut short"));
  }
  // The declared count is only an upper bound: the table ends with its data,
  // and no entry takes fewer bytes than its character count and flags.
  table.strings.reserve(table.strings.size() + std::min<std::size_t>(unique, bytes / kSstEntryMinBytes));
  if (!reader.rich_strings(unique, table.strings, table.decoded)) {
    return std::unexpected(damaged_workbook("shared string table cut short"));
  }
  return {};
}

// The BOF opening a substream: the BIFF version and substream kind, checked.
std::expected<bool, SpreadsheetError> read_bof(const std::optional<Record>& record, std::uint16_t substream) {
  if (!record) {
    return std::unexpected(damaged_workbook("no BOF record"));
  }
  // These older versions have BOF record types of their own. Testing for them first reports an
  // unsupported file instead of a damaged one.
  if (record->type == kBofBiff2 || record->type == kBofBiff3 || record->type == kBofBiff4) {
    return std::unexpected(SpreadsheetError{kUnsupportedXlsText});
  }
  // Four bytes cover the two fields read below: the version at 0 and the substream kind at 2.
  if (record->type != kBof || record->data.size() < 4) {
    return std::unexpected(damaged_workbook("no BOF record"));
  }
  const std::uint16_t version = le_u16(record->data, 0);
  if (version != kVersionBiff8 && version != kVersionBiff5) {
    return std::unexpected(SpreadsheetError{kUnsupportedXlsText});
  }
  if (le_u16(record->data, 2) != substream) {
    return std::unexpected(damaged_workbook("unexpected substream"));
  }
  // True means BIFF8 and false BIFF5, the two versions that pass the check above.
  return version == kVersionBiff8;
}

// The workbook-wide records of `stream`, which `owner` keeps alive.
std::expected<Globals, SpreadsheetError> read_globals(std::string_view stream,
                                                      const std::shared_ptr<const std::string>& owner) {
  RecordWalker walker(stream, 0);
  auto first = walker.next();
  if (!first) {
    return std::unexpected(first.error());
  }
  auto biff8 = read_bof(*first, kGlobalsSubstream);
  if (!biff8) {
    return std::unexpected(biff8.error());
  }
  Globals globals;
  globals.biff8 = *biff8;
  globals.shared_strings->stream_owner = owner;
  std::uint16_t code_page = kDefaultCodePage;
  // BIFF5 names wait for the code page, which may come later.
  std::vector<std::pair<std::string_view, std::uint32_t>> byte_names;
  // Date formats and XF records are collected separately and matched after the loop, so an XF may
  // name a format whose record comes later.
  std::unordered_map<std::uint16_t, bool> custom_dates;
  std::vector<std::uint16_t> xf_formats;
  while (true) {
    auto record = walker.next();
    if (!record) {
      return std::unexpected(record.error());
    }
    // A stream that ends without an EOF record is accepted, and what was gathered so far is used.
    if (!*record || (*record)->type == kEof) {
      break;
    }
    const std::string_view data = (*record)->data;
    switch ((*record)->type) {
      case kFilePass:
        // Stops at once, since the contents of the records that follow are encrypted.
        return std::unexpected(SpreadsheetError{kEncryptedWorkbookText});
      case kCodePage:
        if (data.size() >= 2) {
          code_page = le_u16(data, 0);
        }
        break;
      case kBoundSheet: {
        if (data.size() < kBoundSheetNameAt) {
          return std::unexpected(damaged_workbook("sheet entry cut short"));
        }
        const std::uint32_t offset = le_u32(data, 0);
        const bool worksheet = le_u8(data, kBoundSheetTypeAt) == kWorksheetType;
        if (globals.biff8) {
          // The name is decoded before the sheet type is considered, so a damaged name fails the
          // workbook even on a chart sheet. The BIFF5 branch leaves out other sheet types without
          // looking at their names.
          auto name = unicode_string(walker, data, kBoundSheetNameAt, true);
          if (!name) {
            return std::unexpected(name.error());
          }
          if (worksheet) {
            globals.sheets.push_back(SheetEntry{std::move(*name), offset});
          }
        } else if (worksheet) {
          // The view starts at the length byte, which byte_string reads once the decoder is known.
          // It points into the stream, so it stays valid until then.
          byte_names.emplace_back(data.substr(kBoundSheetNameAt), offset);
        }
        break;
      }
      case kSst:
        if (globals.biff8) {
          if (auto read = read_shared_strings(walker, data, *globals.shared_strings); !read) {
            return std::unexpected(read.error());
          }
        }
        break;
      case kFormat: {
        if (data.size() < 2) {
          return std::unexpected(damaged_workbook("number format cut short"));
        }
        const std::uint16_t id = le_u16(data, 0);
        if (id < kFirstCustomFormat) {
          break;  // built-in formats are known by number, whatever their local name
        }
        std::string code;
        if (globals.biff8) {
          auto text = unicode_string(walker, data, 2, false);
          if (!text) {
            return std::unexpected(text.error());
          }
          code = std::move(*text);
        } else if (data.size() >= 3) {
          // The length is at byte 2 and the text starts at byte 3; substr stops at the record's
          // end if the length claims more. The bytes stay undecoded because the code page may not
          // be known yet.
          code = std::string(data.substr(3, le_u8(data, 2)));
        }
        // A later record with the same number replaces the earlier one.
        custom_dates[id] = is_date_format_code(code);
        break;
      }
      case kXf:
        if (data.size() < kXfFormatAt + 2) {
          return std::unexpected(damaged_workbook("cell format cut short"));
        }
        xf_formats.push_back(le_u16(data, kXfFormatAt));
        break;
      default:
        break;
    }
  }
  globals.xf_is_date.reserve(xf_formats.size());
  for (std::uint16_t id : xf_formats) {
    const auto custom = custom_dates.find(id);
    // A FORMAT record decides for its number, and a number without one falls back to the built-in
    // rule. An XF naming 170 takes the verdict on that format's code if the file defines 170,
    // while one naming 14 goes to is_builtin_date_format.
    globals.xf_is_date.push_back(custom != custom_dates.end() ? custom->second : is_builtin_date_format(id));
  }
  if (!globals.biff8) {
    auto decoder = CodePageDecoder::for_code_page(code_page);
    if (!decoder) {
      return std::unexpected(decoder.error());
    }
    // Names are decoded in record order, so the sheets keep the workbook's order.
    for (const auto& [raw, offset] : byte_names) {
      auto name = byte_string(raw, 0, 1, *decoder);
      if (!name) {
        return std::unexpected(name.error());
      }
      globals.sheets.push_back(SheetEntry{std::move(*name), offset});
    }
    globals.decoder = std::move(*decoder);
  }
  return globals;
}

// Reads one worksheet substream into a range.
class SheetReader {
 public:
  // The range takes a share in the string table, because LABELSST cells view its text without
  // copying it. `globals` is held by reference and must outlive the reader.
  SheetReader(std::string_view stream, const Globals& globals, const RangeLimits& limits)
      : stream_(stream), globals_(globals), builder_(limits) {
    builder_.share(globals_.shared_strings);
  }

  std::expected<Range, SpreadsheetError> read(std::uint32_t offset) {
    if (offset >= stream_.size()) {
      return std::unexpected(damaged_workbook("sheet outside the workbook stream"));
    }
    // No record holds cells closer together than MULRK does.
    builder_.reserve((stream_.size() - offset) / kMulRkCellBytes);
    RecordWalker walker(stream_, offset);
    auto first = walker.next();
    if (!first) {
      return std::unexpected(first.error());
    }
    if (auto bof = read_bof(*first, kWorksheetSubstream); !bof) {
      return std::unexpected(bof.error());
    }
    // Charts and other objects nest substreams of their own inside a sheet.
    std::size_t depth = 1;
    // A chart inside the sheet raises the depth to 2 at its BOF and its EOF brings it back to 1;
    // cell records in between are skipped, so they cannot overwrite the sheet's own. The sheet's
    // EOF takes the depth to 0 and ends the loop. A stream that stops earlier ends it too, keeping
    // the cells read.
    while (depth > 0) {
      auto record = walker.next();
      if (!record) {
        return std::unexpected(record.error());
      }
      if (!*record) {
        break;
      }
      if ((*record)->type == kBof) {
        ++depth;
      } else if ((*record)->type == kEof) {
        --depth;
      } else if (depth == 1) {
        if (!cell_record(walker, **record)) {
          return std::unexpected(std::move(*error_));
        }
      }
    }
    // finish consumes the builder, so a SheetReader serves for one read.
    return std::move(builder_).finish();
  }

 private:
  // Each step below answers false after leaving its error in error_.
  bool fail(SpreadsheetError error) {
    error_ = std::move(error);
    return false;
  }

  // An XF index beyond the table counts as not a date instead of failing the sheet.
  [[gnu::always_inline]] bool is_date(std::uint16_t xf) const { return xf < globals_.xf_is_date.size() && globals_.xf_is_date[xf]; }

  // The per-cell steps are inlined into the record loop.
  [[gnu::always_inline]] bool put(std::uint16_t row, std::uint16_t column, CellValue value) {
    // append is tried first, and a false answer means that the cell was not taken, not that it is
    // wrong. place then offers it to add, which can report a real error.
    return builder_.append(row, column, value) || place(row, column, value);
  }

  // The cells append leaves to add; kept out of line so that put stays
  // small enough to inline in the per-cell path.
  [[gnu::noinline]] bool place(std::uint16_t row, std::uint16_t column, CellValue value) {
    if (auto added = builder_.add(row, column, value); !added) {
      return fail(std::move(added.error()));
    }
    return true;
  }

  [[gnu::always_inline]] bool put_number(std::uint16_t row, std::uint16_t column, std::uint16_t xf, double value) {
    // Checked before the date test, so neither a number nor a date serial can hold an infinity or
    // NaN. One such value fails the whole sheet.
    if (!std::isfinite(value)) {
      return fail(SpreadsheetError{kNotFiniteText});
    }
    if (is_date(xf)) {
      return put(row, column, CellValue::date(DateSerial{value}));
    }
    return put(row, column, CellValue::number(value));
  }

  // An RK number that decodes to an integer stays one unless its XF is a date, because DateSerial
  // holds a double. 45000 becomes the serial 45000.0 under a date format and the integer 45000
  // under any other. Fractions go through put_number, which makes the same choice for doubles.
  [[gnu::always_inline]] bool put_rk(std::uint16_t row, std::uint16_t column, std::uint16_t xf, std::uint32_t rk) {
    const CellValue value = rk_number(rk);
    if (value.kind() == CellValue::Kind::Integer) {
      if (is_date(xf)) {
        return put(row, column, CellValue::date(DateSerial{static_cast<double>(value.as_integer())}));
      }
      return put(row, column, value);
    }
    return put_number(row, column, xf, value.as_number());
  }

  bool put_error(std::uint16_t row, std::uint16_t column, std::uint8_t code) {
    const std::optional<CellError> error = cell_error_of_code(code);
    if (!error) {
      return fail(damaged_workbook("unknown error value"));
    }
    return put(row, column, CellValue::error(*error));
  }

  bool put_text(std::uint16_t row, std::uint16_t column, std::expected<std::string, SpreadsheetError> text) {
    if (!text) {
      return fail(text.error());
    }
    // `text` dies when this method returns, so its characters are copied into the builder's store
    // before the cell views them.
    return put(row, column, CellValue::text(builder_.keep_text(*text)));
  }

  // A string as the workbook's version writes it in LABEL and STRING records.
  std::expected<std::string, SpreadsheetError> record_string(RecordWalker& walker, std::string_view data,
                                                             std::size_t at) {
    if (globals_.biff8) {
      return unicode_string(walker, data, at, false);
    }
    // The length takes two bytes here, against one in a BIFF5 sheet name.
    return byte_string(data, at, 2, *globals_.decoder);
  }

  // The result fills bytes 6 to 13 of the record and the marker bytes 12 and 13. Without the
  // marker the eight bytes are a double. With it, byte 6 tells the kind and byte 8 holds the
  // boolean or error code.
  bool formula(std::uint16_t row, std::uint16_t column, std::uint16_t xf, std::string_view data) {
    if (data.size() < kFormulaResultBytes) {
      return fail(damaged_workbook("formula cut short"));
    }
    if (le_u16(data, kResultMarkerAt) != kResultNotNumber) {
      return put_number(row, column, xf, le_f64(data, kCellHeaderBytes));
    }
    switch (le_u8(data, kCellHeaderBytes)) {
      case kResultString:
        // The text is not in this record, so just the position is remembered. If another cell
        // record comes before a STRING record, the position is dropped and the formula leaves no
        // cell.
        pending_string_ = std::make_pair(row, column);
        return true;
      case kResultBoolean:
        return put(row, column, CellValue::boolean(le_u8(data, kCellHeaderBytes + 2) != 0));
      case kResultError:
        return put_error(row, column, le_u8(data, kCellHeaderBytes + 2));
      case kResultEmptyString:
        // Stores a text cell of length zero, which is distinct from an empty cell and counts as
        // used.
        return put(row, column, CellValue::text({}));
      default:
        return fail(damaged_workbook("unknown formula result"));
    }
  }

  // Answers true for records that hold no cell, so the loop passes over them, and false only with
  // error_ set.
  bool cell_record(RecordWalker& walker, const Record& record) {
    const std::string_view data = record.data;
    // Handled before the header is read, because a STRING record starts with its text and has no
    // row or column. Its position comes from the formula before it, and without one the record is
    // ignored.
    if (record.type == kString) {
      if (!pending_string_) {
        return true;
      }
      const auto [row, column] = *pending_string_;
      pending_string_.reset();
      return put_text(row, column, record_string(walker, data, 0));
    }
    switch (record.type) {
      case kLabelSst: case kLabel: case kRichLabel: case kNumber:
      case kRk: case kMulRk: case kBoolErr: case kFormula:
        break;
      default:
        // Leaves pending_string_ as it is, so a record of another type between a formula and its
        // STRING record does not lose the result.
        return true;
    }
    // A formula's string result comes in the STRING record right after it.
    pending_string_.reset();
    if (data.size() < kCellHeaderBytes) {
      return fail(damaged_workbook("cell record cut short"));
    }
    const std::uint16_t row = le_u16(data, 0);
    const std::uint16_t column = le_u16(data, 2);
    // In a MULRK record these bytes are the XF of its first cell; multiple_rk reads the XF indexes
    // itself and does not use this one.
    const std::uint16_t xf = le_u16(data, 4);
    switch (record.type) {
      case kLabelSst: {
        if (data.size() < kLabelSstBytes) {
          return fail(damaged_workbook("cell record cut short"));
        }
        const std::uint32_t index = le_u32(data, kCellHeaderBytes);
        if (index >= globals_.shared_strings->strings.size()) {
          return fail(damaged_workbook("shared string index out of range"));
        }
        return put(row, column, CellValue::text(globals_.shared_strings->strings[index]));
      }
      case kLabel:
      case kRichLabel:
        return put_text(row, column, record_string(walker, data, kCellHeaderBytes));
      case kNumber:
        if (data.size() < kNumberBytes) {
          return fail(damaged_workbook("cell record cut short"));
        }
        return put_number(row, column, xf, le_f64(data, kCellHeaderBytes));
      case kRk:
        if (data.size() < kRkBytes) {
          return fail(damaged_workbook("cell record cut short"));
        }
        return put_rk(row, column, xf, le_u32(data, kCellHeaderBytes));
      case kMulRk:
        return multiple_rk(data);
      case kBoolErr:
        if (data.size() < kBoolErrBytes) {
          return fail(damaged_workbook("cell record cut short"));
        }
        // Byte 7 tells what byte 6 holds: an error code when it is not zero, a boolean otherwise.
        if (le_u8(data, kCellHeaderBytes + 1) != 0) {
          return put_error(row, column, le_u8(data, kCellHeaderBytes));
        }
        return put(row, column, CellValue::boolean(le_u8(data, kCellHeaderBytes) != 0));
      default:
        return formula(row, column, xf, data);
    }
  }

  bool multiple_rk(std::string_view data) {
    if (data.size() < kMulRkHeadBytes + kMulRkTailBytes) {
      return fail(damaged_workbook("cell record cut short"));
    }
    const std::uint16_t row = le_u16(data, 0);
    const std::uint16_t first = le_u16(data, 2);
    // The count comes from the record's size, and the last-column field is not consulted. A
    // 24-byte record gives (24 - 4 - 2) / 6 = 3 cells, at offsets 4, 10 and 16. A 6-byte record
    // gives none and is accepted.
    const std::size_t count = (data.size() - kMulRkHeadBytes - kMulRkTailBytes) / kMulRkCellBytes;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = kMulRkHeadBytes + i * kMulRkCellBytes;
      // Added in 32 bits so that running past the last column shows: 65535 + 1 gives 65536 and
      // fails below, where 16 bits would wrap to column 0.
      const std::uint32_t column = first + static_cast<std::uint32_t>(i);
      if (column > UINT16_MAX) {
        return fail(damaged_workbook("cell position out of range"));
      }
      if (!put_rk(row, static_cast<std::uint16_t>(column), le_u16(data, at), le_u32(data, at + 2))) {
        return false;
      }
    }
    return true;
  }

  std::string_view stream_;
  const Globals& globals_;
  RangeBuilder builder_;
  // Row and column of a formula whose text is still to come.
  std::optional<std::pair<std::uint16_t, std::uint16_t>> pending_string_;
  // Set by fail just before a step answers false; read moves it out to the caller.
  std::optional<SpreadsheetError> error_;
};

// An opened workbook: the workbook-wide tables are parsed before it is built, and cells are parsed
// anew on each worksheet_range call, with nothing cached between calls.
class XlsWorkbook : public Workbook {
 public:
  XlsWorkbook(std::shared_ptr<const std::string> stream, Globals globals)
      : stream_(std::move(stream)), globals_(std::move(globals)) {}

  std::vector<std::string> sheet_names() override {
    std::vector<std::string> names;
    names.reserve(globals_.sheets.size());
    for (const SheetEntry& sheet : globals_.sheets) {
      names.push_back(sheet.name);
    }
    return names;
  }

  std::expected<Range, SpreadsheetError> worksheet_range(std::string_view name, const RangeLimits& limits) override {
    for (const SheetEntry& sheet : globals_.sheets) {
      // Names are compared byte for byte, so case matters, and the first of two sheets with the
      // same name is the one read.
      if (sheet.name == name) {
        return SheetReader(*stream_, globals_, limits).read(sheet.offset);
      }
    }
    return std::unexpected(SpreadsheetError{"sheet not found: " + std::string(name)});
  }

 private:
  // Shared with the ranges viewing its text.
  std::shared_ptr<const std::string> stream_;
  Globals globals_;
};

}  // namespace

// The stream is moved into its shared string before read_globals runs, because the shared strings
// may view it. Moving the shared pointer into the workbook afterwards leaves the characters where
// they are. `file` is needed only during the call, as the workbook keeps its own stream.
OpenResult open_xls_bytes(std::string_view file) {
  auto stream = read_root_stream(file, kStreamNames);
  if (!stream) {
    return std::unexpected(stream.error());
  }
  auto shared = std::make_shared<const std::string>(std::move(*stream));
  auto globals = read_globals(*shared, shared);
  if (!globals) {
    return std::unexpected(globals.error());
  }
  return std::make_unique<XlsWorkbook>(std::move(shared), std::move(*globals));
}

// Reads the file into memory up to kMaxXlsFileBytes and leaves the parsing to open_xls_bytes. Size
// and file-type failures get fixed texts, while an input error passes on the text it came with.
OpenResult open_xls(const std::filesystem::path& path) {
  auto file = common::read_capped_file(path, kMaxXlsFileBytes);
  if (!file) {
    switch (file.error().kind) {
      case common::CappedReadError::Kind::TooLarge:
        return std::unexpected(SpreadsheetError{kXlsTooLargeText});
      case common::CappedReadError::Kind::NotRegular:
        return std::unexpected(SpreadsheetError{"not a regular file"});
      case common::CappedReadError::Kind::Io:
        break;
    }
    return std::unexpected(SpreadsheetError{std::move(file.error().text)});
  }
  return open_xls_bytes(*file);
}

}  // namespace corvane::import_export::spreadsheet
