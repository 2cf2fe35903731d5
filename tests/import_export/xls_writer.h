// A small writer of XLS files for tests and benchmarks: BIFF8 (or BIFF5)
// records put together from the documented layouts, wrapped in a compound
// file. It shares no code with the reader, so a misreading of the format on
// one side shows up as a failed test rather than cancelling out.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace corvane::import_export::testing::xls_writer {

// ------------------------------------------------------------------ bytes

class Bytes {
 public:
  // Keeps the low eight bits and drops the rest, which lets u16 pass its value whole for the low
  // byte and shifted for the high one.
  Bytes& u8(unsigned v) {
    s_.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  // Low byte first: 0x0203 is written as 03 02. The wider writers build on this order.
  Bytes& u16(unsigned v) { return u8(v).u8(v >> 8); }
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& f64(double v) {
    // Takes the bit pattern of the double, so infinities and NaN are written unchanged; the low
    // half goes first.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
  }
  Bytes& raw(const std::string& bytes) {
    s_ += bytes;
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    s_.append(n, '\0');
    return *this;
  }
  const std::string& str() const { return s_; }
  std::size_t size() const { return s_.size(); }

 private:
  std::string s_;
};

// UTF-8 → UTF-16 code units (valid input assumed: these are test texts).
inline std::u16string utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    // The lead byte tells how many continuation bytes follow, and each of these adds six bits to
    // the code point.
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    int extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      extra = 2;
    } else {
      cp = b & 0x07;
      extra = 3;
    }
    for (int k = 1; k <= extra; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += 1 + extra;
    // Code points past 0xFFFF become a surrogate pair. For U+1F600 the remainder is 0xF600: its
    // upper ten bits give D83D, the lower ten DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

inline bool fits_one_byte(const std::u16string& units) {
  // A single unit of 0x100 or more makes the whole string wide: "ü" still fits one byte, "€" does
  // not. An empty string counts as fitting.
  return std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x100; });
}

// Characters of a BIFF8 string: flags byte then one or two bytes each.
inline void put_chars(Bytes& b, const std::u16string& units) {
  const bool wide = !fits_one_byte(units);
  b.u8(wide ? 1 : 0);
  for (char16_t u : units) {
    wide ? b.u16(u) : b.u8(u);
  }
}

// A BIFF8 string with a 16-bit count (8-bit with `short_count`).
inline std::string biff8_string(const std::string& utf8, bool short_count = false) {
  const std::u16string units = utf16(utf8);
  Bytes b;
  // The count is in UTF-16 units, not UTF-8 bytes or characters, so an emoji counts as two. The
  // short form holds up to 255 units, the other up to 65535.
  short_count ? b.u8(static_cast<unsigned>(units.size())) : b.u16(static_cast<unsigned>(units.size()));
  put_chars(b, units);
  return b.str();
}

// --------------------------------------------------------------- records

inline std::string record(unsigned type, const std::string& data) {
  // The length field has 16 bits while the data is written whole, so a caller must keep the data
  // within 65535 bytes or the next record header is looked for in the wrong place.
  return Bytes().u16(type).u16(static_cast<unsigned>(data.size())).raw(data).str();
}

constexpr unsigned kBof = 0x0809, kEof = 0x000A, kContinue = 0x003C, kSst = 0x00FC, kBoundSheet = 0x0085;
constexpr unsigned kCodePage = 0x0042, kFormat = 0x041E, kXf = 0x00E0, kFilePass = 0x002F;
constexpr unsigned kDimension = 0x0200;
constexpr unsigned kBiff8 = 0x0600, kBiff5 = 0x0500;
constexpr unsigned kGlobals = 0x0005, kWorksheet = 0x0010, kChart = 0x0020;

inline std::string bof(unsigned substream, unsigned version = kBiff8) {
  Bytes b;
  b.u16(version).u16(substream);
  // The body is 16 bytes long for BIFF8 and 8 for BIFF5; the two start alike.
  if (version == kBiff8) {
    b.u16(0x0DBB).u16(0x07CC).u32(0).u32(0x0006);
  } else {
    b.u16(0x0DBB).u16(0x07CC);
  }
  return record(kBof, b.str());
}
inline std::string eof() { return record(kEof, ""); }

// The chained calls return a reference to the temporary. The move lets the result take over its
// buffer instead of copying it.
inline Bytes cell_head(unsigned row, unsigned col, unsigned xf) { return std::move(Bytes().u16(row).u16(col).u16(xf)); }

inline std::string label_sst(unsigned row, unsigned col, unsigned xf, std::uint32_t index) {
  // The index is written as given, with no look at the shared strings, which lets a test point
  // past the table.
  return record(0x00FD, cell_head(row, col, xf).u32(index).str());
}
inline std::string number(unsigned row, unsigned col, unsigned xf, double v) {
  return record(0x0203, cell_head(row, col, xf).f64(v).str());
}
// RK encodings: a 30-bit integer, or a double whose low 32 bits are zero.
inline std::uint32_t rk_integer(std::int32_t v, bool times_100 = false) {
  // Bit 1 marks an integer and bit 0 a value stored times 100. 42 becomes 42 * 4 + 2 = 170. The
  // number must fit 30 signed bits, as the shift drops the top two.
  return (static_cast<std::uint32_t>(v) << 2) | 2u | (times_100 ? 1u : 0u);
}
inline std::uint32_t rk_double(double v, bool times_100 = false) {
  // Keeps the upper half of the double: 2.5 becomes 0x40040000. The value must have zeros in its
  // lower 34 bits, because the last two kept bits serve as flags and bit 1 must stay clear to mean
  // a double.
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(v) >> 32) | (times_100 ? 1u : 0u);
}
inline std::string rk(unsigned row, unsigned col, unsigned xf, std::uint32_t value) {
  return record(0x027E, cell_head(row, col, xf).u32(value).str());
}
// MULRK: consecutive columns from `first`, each {xf, rk}.
inline std::string mulrk(unsigned row, unsigned first, const std::vector<std::pair<unsigned, std::uint32_t>>& cells) {
  Bytes b;
  b.u16(row).u16(first);
  for (const auto& [xf, value] : cells) {
    b.u16(xf).u32(value);
  }
  // The record ends with its last column, so 255 cells from column 0 end with 254. The list must
  // not be empty, or the last column would come before the first.
  b.u16(first + static_cast<unsigned>(cells.size()) - 1);
  return record(0x00BD, b.str());
}
inline std::string boolean(unsigned row, unsigned col, bool v) {
  return record(0x0205, cell_head(row, col, 0).u8(v ? 1 : 0).u8(0).str());
}
inline std::string error(unsigned row, unsigned col, unsigned code) {
  // Shares its record type with boolean(): the second byte tells them apart, 0 for a boolean and 1
  // for an error code.
  return record(0x0205, cell_head(row, col, 0).u8(code).u8(1).str());
}
inline std::string blank(unsigned row, unsigned col, unsigned xf) { return record(0x0201, cell_head(row, col, xf).str()); }
inline std::string mulblank(unsigned row, unsigned first, unsigned last) {
  Bytes b;
  b.u16(row).u16(first);
  // The last column is included: columns 0 to 1 write two cells.
  for (unsigned c = first; c <= last; ++c) {
    b.u16(0);
  }
  b.u16(last);
  return record(0x00BE, b.str());
}
inline std::string label(unsigned row, unsigned col, const std::string& utf8) {
  return record(0x0204, cell_head(row, col, 0).raw(biff8_string(utf8)).str());
}
// BIFF5 LABEL: a 16-bit byte count and the bytes in the workbook's code page.
inline std::string label_biff5(unsigned row, unsigned col, const std::string& bytes) {
  return record(0x0204, cell_head(row, col, 0).u16(static_cast<unsigned>(bytes.size())).raw(bytes).str());
}
// FORMULA with a cached result: a number, or (`kind`, `value`) in the
// non-number form (0 string, 1 boolean, 2 error, 3 empty string).
inline Bytes formula_head(unsigned row, unsigned col, unsigned xf) { return cell_head(row, col, xf); }
inline std::string formula_tail(Bytes b) {
  // Options, chn, then a one-token formula (a reference to A1).
  b.u16(0).u32(0).u16(3).u8(0x44).u16(0).u16(0);
  return record(0x0006, b.str());
}
inline std::string formula_number(unsigned row, unsigned col, unsigned xf, double v) {
  // raw(), f64() and the like return a reference, so the move is needed to hand the buffer to the
  // by-value parameter without a copy.
  return formula_tail(std::move(formula_head(row, col, xf).f64(v)));
}
inline std::string formula_special(unsigned row, unsigned col, unsigned kind, unsigned value = 0) {
  // These eight bytes stand where the double would. Ending in 0xFFFF they would be a NaN if read
  // as a number, so the form cannot be mistaken for a finite result.
  return formula_tail(std::move(formula_head(row, col, 0).u8(kind).u8(0).u8(value).u8(0).u16(0).u16(0xFFFF)));
}
// Belongs directly after a formula whose kind is 0, as the formula record itself does not carry
// the text.
inline std::string string_result(const std::string& utf8) { return record(0x0207, biff8_string(utf8)); }
inline std::string dimension(std::uint32_t first_row, std::uint32_t last_row_plus_1, unsigned first_col,
                             unsigned last_col_plus_1) {
  // The end row and end column are one past the last used. Nothing compares them with the cells
  // written, so a test can claim a larger sheet than it has.
  return record(kDimension, Bytes().u32(first_row).u32(last_row_plus_1).u16(first_col).u16(last_col_plus_1).u16(0).str());
}

// ------------------------------------------------------------ workbooks

struct SharedString {
  std::string text;
  unsigned runs = 0;           // formatting runs written (and to be skipped)
  std::uint32_t extended = 0;  // extended bytes written (and to be skipped)
};

struct Sheet {
  std::string name;
  std::string records;  // cell records between the sheet's BOF and EOF
  unsigned type = 0;    // BoundSheet type: 0 worksheet, 2 chart
};

struct WorkbookSpec {
  // Selects the shorter BOF, strings as plain bytes and the stream name "Book", and leaves out the
  // shared string table.
  bool biff5 = false;
  std::vector<SharedString> shared_strings;
  std::uint32_t declared_unique = UINT32_MAX;  // SST's unique count; UINT32_MAX: the real one
  std::size_t record_limit = 8224;             // SST data per record before a CONTINUE
  std::vector<Sheet> sheets;
  std::string extra_globals;  // records placed right after the globals' BOF
  // Number formats of the XF records, by XF index: General, a date, a custom
  // time format, a fixed decimal.
  std::vector<unsigned> xf_formats = {0, 14, 164, 2};
  std::string custom_format = "h:mm:ss";
  unsigned code_page = 1200;
};

// XF indexes of the default WorkbookSpec.
constexpr unsigned kXfGeneral = 0, kXfDate = 1, kXfTime = 2, kXfDecimal = 3;

// The SST record and its CONTINUE records: no string header is split; a
// character array split at a record boundary gets a flags byte again.
inline std::string shared_string_records(const WorkbookSpec& spec) {
  // Each part becomes one record: the first the SST, the others CONTINUE records.
  std::vector<std::string> parts(1);
  const std::size_t limit = spec.record_limit;
  // The sizes are unsigned, so a part must not outgrow the limit or the difference wraps. The
  // limit must therefore hold the 8-byte head and a string header of up to 9 bytes.
  auto room = [&] { return limit - parts.back().size(); };
  auto byte = [&](unsigned v) {
    // Run and extended bytes may split anywhere, and a new part starts with the next byte itself,
    // without a flags byte.
    if (room() < 1) parts.emplace_back();
    parts.back().push_back(static_cast<char>(v & 0xFF));
  };
  const std::uint32_t unique = spec.declared_unique == UINT32_MAX ? static_cast<std::uint32_t>(spec.shared_strings.size())
                                                                  : spec.declared_unique;
  Bytes head;
  head.u32(static_cast<std::uint32_t>(spec.shared_strings.size())).u32(unique);
  parts.back() = head.str();
  for (const SharedString& s : spec.shared_strings) {
    const std::u16string units = utf16(s.text);
    const bool wide = !fits_one_byte(units);
    const unsigned flags = (wide ? 1u : 0u) | (s.runs ? 0x08u : 0u) | (s.extended ? 0x04u : 0u);
    Bytes h;
    h.u16(static_cast<unsigned>(units.size())).u8(flags);
    if (s.runs) h.u16(s.runs);
    if (s.extended) h.u32(s.extended);
    // Starts a new part unless the header and one character fit, so the first split inside a
    // string comes after at least one character.
    if (room() < h.size() + (wide ? 2 : 1)) parts.emplace_back();
    parts.back() += h.str();
    for (char16_t u : units) {
      // A wide unit is not cut between its two bytes. With the limit of 23, the sample's non-ASCII
      // text starts at byte 8 of its part: a 9-byte header leaves 6 bytes, so three units go there
      // and five into the next part.
      if (room() < (wide ? 2u : 1u)) {
        parts.emplace_back();
        // The reader takes the character width afresh after a join, so without this byte the first
        // character would be read as flags.
        parts.back().push_back(static_cast<char>(wide ? 1 : 0));
      }
      parts.back().push_back(static_cast<char>(u & 0xFF));
      if (wide) parts.back().push_back(static_cast<char>(u >> 8));
    }
    // A formatting run takes four bytes. Runs come before the extended bytes, in the order of
    // their counts in the header.
    for (unsigned r = 0; r < s.runs * 4; ++r) byte(r);
    for (std::uint32_t e = 0; e < s.extended; ++e) byte(0xEE);
  }
  std::string out = record(kSst, parts[0]);
  for (std::size_t i = 1; i < parts.size(); ++i) out += record(kContinue, parts[i]);
  return out;
}

inline std::string boundsheet(const WorkbookSpec& spec, const Sheet& sheet, std::uint32_t offset) {
  Bytes b;
  // The offset is the position of the sheet's BOF within the workbook stream. It has a fixed
  // width, so its value does not alter the record's size.
  b.u32(offset).u8(0).u8(sheet.type);
  if (spec.biff5) {
    b.u8(static_cast<unsigned>(sheet.name.size())).raw(sheet.name);
  } else {
    b.raw(biff8_string(sheet.name, true));
  }
  return record(kBoundSheet, b.str());
}

inline std::string globals(const WorkbookSpec& spec, const std::vector<std::uint32_t>& offsets) {
  const unsigned version = spec.biff5 ? kBiff5 : kBiff8;
  // Extra records come before all other globals, so a reader meets them before it knows the code
  // page, formats or sheets.
  std::string out = bof(kGlobals, version) + spec.extra_globals;
  out += record(kCodePage, Bytes().u16(spec.code_page).str());
  Bytes format;
  format.u16(164);
  if (spec.biff5) {
    format.u8(static_cast<unsigned>(spec.custom_format.size())).raw(spec.custom_format);
  } else {
    format.raw(biff8_string(spec.custom_format));
  }
  out += record(kFormat, format.str());
  for (unsigned f : spec.xf_formats) {
    // Only the format index is filled in; an XF record's place in the list is the index that cells
    // refer to.
    out += record(kXf, Bytes().u16(0).u16(f).zeros(16).str());
  }
  for (std::size_t i = 0; i < spec.sheets.size(); ++i) {
    // Needs one offset for each sheet, in the same order.
    out += boundsheet(spec, spec.sheets[i], offsets[i]);
  }
  if (!spec.biff5) out += shared_string_records(spec);
  return out + eof();
}

// The workbook stream: globals, then each sheet's substream.
inline std::string workbook_stream(const WorkbookSpec& spec) {
  const unsigned version = spec.biff5 ? kBiff5 : kBiff8;
  std::vector<std::string> sheets;
  for (const Sheet& s : spec.sheets) {
    sheets.push_back(bof(s.type == 2 ? kChart : kWorksheet, version) + s.records + eof());
  }
  std::vector<std::uint32_t> offsets(spec.sheets.size(), 0);
  // The globals hold the sheet offsets but also decide them by their length. They are built once
  // with zeros to measure them, then again with the real positions, and have the same size both
  // times.
  std::uint32_t at = static_cast<std::uint32_t>(globals(spec, offsets).size());
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    offsets[i] = at;
    at += static_cast<std::uint32_t>(sheets[i].size());
  }
  std::string out = globals(spec, offsets);
  for (const std::string& s : sheets) out += s;
  return out;
}

// --------------------------------------------------------- compound file

struct Stream {
  std::string name;
  std::string data;
};

struct CompoundOptions {
  unsigned sector_shift = 9;       // 9: 512-byte sectors, 12: 4096-byte sectors
  bool loop_first_chain = false;   // the first stream's second sector points back at its first
};

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD,
                        kDifatSector = 0xFFFFFFFC, kNone = 0xFFFFFFFF;

// A compound file holding `streams` in its root storage; streams under 4096
// bytes go to the mini stream.
inline std::string compound_file(const std::vector<Stream>& streams, const CompoundOptions& options = {}) {
  const std::size_t S = std::size_t{1} << options.sector_shift;
  // A FAT entry takes four bytes, so a 512-byte sector holds 128 of them.
  const std::size_t per_fat = S / 4;
  // Rounds up: 0 bytes need no sector, 512 need one and 513 need two.
  auto sectors_for = [&](std::size_t bytes) { return (bytes + S - 1) / S; };

  // The mini stream and its table.
  std::string mini;
  std::vector<std::uint32_t> mini_fat;
  // An empty stream keeps this mark as its start and takes up no sector.
  std::vector<std::uint32_t> starts(streams.size(), kEndOfChain);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const std::string& d = streams[i].data;
    if (d.size() >= 4096 || d.empty()) continue;
    const std::size_t first = mini.size() / 64;
    // Mini sectors are 64 bytes. A stream of 100 bytes takes two, whose entries are the number of
    // the second and then the end mark.
    const std::size_t count = (d.size() + 63) / 64;
    starts[i] = static_cast<std::uint32_t>(first);
    for (std::size_t k = 0; k < count; ++k) {
      mini_fat.push_back(k + 1 < count ? static_cast<std::uint32_t>(first + k + 1) : kEndOfChain);
    }
    // Replaces the end mark or next link of the second mini sector. A stream of one mini sector
    // has no second entry and stays as it is.
    if (i == 0 && options.loop_first_chain && count > 1) mini_fat[first + 1] = static_cast<std::uint32_t>(first);
    mini += d;
    // Fills the last mini sector, so that the next stream starts on a multiple of 64 and its first
    // sector number comes out right.
    mini.resize(mini.size() + (count * 64 - d.size()), '\0');
  }
  const std::size_t entries = streams.size() + 1;
  const std::size_t dir_sectors = sectors_for(entries * 128);
  const std::size_t minifat_sectors = sectors_for(mini_fat.size() * 4);
  const std::size_t mini_sectors = sectors_for(mini.size());
  std::size_t big_sectors = 0;
  for (const Stream& s : streams) {
    if (s.data.size() >= 4096) big_sectors += sectors_for(s.data.size());
  }
  const std::size_t content = dir_sectors + minifat_sectors + mini_sectors + big_sectors;
  std::size_t fat_count = 1, difat_count = 0;
  // The FAT also has entries for its own sectors and the DIFAT's, so the counts depend on each
  // other and are repeated until they settle. With 128 content sectors of 512 bytes, the first
  // round gives 2 and the next stays at 2.
  for (int round = 0; round < 8; ++round) {
    fat_count = (content + fat_count + difat_count + per_fat - 1) / per_fat;
    // The header lists 109 FAT sectors. A DIFAT sector lists per_fat - 1 more and keeps its last
    // entry as a link, so 110 FAT sectors need one DIFAT sector.
    difat_count = fat_count > 109 ? (fat_count - 109 + per_fat - 2) / (per_fat - 1) : 0;
  }
  // Sector order: FAT, DIFAT, directory, mini FAT, mini stream, big streams.
  std::vector<std::uint32_t> fat((fat_count) * per_fat, kFree);
  std::uint32_t next = 0;
  std::vector<std::uint32_t> fat_ids, difat_ids;
  for (std::size_t i = 0; i < fat_count; ++i) { fat_ids.push_back(next); fat[next++] = kFatSector; }
  for (std::size_t i = 0; i < difat_count; ++i) { difat_ids.push_back(next); fat[next++] = kDifatSector; }
  auto chain = [&](std::size_t count) {
    const std::uint32_t first = count ? next : kEndOfChain;
    // Takes the next free sectors in a row. Three from sector 5 give 5 to 6, 6 to 7 and 7 to the
    // end mark. The calls must come in the order in which the contents are written at the end.
    for (std::size_t k = 0; k < count; ++k, ++next) fat[next] = k + 1 < count ? next + 1 : kEndOfChain;
    return first;
  };
  const std::uint32_t dir_start = chain(dir_sectors);
  const std::uint32_t minifat_start = chain(minifat_sectors);
  const std::uint32_t mini_start = chain(mini_sectors);
  std::string body;
  auto pad = [&](std::string& s) { s.resize(sectors_for(s.size()) * S, '\0'); };
  std::vector<std::string> big;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].data.size() < 4096) continue;
    const std::size_t count = sectors_for(streams[i].data.size());
    starts[i] = chain(count);
    // The same loop as in the mini FAT, for a first stream that is too large for the mini stream.
    if (i == 0 && options.loop_first_chain && count > 1) fat[starts[i] + 1] = starts[i];
    big.push_back(streams[i].data);
    pad(big.back());
  }
  // Directory: the root, then the streams chained as right siblings.
  std::string dir;
  auto entry = [&](const std::string& name, unsigned type, std::uint32_t right, std::uint32_t child,
                   std::uint32_t start, std::uint64_t size) {
    Bytes e;
    const std::u16string units = utf16(name);
    for (char16_t u : units) e.u16(u);
    // The name field is 64 bytes, so a name may have at most 31 units beside its closing zero.
    // More than 32 would make this difference wrap.
    e.zeros(64 - units.size() * 2);
    // The stored length is in bytes and counts the closing zero: "Workbook" gives 18.
    e.u16(static_cast<unsigned>((units.size() + 1) * 2)).u8(type).u8(1);
    e.u32(kNone).u32(right).u32(child).zeros(16).u32(0).zeros(16);
    e.u32(start).u32(static_cast<std::uint32_t>(size)).u32(static_cast<std::uint32_t>(size >> 32));
    dir += e.str();
  };
  // The root entry holds the start and length of the mini stream. It must be written before mini
  // is padded to whole sectors, so that the length covers the mini sectors alone.
  entry("Root Entry", 5, kNone, streams.empty() ? kNone : 1, mini.empty() ? kEndOfChain : mini_start, mini.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // Stream i is entry i + 1, because the root is entry 0, so its right sibling is entry i + 2.
    entry(streams[i].name, 2, i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kNone, kNone, starts[i],
          streams[i].data.size());
  }
  // Fills the last directory sector with unused 128-byte entries of type 0, whose links are set to
  // kNone.
  while (dir.size() < dir_sectors * S) {
    Bytes e;
    e.zeros(64).u16(0).u8(0).u8(0).u32(kNone).u32(kNone).u32(kNone).zeros(16 + 4 + 16).u32(0).u32(0).u32(0);
    dir += e.str();
  }
  std::string minifat_bytes;
  {
    Bytes b;
    for (std::uint32_t v : mini_fat) b.u32(v);
    minifat_bytes = b.str();
    while (minifat_bytes.size() < minifat_sectors * S) minifat_bytes += Bytes().u32(kFree).str();
  }
  pad(mini);

  Bytes header;
  // The version number goes with the sector size, 4 for 4096-byte sectors and 3 for 512. The
  // directory sector count below is likewise given for the larger size only.
  header.u32(0xE011CFD0).u32(0xE11AB1A1).zeros(16).u16(0x3E).u16(options.sector_shift == 12 ? 4 : 3);
  header.u16(0xFFFE).u16(options.sector_shift).u16(6).zeros(6);
  header.u32(options.sector_shift == 12 ? static_cast<std::uint32_t>(dir_sectors) : 0);
  header.u32(static_cast<std::uint32_t>(fat_count)).u32(dir_start).u32(0).u32(4096);
  header.u32(minifat_sectors ? minifat_start : kEndOfChain).u32(static_cast<std::uint32_t>(minifat_sectors));
  header.u32(difat_count ? difat_ids[0] : kEndOfChain).u32(static_cast<std::uint32_t>(difat_count));
  for (std::size_t i = 0; i < 109; ++i) header.u32(i < fat_ids.size() ? fat_ids[i] : kFree);
  std::string out = header.str();
  // The header takes up a whole sector, so sector n starts at (n + 1) * S; with 4096-byte sectors
  // this adds 3584 zeros.
  out.resize(S, '\0');
  {
    Bytes b;
    // The table is a whole number of sectors long and needs no padding. It follows the header
    // directly because its sectors were numbered from 0.
    for (std::uint32_t v : fat) b.u32(v);
    out += b.str();
  }
  for (std::size_t d = 0; d < difat_count; ++d) {
    Bytes b;
    for (std::size_t k = 0; k < per_fat - 1; ++k) {
      // Goes on after the header's 109 entries. With 512-byte sectors the first DIFAT sector
      // starts at index 109 and the second at 236.
      const std::size_t index = 109 + d * (per_fat - 1) + k;
      b.u32(index < fat_ids.size() ? fat_ids[index] : kFree);
    }
    b.u32(d + 1 < difat_count ? difat_ids[d + 1] : kEndOfChain);
    out += b.str();
  }
  // Must match the order of the chain() calls, or the sector numbers already stored in the FAT,
  // directory and header would point at the wrong contents.
  out += dir + minifat_bytes + mini;
  for (const std::string& b : big) out += b;
  return out;
}

// A whole XLS file: the workbook stream as "Workbook" (BIFF8) or "Book" (BIFF5).
inline std::string xls_file(const WorkbookSpec& spec, const CompoundOptions& options = {}) {
  return compound_file({{spec.biff5 ? "Book" : "Workbook", workbook_stream(spec)}}, options);
}

}  // namespace corvane::import_export::testing::xls_writer
