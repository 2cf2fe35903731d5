#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/base64.h"
#include "common/capped_read.h"
#include "common/os_error.h"
#include "common/text.h"
#include "files/dir_tree.h"
#include "files/path_gate.h"

namespace corvane::files {

namespace {

constexpr std::array<std::string_view, 8> kImageExtensions = {"png", "jpg", "jpeg", "gif",
                                                              "webp", "svg", "bmp", "ico"};

FilePreview binary(std::uint64_t size, std::string ext) { return {"binary", "", false, size, std::move(ext)}; }

}  // namespace

json::Value FilePreview::to_json() const {
  json::Object out;
  out.reserve(5);
  out.push_back("kind", kind);
  out.push_back("content", content);
  out.push_back("truncated", truncated);
  out.push_back("size", size);
  out.push_back("ext", ext);
  return json::Value(std::move(out));
}

std::string preview_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  const std::string_view ext = file_name.substr(dot + 1);
  return common::is_valid_utf8(ext) ? common::ascii_lower(ext) : std::string();
}

std::expected<FilePreview, std::string> read_file_preview(const app::AppHandle& app, std::string_view path,
                                                          std::optional<std::uint64_t> max_bytes) {
  auto canonical = resolve_linked_path(app, path);
  if (!canonical) {
    return std::unexpected(std::move(canonical.error()));
  }
  struct stat meta {};
  if (::stat(canonical->c_str(), &meta) != 0) {
    return std::unexpected(common::os_error_text(errno));
  }
  if (!S_ISREG(meta.st_mode)) {
    return std::unexpected(std::string("not a file"));
  }
  const auto size = static_cast<std::uint64_t>(meta.st_size);
  std::string ext = preview_extension(canonical->filename().native());

  if (std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end()) {
    // At most the limit and one byte more are read: a file that grew past the
    // limit since the metadata was read is binary, as a large image is.
    auto bytes = common::read_capped_file(*canonical, kPreviewMaxImageBytes);
    if (!bytes) {
      switch (bytes.error().kind) {
        case common::CappedReadError::Kind::TooLarge:
          return binary(size, std::move(ext));
        case common::CappedReadError::Kind::NotRegular:
          return std::unexpected(std::string("not a file"));
        case common::CappedReadError::Kind::Io:
          return std::unexpected(std::move(bytes.error().text));
      }
    }
    return FilePreview{"image", common::base64_encode(*bytes), false, size, std::move(ext)};
  }

  const std::uint64_t cap = max_bytes ? std::min(*max_bytes, kPreviewMaxBytes) : kPreviewDefaultBytes;
  auto head = common::read_file_prefix(*canonical, cap);
  if (!head) {
    return std::unexpected(std::move(head.error()));
  }
  if (head->find('\0') != std::string::npos) {
    return binary(size, std::move(ext));
  }
  return FilePreview{"text", lossy_utf8_reusing(std::move(*head)), size > cap, size, std::move(ext)};
}

}  // namespace corvane::files
