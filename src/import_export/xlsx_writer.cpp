#include "import_export/xlsx_writer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/decimal.h"
#include "common/file_write.h"
#include "common/os_error.h"
#include "common/text.h"
#include "files/path_gate.h"
#include "import_export/export_files.h"

namespace corvane::import_export {

namespace {

// Room beside the longest text, so that it does not touch the next column.
constexpr double kColumnMargin = 1;
constexpr std::size_t kWideCharWidth = 2;
constexpr unsigned char kFirstNonAscii = 0x80;

XlsxError writer_error(lxw_error error) { return XlsxError{lxw_strerror(error)}; }

bool is_wide(UChar32 c) {
  const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

// The longest display width of each column, over the headers and the cells
// that will be written.
std::vector<std::size_t> column_texts_widths(const std::vector<std::string>& headers,
                                             const std::vector<SheetRow>& rows) {
  std::vector<std::size_t> widths(headers.size(), 0);
  for (std::size_t c = 0; c < headers.size(); ++c) {
    widths[c] = display_width(headers[c]);
  }
  for (const auto& row : rows) {
    const std::size_t n = std::min(row.size(), headers.size());
    for (std::size_t c = 0; c < n; ++c) {
      // A text cannot be wider than its byte count, so most cells are settled
      // without decoding them.
      if (row[c].size() > widths[c]) {
        widths[c] = std::max(widths[c], display_width(row[c]));
      }
    }
  }
  return widths;
}

// Frees a workbook that will not be saved: its temporary files go, and no
// file is created at its path.
struct WorkbookGuard {
  lxw_workbook* workbook;
  ~WorkbookGuard() {
    if (workbook != nullptr) {
      lxw_workbook_free(workbook);
    }
  }
};

}  // namespace

std::expected<SheetRows, json::Error> SheetRows::from_json(const json::Value& v) {
  if (!v.is_array()) {
    return std::unexpected(json::invalid_type(v, "a sequence"));
  }
  SheetRows out;
  out.rows.reserve(v.as_array().size());
  for (const auto& item : v.as_array()) {
    auto row = json::to_string_list(item);
    if (!row) {
      return std::unexpected(row.error());
    }
    out.rows.push_back(std::move(*row));
  }
  return out;
}

bool is_numeric_header(std::string_view header) {
  const std::string lower = common::ascii_lower(header);
  return lower == "hours" || lower == "amount" || lower == "cost_rate" || lower == "billable_rate";
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    if (s[i] < kFirstNonAscii) {
      ++width;
      ++i;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    width += (c >= 0 && is_wide(c)) ? kWideCharWidth : 1;
  }
  return width;
}

double column_width(std::size_t display_chars) {
  return std::min(kMaxColumnWidth, static_cast<double>(display_chars) + kColumnMargin);
}

std::expected<void, XlsxError> write_workbook(const std::filesystem::path& path,
                                              const std::filesystem::path& temp_dir,
                                              const std::vector<std::string>& headers,
                                              const std::vector<SheetRow>& rows) {
  // 1.1.4 has no automatic width, and in constant-memory mode the columns
  // must be known before the first row goes out: a first pass measures them.
  const auto widths = column_texts_widths(headers, rows);
  std::vector<bool> numeric(headers.size());
  for (std::size_t c = 0; c < headers.size(); ++c) {
    numeric[c] = is_numeric_header(headers[c]);
  }

  const std::string temp = temp_dir.string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(temp.c_str());
  WorkbookGuard guard{workbook_new_opt(path.c_str(), &options)};
  if (guard.workbook == nullptr) {
    return std::unexpected(writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  }
  lxw_worksheet* sheet = workbook_add_worksheet(guard.workbook, kWorkbookSheetName);
  if (sheet == nullptr) {
    return std::unexpected(writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  }
  for (std::size_t c = 0; c < headers.size(); ++c) {
    const auto col = static_cast<lxw_col_t>(c);
    if (auto e = worksheet_set_column(sheet, col, col, column_width(widths[c]), nullptr); e != LXW_NO_ERROR) {
      return std::unexpected(writer_error(e));
    }
  }
  for (std::size_t c = 0; c < headers.size(); ++c) {
    if (auto e = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), headers[c].c_str(), nullptr);
        e != LXW_NO_ERROR) {
      return std::unexpected(writer_error(e));
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto row = static_cast<lxw_row_t>(r + 1);
    const std::size_t n = std::min(rows[r].size(), headers.size());
    for (std::size_t c = 0; c < n; ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      const std::string& text = rows[r][c];
      // Only finite values are numbers: the format has no infinity or NaN,
      // and the writer would put "INF" where a number belongs.
      std::optional<double> number;
      if (numeric[c]) {
        number = common::parse_finite_decimal(text);
      }
      const lxw_error e = number ? worksheet_write_number(sheet, row, col, *number, nullptr)
                                 : worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
      if (e != LXW_NO_ERROR) {
        return std::unexpected(writer_error(e));
      }
    }
  }
  // workbook_close saves and frees in every case.
  lxw_workbook* workbook = guard.workbook;
  guard.workbook = nullptr;
  if (auto e = workbook_close(workbook); e != LXW_NO_ERROR) {
    return std::unexpected(writer_error(e));
  }
  return {};
}

std::expected<std::string, std::string> write_xlsx(const app::AppHandle& app, std::string_view filename,
                                                   const std::vector<std::string>& headers,
                                                   const std::vector<SheetRow>& rows) {
  if (headers.empty() || headers.size() > kMaxWorkbookColumns || rows.size() > kMaxWorkbookRows) {
    return std::unexpected(std::string(kInvalidDimensionsText));
  }
  const std::string name = workbook_file_name(filename);
  auto folder = exports_folder(app);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  const auto path = *folder / name;
  if (!common::path_is_passable(path)) {
    return std::unexpected(common::os_error_text(EINVAL));
  }
  if (auto written = write_workbook(path, *folder, headers, rows); !written) {
    return std::unexpected(written.error().to_string());
  }
  return files::path_text(path);
}

}  // namespace corvane::import_export
