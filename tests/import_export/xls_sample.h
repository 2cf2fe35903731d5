// The sample XLS workbook of the reader tests: the two-column table that the
// other formats' samples hold too, one value of each kind a cell can show,
// with the text each reads as.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "import_export/xls_writer.h"

namespace corvane::import_export::testing {

namespace xw = xls_writer;

struct SampleRow {
  std::string label;     // column A
  std::string expected;  // column B as read_tabular_file gives it
};

// Data rows of the sample in order; the header is kind | value. Row 8 is a
// blank row (formatted blank cells only); the "empty" row has no B cell.
// Data rows of the sample in order, the table every reader's tests share;
// the header is Kind | Value. The blank row holds formatted blank cells only.
inline const std::vector<SampleRow>& sample_rows() {
  static const std::vector<SampleRow> rows = {
      {"text", "plain"},
      {"non-ASCII", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" "A"},
      {"multi-line", "one\ntwo"},
      {"integer", "42"},
      {"decimal", "3.25"},
      {"large", "1000000000000000000000"},
      {"small", "-0.0000001"},
      {"date", "45352"},
      {"time", "0.5208333333333334"},
      {"boolean", "true"},
      {"division", "#DIV/0!"},
      {"missing", "#N/A"},
      {"formula", "joined"},
      {"", ""},
      {"whole", "1"},
  };
  return rows;
}

// The sample's workbook description. `record_limit` splits the shared
// strings into CONTINUE records of that many bytes.
inline xw::WorkbookSpec sample_spec(std::size_t record_limit = 23) {
  xw::WorkbookSpec spec;
  spec.record_limit = record_limit;
  std::vector<std::string> strings = {"Kind", "Value", "plain", sample_rows()[1].expected};
  for (const SampleRow& row : sample_rows()) {
    if (!row.label.empty()) strings.push_back(row.label);
  }
  for (std::size_t i = 0; i < strings.size(); ++i) {
    // Formatting runs and extended data on the non-ASCII text, to be skipped.
    spec.shared_strings.push_back({strings[i], i == 3 ? 2u : 0u, i == 3 ? 6u : 0u});
  }
  std::string r = xw::label_sst(0, 0, 0, 0) + xw::label_sst(0, 1, 0, 1);
  std::uint32_t next_label = 4;
  for (unsigned row = 1; row <= sample_rows().size(); ++row) {
    if (!sample_rows()[row - 1].label.empty()) r += xw::label_sst(row, 0, 0, next_label++);
  }
  r += xw::label_sst(1, 1, 0, 2);
  r += xw::label_sst(2, 1, 0, 3);
  r += xw::label(3, 1, "one\ntwo");
  r += xw::rk(4, 1, xw::kXfGeneral, xw::rk_integer(42));
  r += xw::number(5, 1, xw::kXfDecimal, 3.25);
  r += xw::number(6, 1, xw::kXfGeneral, 1e21);
  r += xw::number(7, 1, xw::kXfGeneral, -1e-7);
  r += xw::rk(8, 1, xw::kXfDate, xw::rk_integer(45352));
  r += xw::number(9, 1, xw::kXfTime, 0.5208333333333334);
  r += xw::boolean(10, 1, true);
  r += xw::error(11, 1, 0x07);
  r += xw::formula_special(12, 1, 2, 0x2A);
  r += xw::formula_special(13, 1, 0) + xw::string_result("joined");
  r += xw::blank(14, 0, xw::kXfDecimal) + xw::mulblank(14, 0, 1);
  r += xw::number(15, 1, xw::kXfGeneral, 1.0);
  spec.sheets.push_back({"Data", r});
  return spec;
}

// The sample as an XLS file.
inline std::string sample_xls(const xw::CompoundOptions& options = {}) {
  return xw::xls_file(sample_spec(), options);
}

}  // namespace corvane::import_export::testing
