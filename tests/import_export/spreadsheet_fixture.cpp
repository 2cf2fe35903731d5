/*
 * Assembles spreadsheet packages as byte strings: small helpers make XML text or binary records,
 * the builder for each format adds the relationship parts that lead from the package root to a
 * sheet, and write_archive turns the list of parts into ZIP bytes through a temporary file. Parts
 * find each other by relationship id and path, so ids written into a workbook have to agree with
 * those from workbook_rels. The three sample builders send one common table through these layers.
 * An entry too large to hold is produced by a callback while libzip compresses it, from state that
 * must stay alive until the archive is closed.
 */
#include "import_export/spreadsheet_fixture.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::import_export::testing {

namespace {

// The filler entry of xlsx_with_generated_sheet, made as libzip reads it.
struct GeneratedEntry {
  std::string prefix, suffix;
  std::uint64_t filler = 0;
  // Position in the virtual stream of prefix, filler and suffix. It carries over between read
  // calls, since libzip fetches the entry in pieces.
  std::uint64_t at = 0;

  std::uint64_t size() const { return prefix.size() + filler + suffix.size(); }
  // Copies up to `want` bytes from the current position and returns fewer only when the stream
  // ends, so a result of 0 means end of data. With a 3-byte prefix and 5 bytes of filler, a first
  // read of 6 gives the prefix and 3 spaces; the next starts with the other 2 spaces and goes on
  // into the suffix.
  std::size_t read(char* out, std::size_t want) {
    std::size_t done = 0;
    while (done < want && at < size()) {
      if (at < prefix.size()) {
        out[done++] = prefix[at++];
      } else if (at < prefix.size() + filler) {
        // Bounded by the room left in the buffer and by the filler left, so a run of spaces
        // neither overflows `out` nor eats into the suffix. The minimum is taken in 64 bits
        // because the filler count is 64-bit.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want - done, prefix.size() + filler - at));
        std::fill_n(out + done, n, ' ');
        done += n;
        at += n;
      } else {
        // With a 3-byte prefix and 5 bytes of filler, position 8 maps to suffix[0].
        out[done++] = suffix[at++ - prefix.size() - filler];
      }
    }
    return done;
  }
};

// The libzip source callback. `state` is the GeneratedEntry handed to zip_source_function, and
// what `data` points at depends on the command: a buffer to fill for a read, a zip_stat_t for a
// stat. Unlisted commands answer -1.
zip_int64_t generate(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* entry = static_cast<GeneratedEntry*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Rewinding here makes each opening deliver the entry from its first byte.
      entry->at = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return static_cast<zip_int64_t>(entry->read(static_cast<char*>(data), static_cast<std::size_t>(length)));
    case ZIP_SOURCE_CLOSE:
    // Nothing to release: the entry belongs to the caller of write_archive.
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      // The init clears `valid`, so the size flag has to be set after it. Only the size is
      // declared known.
      zip_stat_init(st);
      st->size = entry->size();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return 2 * sizeof(int);
    case ZIP_SOURCE_SUPPORTS:
      // The list ends at -1. Seeking is not offered, so libzip has to read the entry front to
      // back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

// Writes `entries` (and the generated one, when given) and answers the bytes.
std::string write_archive(const ZipEntries& entries, GeneratedEntry* generated, const std::string& generated_name) {
  // mkstemp writes the chosen name over the X's, so this has to be a writable array rather than a
  // pointer to a literal.
  char name[] = "/tmp/corvane-zip-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    throw std::runtime_error("mkstemp");
  }
  // Only the unique name is needed from here on; libzip opens the path itself.
  close(fd);
  int code = 0;
  // ZIP_TRUNCATE discards what the existing file holds, so the archive starts with no entries.
  zip_t* archive = zip_open(name, ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    throw std::runtime_error("zip_open");
  }
  for (const auto& [entry, bytes] : entries) {
    // The final 0 tells libzip not to free the buffer. It keeps a pointer to the bytes instead of
    // copying them, so `entries` must stay unchanged until zip_close returns.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry == "mimetype" ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (generated != nullptr) {
    zip_source_t* source = zip_source_function(archive, generate, generated);
    const zip_int64_t index = zip_file_add(archive, generated_name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // Level 1 is the fastest deflate setting; a long run of spaces shrinks well even there, and
    // the filler can be over a gigabyte.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  // Compression happens here, not when entries are added: this call reads the buffers and runs the
  // generate callback, so a failing source shows up here too.
  if (zip_close(archive) != 0) {
    throw std::runtime_error("zip_close");
  }
  std::ifstream in(name, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  std::filesystem::remove(name);
  return out.str();
}

}  // namespace

// Without a generated entry the name argument goes unused.
std::string zip_bytes(const ZipEntries& entries) { return write_archive(entries, nullptr, ""); }

namespace {

const std::string kXmlHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
// The first namespace is the one of the <Relationships> element itself; the second is the base of
// each relationship's Type and the r: prefix inside workbooks.
const std::string kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kOfficeRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The root relationships, which tell a reader where the workbook is. The path has no leading slash
// and resolves from the package root.
std::string package_rels(const std::string& workbook_part) {
  return kXmlHead + R"(<Relationships xmlns=")" + kRelNs + R"("><Relationship Id="rId1" Type=")" + kOfficeRel +
         R"(/officeDocument" Target=")" + workbook_part + R"("/></Relationships>)";
}

// Workbook relationships: sheets rId1.., then shared strings, and a chart
// sheet that is not a worksheet.
std::string workbook_rels(std::size_t sheets, const std::string& extension, bool shared) {
  std::string out = kXmlHead + R"(<Relationships xmlns=")" + kRelNs + R"(">)";
  // Ids and part names both count from 1: with two sheets and "xml", rId2 leads to
  // worksheets/sheet2.xml, relative to the workbook's own folder.
  for (std::size_t i = 1; i <= sheets; ++i) {
    out += R"(<Relationship Id="rId)" + std::to_string(i) + R"(" Type=")" + kOfficeRel +
           R"(/worksheet" Target="worksheets/sheet)" + std::to_string(i) + "." + extension + R"("/>)";
  }
  // This target is absolute, with a leading slash, while the sheet targets are relative, so both
  // ways of writing a path occur in one part.
  if (shared) {
    out += R"(<Relationship Id="rIdS" Type=")" + kOfficeRel + R"(/sharedStrings" Target="/xl/sharedStrings.)" +
           extension + R"("/>)";
  }
  // Written for each workbook although no chart sheet part is packaged. Where the workbook lists
  // rIdC first, a reader has to check the relationship type to reach a real worksheet.
  out += R"(<Relationship Id="rIdC" Type=")" + kOfficeRel + R"(/chartsheet" Target="chartsheets/sheet1.)" +
         extension + R"("/>)";
  return out + "</Relationships>";
}

}  // namespace

// The dimension is fixed text that fits the sixteen-row sample; it is not worked out from `rows`.
std::string xlsx_sheet(const std::string& rows) {
  return kXmlHead +
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:B16"/><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

// Sheet names and XML are pasted in without escaping, so callers pass text that is already valid
// XML.
std::string xlsx_bytes(const std::vector<std::pair<std::string, std::string>>& sheets,
                       const std::string& shared_strings_items) {
  std::string workbook = kXmlHead +
                         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
                         kOfficeRel + R"("><sheets><sheet name="Chart" sheetId="9" r:id="rIdC"/>)";
  ZipEntries entries = {{"[Content_Types].xml", kXmlHead + "<Types/>"}, {"_rels/.rels", package_rels("xl/workbook.xml")}};
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // The zero-based index becomes a one-based id: the second sheet, i = 1, gets rId2 and the part
    // sheet2.xml, as workbook_rels numbers them.
    workbook += R"(<sheet name=")" + sheets[i].first + R"(" sheetId="1" r:id="rId)" + std::to_string(i + 1) + R"("/>)";
    entries.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].second);
  }
  workbook += "</sheets></workbook>";
  entries.emplace_back("xl/workbook.xml", workbook);
  // The shared strings relationship and the part below hang on the same test, so one is not
  // written without the other.
  entries.emplace_back("xl/_rels/workbook.xml.rels", workbook_rels(sheets.size(), "xml", !shared_strings_items.empty()));
  if (!shared_strings_items.empty()) {
    entries.emplace_back("xl/sharedStrings.xml",
                         kXmlHead + R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                             shared_strings_items + "</sst>");
  }
  return zip_bytes(entries);
}

// Declares the office, table, text and calcext prefixes that `tables` may use; another prefix
// would have to be declared by the caller's own markup.
std::string ods_content(const std::string& tables) {
  return kXmlHead +
         R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
         R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
         R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
         R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0">)"
         R"(<office:body><office:spreadsheet>)" +
         tables + "</office:spreadsheet></office:body></office:document-content>";
}

std::string ods_bytes(const std::string& tables) {
  return zip_bytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                    {"content.xml", ods_content(tables)},
                    {"META-INF/manifest.xml", kXmlHead + "<manifest/>"}});
}

// Least significant byte first, built with shifts so the host's byte order has no effect:
// 0x01020304 becomes 04 03 02 01.
std::string le32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return out;
}

// The low half goes first, which makes all eight bytes little-endian: 1.0 is six zero bytes, then
// F0 3F.
std::string le64_double(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return le32(static_cast<std::uint32_t>(bits)) + le32(static_cast<std::uint32_t>(bits >> 32));
}

// The count is of units, not characters, so a surrogate pair counts as two. "S" becomes 01 00 00
// 00 53 00.
std::string wide(const std::u16string& text) {
  std::string out = le32(static_cast<std::uint32_t>(text.size()));
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

std::string xlsb_record(std::uint32_t type, const std::string& payload) {
  std::string out;
  const auto seven_bits = [&](std::uint32_t value) {
    // Seven bits go out at a time, lowest first, with the high bit set while more follow: type 156
    // becomes 9C 01. The test comes after the body so that 0, a valid type and length, still
    // writes one byte.
    do {
      std::uint8_t byte = value & 0x7F;
      value >>= 7;
      if (value != 0) {
        byte |= 0x80;
      }
      out += static_cast<char>(byte);
    } while (value != 0);
  };
  seven_bits(type);
  seven_bits(static_cast<std::uint32_t>(payload.size()));
  return out + payload;
}

// The style is fixed at 0, so only the record type tells what kind of value the cell holds.
std::string xlsb_cell(std::uint32_t type, std::uint32_t column, const std::string& value) {
  return xlsb_record(type, le32(column) + le32(0) + value);
}

std::string xlsb_bytes(const std::string& sheet_records, const std::vector<std::u16string>& shared_strings,
                       const std::string& sheet_name) {
  constexpr std::uint32_t kBeginBook = 131, kEndBook = 132, kBundleSheet = 156, kBeginSheet = 129,
                          kEndSheet = 130, kBeginSheetData = 145, kEndSheetData = 146, kBeginSst = 159,
                          kEndSst = 160, kSstItem = 19, kBeginBundleShs = 143, kEndBundleShs = 144;
  // The relationship id comes before the name in the record, the reverse of the parameter order.
  const auto bundle = [](std::u16string name, std::u16string id) {
    return xlsb_record(kBundleSheet, le32(0) + le32(1) + wide(id) + wide(name));
  };
  // Each byte becomes one UTF-16 unit, so `sheet_name` has to be ASCII.
  std::u16string name16(sheet_name.begin(), sheet_name.end());
  const std::string workbook = xlsb_record(kBeginBook) + xlsb_record(kBeginBundleShs) + bundle(u"Chart", u"rIdC") +
                               bundle(name16, u"rId1") + xlsb_record(kEndBundleShs) + xlsb_record(kEndBook);
  std::string strings = xlsb_record(kBeginSst, le32(shared_strings.size()) + le32(shared_strings.size()));
  for (const auto& s : shared_strings) {
    // The leading zero byte holds the item's flags: no formatting runs or phonetic text follow the
    // string.
    strings += xlsb_record(kSstItem, std::string(1, '\0') + wide(s));
  }
  strings += xlsb_record(kEndSst);
  const std::string sheet = xlsb_record(kBeginSheet) + xlsb_record(kBeginSheetData) + sheet_records +
                            xlsb_record(kEndSheetData) + xlsb_record(kEndSheet);
  // The strings part is packaged even for an empty list, which is why its relationship is always
  // requested.
  return zip_bytes({{"[Content_Types].xml", kXmlHead + "<Types/>"},
                    {"_rels/.rels", package_rels("xl/workbook.bin")},
                    {"xl/workbook.bin", workbook},
                    {"xl/_rels/workbook.bin.rels", workbook_rels(1, "bin", true)},
                    {"xl/sharedStrings.bin", strings},
                    {"xl/worksheets/sheet1.bin", sheet}});
}

ZipEntries xlsx_frame() {
  const std::string workbook = kXmlHead +
                               R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
                               kOfficeRel + R"("><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  return {{"_rels/.rels", package_rels("xl/workbook.xml")},
          {"xl/workbook.xml", workbook},
          {"xl/_rels/workbook.xml.rels", workbook_rels(1, "xml", false)}};
}

std::string xlsx_with_generated_sheet(const std::string& prefix, std::uint64_t filler_bytes,
                                      const std::string& suffix) {
  // The fields are in the struct's order, suffix before filler. A local is enough because
  // write_archive closes the archive before it returns.
  GeneratedEntry generated{prefix, suffix, filler_bytes, 0};
  return write_archive(xlsx_frame(), &generated, "xl/worksheets/sheet1.xml");
}

std::string sample_xlsx() {
  // Cells refer to these by position, 0 to 3. Item 2 is split over two runs that join to "plain",
  // and its phonetic <rPh> text is not part of the value.
  const std::string shared =
      "<si><t>Kind</t></si><si><t>Value</t></si>"
      "<si><r><rPr><b/></rPr><t>pl</t></r><r><t xml:space=\"preserve\">ain</t></r><rPh sb=\"0\" eb=\"1\"><t>\xE3\x81\xB5</t></rPh></si>"
      "<si><t>one\ntwo</t></si>";
  const auto label = [](const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  const auto row = [&](int r, const std::string& name, const std::string& cell) {
    return "<row r=\"" + std::to_string(r) + "\">" + label("A" + std::to_string(r), name) + cell + "</row>";
  };
  // The date and time are plain serial numbers: 45352 is 2024-03-01 and 0.5208 of a day is 12:30.
  // The escape _x0041_ stands for "A". The last row's cells have no references, so their columns
  // follow from their order.
  const std::string rows =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)" +
      row(2, "text", R"(<c r="B2" t="s"><v>2</v></c>)") +
      row(3, "non-ASCII", "<c r=\"B3\" t=\"inlineStr\"><is><t>Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC_x0041_</t></is></c>") +
      row(4, "multi-line", R"(<c r="B4" t="s"><v>3</v></c>)") + row(5, "integer", R"(<c r="B5"><v>42</v></c>)") +
      row(6, "decimal", R"(<c r="B6" s="1"><v>3.25</v></c>)") + row(7, "large", R"(<c r="B7"><v>1E+21</v></c>)") +
      row(8, "small", R"(<c r="B8"><v>-1E-7</v></c>)") + row(9, "date", R"(<c r="B9" s="2"><v>45352</v></c>)") +
      row(10, "time", R"(<c r="B10" s="3"><v>0.52083333333333337</v></c>)") +
      row(11, "boolean", R"(<c r="B11" t="b"><v>1</v></c>)") +
      row(12, "division", R"(<c r="B12" t="e"><f>1/0</f><v>#DIV/0!</v></c>)") +
      row(13, "missing", R"(<c r="B13" t="e"><v>#N/A</v></c>)") +
      row(14, "formula", R"(<c r="B14" t="str"><f>"join"&amp;"ed"</f><v>joined</v></c>)") +
      R"(<row r="15"><c r="B15" s="4"/></row>)"
      R"(<row r="16"><c t="inlineStr"><is><t>whole</t></is></c><c><v>1.0</v></c></row>)";
  return xlsx_bytes({{"Data", xlsx_sheet(rows)}, {"Second", xlsx_sheet("")}}, shared);
}

std::string sample_ods() {
  const auto string_cell = [](const std::string& inner) {
    return "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\">" + inner +
           "</table:table-cell>";
  };
  const auto row = [&](const std::string& name, const std::string& cell) {
    return "<table:table-row>" + string_cell("<text:p>" + name + "</text:p>") + cell + "</table:table-row>";
  };
  // The displayed text differs from the value on purpose of telling them apart: a reader that took
  // the paragraph would answer "shown".
  const auto number = [](const std::string& value) {
    return "<table:table-cell office:value-type=\"float\" office:value=\"" + value + "\"><text:p>shown</text:p></table:table-cell>";
  };
  const auto error = [](const std::string& shown) {
    return "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
           "calcext:value-type=\"error\"><text:p>" + shown + "</text:p></table:table-cell>";
  };
  // The note's paragraph comes before the cell's own and is not part of its value. The last row
  // element stands for 1048560 empty rows, which with the 16 before it fill a sheet of 1048576;
  // expanding its 1024 columns would make over a billion cells.
  const std::string rows =
      "<table:table-row>" + string_cell("<text:p>Kind</text:p>") + string_cell("<text:p>Value</text:p>") +
      "</table:table-row>" +
      row("text", string_cell("<office:annotation><text:p>a note</text:p></office:annotation><text:p>pl<text:span>ain</text:span></text:p>")) +
      row("non-ASCII", string_cell("<text:p>Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" "A</text:p>")) +
      row("multi-line", string_cell("<text:p>one</text:p><text:p>two</text:p>")) + row("integer", number("42")) +
      row("decimal", number("3.25")) + row("large", number("1E+21")) + row("small", number("-1E-7")) +
      row("date", R"(<table:table-cell office:value-type="date" office:date-value="2024-03-01"><text:p>03/01/24</text:p></table:table-cell>)") +
      row("time", R"(<table:table-cell office:value-type="time" office:time-value="PT12H30M00S"><text:p>12:30</text:p></table:table-cell>)") +
      row("boolean", R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)") +
      row("division", error("#DIV/0!")) + row("missing", error("#N/A")) +
      row("formula", R"(<table:table-cell table:formula="of:=&quot;join&quot;&amp;&quot;ed&quot;" office:value-type="string" office:string-value="joined" calcext:value-type="string"><text:p>joined</text:p></table:table-cell>)") +
      R"(<table:table-row><table:table-cell table:number-columns-repeated="2"/></table:table-row>)" +
      "<table:table-row>" + string_cell("<text:p>whole</text:p>") + number("1.0") + "</table:table-row>" +
      R"(<table:table-row table:number-rows-repeated="1048560"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>)";
  return ods_bytes(R"(<table:table table:name="Data"><table:table-column table:number-columns-repeated="2"/>)" + rows +
                   R"(</table:table><table:table table:name="Second"/>)");
}

std::string sample_xlsb() {
  constexpr std::uint32_t kRow = 0, kRk = 2, kError = 3, kBool = 4, kReal = 5, kString = 6, kShared = 7,
                          kFormulaString = 8, kFormulaNumber = 9, kBlank = 1;
  std::string records;
  int r = 0;
  // Numbers the rows through `r`, so calls must be made in sheet order. The label is widened byte
  // by byte and has to be ASCII.
  const auto row = [&](const std::string& name, const std::string& value) {
    std::string label(name);
    records += xlsb_record(kRow, le32(r++) + std::string(13, '\0'));
    records += xlsb_cell(kString, 0, wide(std::u16string(label.begin(), label.end()))) + value;
  };
  records += xlsb_record(kRow, le32(r++) + std::string(13, '\0')) + xlsb_cell(kShared, 0, le32(0)) +
             xlsb_cell(kShared, 1, le32(1));
  row("text", xlsb_cell(kShared, 1, le32(2)));
  row("non-ASCII", xlsb_cell(kString, 1, wide(u"Gr\u00FC\u00DFe \u20ACA")));
  row("multi-line", xlsb_cell(kShared, 1, le32(3)));
  // An RK number keeps flags in its two low bits: 2 marks an integer and 1 a division by 100. So
  // 42 is stored as 42 * 4 + 2 = 170.
  row("integer", xlsb_cell(kRk, 1, le32((42u << 2) | 2u)));
  row("decimal", xlsb_cell(kReal, 1, le64_double(3.25)));
  row("large", xlsb_cell(kReal, 1, le64_double(1e21)));
  row("small", xlsb_cell(kReal, 1, le64_double(-1e-7)));
  row("date", xlsb_cell(kRk, 1, le32((45352u << 2) | 2u)));
  row("time", xlsb_cell(kReal, 1, le64_double(12.5 / 24)));
  row("boolean", xlsb_cell(kBool, 1, std::string(1, '\1')));
  row("division", xlsb_cell(kError, 1, std::string(1, '\x07')));
  row("missing", xlsb_cell(kError, 1, std::string(1, '\x2A')));
  row("formula", xlsb_cell(kFormulaString, 1, wide(u"joined") + std::string(2, '\0')));
  // Written without the lambda because the blank row has no label; it still takes index 14, so the
  // last row lands on 15.
  records += xlsb_record(kRow, le32(r++) + std::string(13, '\0')) + xlsb_cell(kBlank, 1, "");
  row("whole", xlsb_cell(kFormulaNumber, 1, le64_double(1.0) + std::string(2, '\0')));
  return xlsb_bytes(records, {u"Kind", u"Value", u"plain", u"one\ntwo"});
}

}  // namespace corvane::import_export::testing
