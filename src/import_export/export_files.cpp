/*
 * Names, decodes and writes exported files. write_export and save_export_binary pass the requested
 * name through folder_file_name and then share write_into_exports, which creates the exports
 * folder on demand. save_export_binary_as uses no fixed folder: it decodes first, lets a dialog
 * supply the path, writes on the async pool and reports through a callback. Failures travel as
 * text in a TextResult.
 */
#include "import_export/export_files.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <system_error>
#include <vector>

#include "common/base64.h"
#include "common/file_write.h"
#include "common/os_error.h"
#include "common/text.h"
#include "files/path_gate.h"

namespace corvane::import_export {

namespace {

constexpr std::string_view kReplacedInNames = "\"*/:<>?\\|";
constexpr std::string_view kWorkbookSuffix = ".xlsx";

using Bytes = std::vector<unsigned char>;

// Refers to the vector's own memory, so the view is valid only while the vector lives unchanged.
std::string_view as_chars(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The decoded content, or the decoder's text or the size refusal.
TextResult<Bytes> decode_content(std::string_view data_base64) {
  auto bytes = common::base64_decode(data_base64);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  // The limit applies to the decoded size; the base64 text itself is about a third longer.
  if (bytes->size() > kMaxExportBytes) {
    return std::unexpected(std::string(kExportTooLargeText));
  }
  return std::move(*bytes);
}

TextResult<std::string> write_into_exports(const app::AppHandle& app, const std::string& name,
                                           std::string_view bytes) {
  auto folder = exports_folder(app);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  // The name must come from folder_file_name: joining an absolute path would discard the folder,
  // and a separator would lead into another one.
  const auto path = *folder / name;
  if (auto written = common::write_file(path, bytes); !written) {
    return std::unexpected(written.error());
  }
  return files::path_text(path);
}

}  // namespace

std::string sanitize_export_file_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // Going byte by byte is fine for UTF-8, because the replaced characters are ASCII and no byte
    // of a multi-byte sequence is.
    if (kReplacedInNames.find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  return out;
}

TextResult<std::string> folder_file_name(std::string_view name) {
  const std::string sanitized = sanitize_export_file_name(name);
  // This view points into sanitized, which must stay alive until the result is copied out.
  std::string_view trimmed = common::trim(sanitized);
  const auto first = trimmed.find_first_not_of('.');
  if (first == std::string_view::npos) {
    return std::unexpected(std::string(kEmptyFilenameText));
  }
  // The backward search cannot fail, since a character other than a dot was found above. For
  // "..a.txt." the bounds are 2 and 6, which gives "a.txt".
  trimmed = trimmed.substr(first, trimmed.find_last_not_of('.') - first + 1);
  return std::string(trimmed);
}

std::string workbook_file_name(std::string_view name) {
  std::string out = sanitize_export_file_name(name);
  // The lower-cased copy serves only the comparison: "Report.XLSX" stays as it is, and "data.csv"
  // becomes "data.csv.xlsx".
  if (!common::ascii_lower(out).ends_with(kWorkbookSuffix)) {
    out.append(kWorkbookSuffix);
  }
  return out;
}

std::optional<std::string> file_extension(std::string_view filename) {
  while (filename.size() > 1 && filename.back() == '/') {
    filename.remove_suffix(1);
  }
  // Without a "/" rfind gives npos, and adding 1 wraps to 0, so the whole name is the component.
  std::string_view component = filename.substr(filename.rfind('/') + 1);
  if (component == "." || component == "..") {
    return std::nullopt;
  }
  const auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) {
    return std::nullopt;
  }
  return std::string(component.substr(dot + 1));
}

TextResult<std::filesystem::path> exports_folder(const app::AppHandle& app) {
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  auto folder = *dir / kExportsFolder;
  std::error_code ec;
  // A folder that already exists is not an error here, so this can run before each write.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(common::os_error_text(ec));
  }
  return folder;
}

TextResult<std::string> write_export(const app::AppHandle& app, std::string_view filename,
                                     std::string_view content) {
  auto name = folder_file_name(filename);
  if (!name) {
    return std::unexpected(name.error());
  }
  return write_into_exports(app, *name, content);
}

TextResult<std::string> save_export_binary(const app::AppHandle& app, std::string_view filename,
                                           std::string_view data_base64) {
  // The name is checked before the content, so a bad name is refused without decoding anything.
  auto name = folder_file_name(filename);
  if (!name) {
    return std::unexpected(name.error());
  }
  auto bytes = decode_content(data_base64);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  return write_into_exports(app, *name, as_chars(*bytes));
}

app::SaveDialog export_save_dialog(std::string_view filename) {
  app::SaveDialog dialog{std::string(filename), std::nullopt};
  if (auto ext = file_extension(filename)) {
    dialog.filter = app::FileFilter{common::ascii_upper(*ext), {common::ascii_lower(*ext)}};
  }
  return dialog;
}

void save_export_binary_as(app::AppHandle& app, app::Dialogs& dialogs, std::string_view filename,
                           std::string_view data_base64,
                           std::function<void(TextResult<std::optional<std::string>>)> done) {
  // Bad or oversized content is refused before the user is asked for a place.
  auto bytes = decode_content(data_base64);
  if (!bytes) {
    done(std::unexpected(bytes.error()));
    return;
  }
  // Shared by the dialog callback and the pool task, so copying either does not copy the bytes.
  auto content = std::make_shared<Bytes>(std::move(*bytes));
  dialogs.save_file(export_save_dialog(filename), [&app, content, done = std::move(done)](app::FileChoice choice) {
    switch (choice.kind) {
      case app::FileChoice::Kind::Cancelled:
        done(std::optional<std::string>());
        return;
      case app::FileChoice::Kind::NotLocal:
        done(std::unexpected(std::string(kNotLocalSaveText)));
        return;
      case app::FileChoice::Kind::Local:
        break;
    }
    // The dialog answers on the main loop; up to 50 MiB are written on the
    // pool instead, so the window never waits for the disk.
    boost::asio::post(app.async_pool(), [content, done, path = std::filesystem::path(choice.path)] {
      if (auto written = common::write_file(path, as_chars(*content)); !written) {
        done(std::unexpected(written.error()));
        return;
      }
      done(std::optional<std::string>(files::path_text(path)));
    });
  });
}

}  // namespace corvane::import_export
