// The XLSX, ODS and XLSB readers against what reading any such file costs,
// measured in the same run on workbooks of 10,000 rows × 20 columns (half
// text, half numbers):
//
// - read_tabular_file of the XLSX against inflating its sheet and shared
//   strings through expat with empty handlers;
// - the ODS against inflating content.xml through expat with empty handlers;
// - the XLSB against inflating its sheet and shared strings and walking the
//   record headers.
//
// Prints Google Benchmark's table, then each ratio.
#include <expat.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "import_export/tabular_read.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

// The read benchmarks expect row_count() to be one less than this, 9,999.
constexpr int kRows = 10'000;
constexpr int kColumns = 20;
// Inflated parts larger than this reach the callbacks in several pieces, so a callback must keep
// its own state between calls.
constexpr std::size_t kChunk = 64 * 1024;

struct Files {
  fs::path dir, xlsx, ods, xlsb;
};

// The paths are empty until main fills them in. The make functions and the benchmarks all read
// them from here, because a benchmark function takes only its State.
Files& files() {
  static Files f;
  return f;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// The sources point into `entries` without copying (the last argument of zip_source_buffer is 0),
// and libzip reads them only in zip_close. The strings must therefore stay alive and unchanged
// until this returns.
bool write_zip(const fs::path& path, const Entries& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    return false;
  }
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
    // OpenDocument packages keep their mimetype entry uncompressed, so that the file type can be
    // read from the raw bytes. Everything else is deflated, which gives the baselines real
    // inflating to do.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             name == "mimetype" ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  // The compressing and writing happen here, so an unwritable path or a full disk shows up as a
  // failed close.
  return zip_close(archive) == 0;
}

// One letter is enough for 20 columns: 0 gives A and 19 gives T. Raising kColumns above 26 would
// need two-letter names.
std::string column_name(int c) { return std::string(1, static_cast<char>('A' + c)); }
std::string text_of(int r, int c) { return fmt::format("text {} in column {}", r, c); }
// Row 3, column 1 gives 4.75. The values are multiples of 0.25, so doubles hold them exactly and
// their text stays short.
double number_of(int r, int c) { return r * 1.25 + c; }

// The placeholder takes the extension of the workbook part, "xml" or "bin", so XLSX and XLSB share
// this template. It is a runtime string, hence fmt::runtime at the calls.
const char* kRels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.{}"/></Relationships>)";
const char* kWorkbookRels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.{0}"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.{0}"/></Relationships>)";

// Even columns hold text through the shared string table, odd columns hold numbers inline. Both
// parts are built in one pass so that the indexes in the sheet match the order of the strings.
bool make_xlsx() {
  std::string strings = R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  std::string sheet = R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  int next_string = 0;
  for (int r = 0; r < kRows; ++r) {
    sheet += fmt::format(R"(<row r="{}">)", r + 1);
    for (int c = 0; c < kColumns; ++c) {
      const std::string ref = fmt::format("{}{}", column_name(c), r + 1);
      if (c % 2 == 0) {
        strings += fmt::format("<si><t>{}</t></si>", text_of(r, c));
        // The index is the position of the item just appended to `strings`, so the two lines must
        // stay paired. With ten text cells per row, cell E2 (r = 1, c = 4) gets index 12.
        sheet += fmt::format(R"(<c r="{}" t="s"><v>{}</v></c>)", ref, next_string++);
      } else {
        sheet += fmt::format(R"(<c r="{}"><v>{}</v></c>)", ref, number_of(r, c));
      }
    }
    sheet += "</row>";
  }
  strings += "</sst>";
  sheet += "</sheetData></worksheet>";
  const std::string workbook =
      R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  return write_zip(files().xlsx, {{"_rels/.rels", fmt::format(fmt::runtime(kRels), "xml")},
                                  {"xl/workbook.xml", workbook},
                                  {"xl/_rels/workbook.xml.rels", fmt::format(fmt::runtime(kWorkbookRels), "xml")},
                                  {"xl/sharedStrings.xml", strings},
                                  {"xl/worksheets/sheet1.xml", sheet}});
}

// Cells carry no reference here: their place follows from the order of rows and cells alone, so
// leaving one out would shift the rest of its row.
bool make_ods() {
  std::string content =
      R"(<?xml version="1.0"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet><table:table table:name="S">)";
  for (int r = 0; r < kRows; ++r) {
    content += "<table:table-row>";
    for (int c = 0; c < kColumns; ++c) {
      if (c % 2 == 0) {
        content += fmt::format(R"(<table:table-cell office:value-type="string"><text:p>{}</text:p></table:table-cell>)",
                               text_of(r, c));
      } else {
        content += fmt::format(R"(<table:table-cell office:value-type="float" office:value="{0}"><text:p>{0}</text:p></table:table-cell>)",
                               number_of(r, c));
      }
    }
    content += "</table:table-row>";
  }
  content += "</table:table></office:spreadsheet></office:body></office:document-content>";
  return write_zip(files().ods,
                   {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// Writes the low byte first whatever the machine's own order: 258 becomes 02 01 00 00.
std::string le32(std::uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}
// Frames a payload as type, size, bytes. Type and size are each written in groups of seven bits,
// lowest first, with the high bit set while more follow: 300 becomes AC 02. The do-while still
// writes one zero byte for a value of 0, which an empty payload needs for its size.
std::string record(std::uint32_t type, const std::string& payload) {
  std::string out;
  for (std::uint32_t v : {type, static_cast<std::uint32_t>(payload.size())}) {
    do {
      std::uint8_t b = v & 0x7F;
      v >>= 7;
      out += static_cast<char>(v ? b | 0x80 : b);
    } while (v);
  }
  return out + payload;
}
// The length prefix counts characters, not bytes, and each character takes two bytes: "S" becomes
// 01 00 00 00 53 00. The zero high byte makes this right for ASCII only.
std::string wide(const std::string& ascii) {
  std::string out = le32(static_cast<std::uint32_t>(ascii.size()));
  for (char ch : ascii) {
    out += ch;
    out += '\0';
  }
  return out;
}

// Mirrors make_xlsx: the same values in the same cells, with text again going through an index
// into the shared strings.
bool make_xlsb() {
  std::string strings = record(159, le32(0) + le32(0));
  std::string sheet = record(129, "") + record(145, "");
  std::uint32_t next_string = 0;
  for (int r = 0; r < kRows; ++r) {
    sheet += record(0, le32(r) + std::string(13, '\0'));
    for (int c = 0; c < kColumns; ++c) {
      if (c % 2 == 0) {
        std::string item(1, '\0');
        item += wide(text_of(r, c));
        // As in the XLSX, the item must be appended in the same step that uses up its index.
        strings += record(19, item);
        sheet += record(7, le32(c) + le32(0) + le32(next_string++));
      } else {
        const double v = number_of(r, c);
        std::string bytes(sizeof v, '\0');
        std::memcpy(bytes.data(), &v, sizeof v);
        sheet += record(5, le32(c) + le32(0) + bytes);
      }
    }
  }
  strings += record(160, "");
  sheet += record(146, "") + record(130, "");
  // "rId1" has to match the worksheet's Id in kWorkbookRels, which is how the sheet entry leads to
  // its part.
  const std::string workbook = record(131, "") + record(156, le32(0) + le32(1) + wide("rId1") + wide("S")) + record(132, "");
  return write_zip(files().xlsb, {{"_rels/.rels", fmt::format(fmt::runtime(kRels), "bin")},
                                  {"xl/workbook.bin", workbook},
                                  {"xl/_rels/workbook.bin.rels", fmt::format(fmt::runtime(kWorkbookRels), "bin")},
                                  {"xl/sharedStrings.bin", strings},
                                  {"xl/worksheets/sheet1.bin", sheet}});
}

// Inflates the entries of `path` named in `names`, handing each chunk to `use`.
template <typename Use>
void inflate(const fs::path& path, std::initializer_list<const char*> names, Use use) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  std::vector<char> buffer(kChunk);
  for (const char* name : names) {
    zip_file_t* file = zip_fopen(archive, name, 0);
    // Each entry is announced by an empty chunk with the flag set, before its data. There is no
    // matching call at the end, so a callback that must finish an entry does so at the next
    // announcement or after inflate returns.
    use(name, std::string_view{}, true);
    for (zip_int64_t got; (got = zip_fread(file, buffer.data(), buffer.size())) > 0;) {
      use(name, std::string_view(buffer.data(), static_cast<std::size_t>(got)), false);
    }
    zip_fclose(file);
  }
  // Nothing was changed, so the archive is dropped without the writing step of zip_close.
  zip_discard(archive);
}

// Runs expat with empty handlers over the named entries.
void expat_over(const fs::path& path, std::initializer_list<const char*> names) {
  XML_Parser parser = nullptr;
  // Does nothing before the first entry, when there is no parser yet. The empty final XML_Parse
  // tells expat that the document is complete, so the work of ending it is measured too.
  const auto finish = [&] {
    if (parser != nullptr) {
      XML_Parse(parser, nullptr, 0, XML_TRUE);
      XML_ParserFree(parser);
    }
  };
  inflate(path, names, [&](const char*, std::string_view chunk, bool starts) {
    if (starts) {
      finish();
      // An expat parser handles one document, so each entry gets a new one. The namespace variant
      // makes the baseline pay for resolving prefixes as well.
      parser = XML_ParserCreateNS(nullptr, '\x01');
      // Handlers that do nothing still make expat prepare names, attributes and text and call out
      // for each, which is the cost the readers are compared with.
      XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
      XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
      return;
    }
    XML_Parse(parser, chunk.data(), static_cast<int>(chunk.size()), XML_FALSE);
  });
  finish();
}

void BM_XlsxRead(benchmark::State& state) {
  for (auto _ : state) {
    auto table = corvane::import_export::read_tabular_file(files().xlsx);
    // The row count guards the comparison: a reader that stopped early would otherwise look fast.
    if (!table || table->row_count() != kRows - 1) {
      state.SkipWithError("reading the XLSX failed");
    }
  }
}

void BM_XlsxInflateAndExpat(benchmark::State& state) {
  for (auto _ : state) {
    // Only the two large parts are parsed; the small workbook and relationship parts are left out
    // of the baseline.
    expat_over(files().xlsx, {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"});
  }
}

void BM_OdsRead(benchmark::State& state) {
  for (auto _ : state) {
    auto table = corvane::import_export::read_tabular_file(files().ods);
    if (!table || table->row_count() != kRows - 1) {
      state.SkipWithError("reading the ODS failed");
    }
  }
}

void BM_OdsInflateAndExpat(benchmark::State& state) {
  for (auto _ : state) {
    expat_over(files().ods, {"content.xml"});
  }
}

void BM_XlsbRead(benchmark::State& state) {
  for (auto _ : state) {
    auto table = corvane::import_export::read_tabular_file(files().xlsb);
    if (!table || table->row_count() != kRows - 1) {
      state.SkipWithError("reading the XLSB failed");
    }
  }
}

// Inflates the parts and walks their record headers, skipping payloads.
void BM_XlsbInflateAndWalkRecords(benchmark::State& state) {
  for (auto _ : state) {
    // This state lives outside the callback because a header or payload can straddle two chunks.
    // If a 17-byte payload has 10 bytes left in its chunk, `skip` carries the other 7 into the
    // next call.
    std::uint64_t records = 0, skip = 0;
    int field = 0, shift = 0;
    std::uint32_t value = 0;
    inflate(files().xlsb, {"xl/sharedStrings.bin", "xl/worksheets/sheet1.bin"},
            [&](const char*, std::string_view chunk, bool) {
              for (std::size_t i = 0; i < chunk.size();) {
                if (skip > 0) {
                  const std::size_t n = std::min<std::uint64_t>(skip, chunk.size() - i);
                  i += n;
                  skip -= n;
                  continue;
                }
                const auto b = static_cast<std::uint8_t>(chunk[i++]);
                // Undoes the encoding in record: bytes AC 02 give 0x2C, then 2 << 7 is added,
                // making 300.
                value |= static_cast<std::uint32_t>(b & 0x7F) << shift;
                shift += 7;
                if (b & 0x80) {
                  continue;
                }
                // `field` is 0 while the type is read and 1 while the size is read. The type is
                // dropped; the size becomes the number of bytes to jump over, and a size of 0 goes
                // straight on to the next header.
                if (field == 1) {
                  skip = value;
                  ++records;
                }
                field ^= 1;
                shift = 0;
                value = 0;
              }
            });
    benchmark::DoNotOptimize(records);
  }
}

// UseRealTime appends "/real_time" to the registered name. The pairs in main must spell it the
// same way, since print_ratios silently passes over names it doesn't know.
BENCHMARK(BM_XlsxRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XlsxInflateAndExpat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OdsRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OdsInflateAndExpat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XlsbRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XlsbInflateAndWalkRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp replaces the X's in place, so this must be a writable array rather than a pointer to a
  // literal.
  char pattern[] = "/tmp/corvane-spreadsheet-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    return 1;
  }
  // The paths must be set before the make functions run, since those take their targets from
  // files().
  files().dir = pattern;
  files().xlsx = files().dir / "book.xlsx";
  files().ods = files().dir / "book.ods";
  files().xlsb = files().dir / "book.xlsb";
  if (!make_xlsx() || !make_ods() || !make_xlsb()) {
    std::fprintf(stderr, "spreadsheet_bench: preparing the files failed\n");
    fs::remove_all(files().dir);
    return 1;
  }
  // The status is held back so that the directory is removed after the benchmarks have finished
  // reading it, also when run_with_ratios returns 1 for an unknown argument. In each pair the
  // reader comes first, so a ratio of 3 means three times the baseline's time.
  const int status = corvane::bench::run_with_ratios(
      argc, argv,
      {{"BM_XlsxRead/real_time", "BM_XlsxInflateAndExpat/real_time"},
       {"BM_OdsRead/real_time", "BM_OdsInflateAndExpat/real_time"},
       {"BM_XlsbRead/real_time", "BM_XlsbInflateAndWalkRecords/real_time"}});
  fs::remove_all(files().dir);
  return status;
}
