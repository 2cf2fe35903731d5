#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <unicode/utf8.h>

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

// The longest UTF-8 sequence.
constexpr std::size_t kMaxSequence = 4;
constexpr std::size_t kPlainBlock = 256;

// The length of the leading whole blocks of `bytes` that hold only ASCII and
// no zero byte: bytes 1 to 127, the ones that are positive as signed chars, so
// one minimum per block tells. A plain loop per block, which the compiler
// turns into vector code; built for AVX2 as well, chosen at load time where
// the processor has it.
__attribute__((target_clones("avx2", "default"))) std::size_t plain_blocks(const unsigned char* bytes,
                                                                           std::size_t size) {
  std::size_t pos = 0;
  while (pos + kPlainBlock <= size) {
    signed char lowest = 1;
    for (std::size_t k = 0; k < kPlainBlock; ++k) {
      lowest = std::min(lowest, static_cast<signed char>(bytes[pos + k]));
    }
    if (lowest <= 0) {
      break;
    }
    pos += kPlainBlock;
  }
  return pos;
}

struct TextScan {
  bool zero = false;   // a zero byte somewhere
  bool valid = true;   // well-formed UTF-8 throughout
};

// Looks for a zero byte and checks UTF-8 well-formedness in one pass. ASCII
// runs without a zero byte are skipped a block at a time; the block that stops
// that fast path is read a character at a time. Once the text is known to be
// ill-formed only the zero byte is looked for.
TextScan scan_text(std::string_view text) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos += plain_blocks(data + pos, text.size() - pos);
    const std::size_t block_end = std::min(text.size(), pos + kPlainBlock);
    while (pos < block_end) {
      const unsigned char c = data[pos];
      if (c == 0) {
        return {true, true};
      }
      if (c < 0x80) {
        ++pos;
        continue;
      }
      std::int32_t next = 0;
      UChar32 ch = 0;
      U8_NEXT(data + pos, next, static_cast<std::int32_t>(std::min(text.size() - pos, kMaxSequence)), ch);
      if (ch < 0) {
        return {std::memchr(data + pos, 0, text.size() - pos) != nullptr, false};
      }
      pos += static_cast<std::size_t>(next);
    }
  }
  return {};
}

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
  const TextScan scan = scan_text(*head);
  if (scan.zero) {
    return binary(size, std::move(ext));
  }
  std::string content = scan.valid ? std::move(*head) : lossy_utf8(*head);
  return FilePreview{"text", std::move(content), size > cap, size, std::move(ext)};
}

}  // namespace corvane::files
