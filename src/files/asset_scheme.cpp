/*
 * Turns one request for a workspace media file into a status, headers and a body.
 * asset_scheme_response settles the method, resolves the requested path and the media folder to
 * real paths and compares them, and only then opens the file. The size taken from the open
 * descriptor is what parse_range measures the Range header against; read_at then fetches the
 * chosen bytes, and answer supplies the headers that all responses share. Nothing is kept between
 * calls.
 */
#include "files/asset_scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "common/os_error.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "files/media_files.h"
#include "files/path_gate.h"

namespace corvane::files {
namespace {

// Every 403 carries this one text, also when the media folder itself cannot be resolved, so the
// page cannot tell which test refused it.
constexpr const char* kOutsideMediaText = "asset path is outside the media folder";

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

// True only when the whole text is one decimal number that fits 64 bits: "12x", "-5" and "" all
// fail. `out` may already be changed on failure, as "12x" stores 12 first.
bool parse_u64(std::string_view text, std::uint64_t& out) {
  if (text.empty()) {
    return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// None leads to a 200 with the whole file, Unsatisfiable to a 416.
enum class RangeKind { None, Satisfiable, Unsatisfiable };

// One "bytes=" range (first-last, first-, or -suffix). Headers this does not
// understand, several ranges among them, are ignored: the whole file is a
// valid answer to any Range request.
RangeKind parse_range(std::string_view header, std::uint64_t size, ByteRange& out) {
  header = common::trim(header);
  if (!header.starts_with("bytes=")) {
    return RangeKind::None;
  }
  std::string_view spec = common::trim(header.substr(6));
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) {
    return RangeKind::None;
  }
  std::string_view a = spec.substr(0, dash);
  std::string_view b = spec.substr(dash + 1);
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (a.empty()) {
    std::uint64_t suffix = 0;
    if (!parse_u64(b, suffix)) {
      return RangeKind::None;
    }
    // The last zero bytes, or a range of an empty file, select nothing. Leaving here also keeps
    // `size - 1` below from wrapping around at size 0.
    if (suffix == 0 || size == 0) {
      return RangeKind::Unsatisfiable;
    }
    // For a file of 1,000 bytes, "-200" gives 800 to 999, and "-5000" starts at 0 and covers the
    // whole file.
    first = suffix >= size ? 0 : size - suffix;
    last = size - 1;
  } else {
    if (!parse_u64(a, first) || (!b.empty() && !parse_u64(b, last))) {
      return RangeKind::None;
    }
    if (b.empty()) {
      // For an empty file the 0 is only a filler, as the test of `first` against the size then
      // answers Unsatisfiable.
      last = size == 0 ? 0 : size - 1;
    } else if (last < first) {
      // A reversed range such as "5-2" is malformed rather than out of bounds, so it is ignored
      // before the size is looked at.
      return RangeKind::None;
    }
    if (first >= size) {
      return RangeKind::Unsatisfiable;
    }
    // An end past the file is cut, not refused: "900-5000" of 1,000 bytes becomes 900 to 999.
    if (last >= size) {
      last = size - 1;
    }
  }
  // `out` is written only on success, so the caller's whole-file default survives an ignored
  // header.
  out = ByteRange{first, last};
  return RangeKind::Satisfiable;
}

SchemeResponse answer(int status, std::string_view content_type, std::string body) {
  SchemeResponse r;
  r.status = status;
  // The page's origin differs from this scheme's: without the expose list a
  // fetch could not read Content-Range of a partial answer.
  r.headers = {{"Content-Type", std::string(content_type)},
               {"Access-Control-Allow-Origin", "*"},
               {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges"}};
  r.body = std::move(body);
  return r;
}

// Reads `length` bytes at `offset`; errno text on failure.
std::expected<std::string, std::string> read_at(int fd, std::uint64_t offset, std::uint64_t length) {
  std::string out(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    // pread may return fewer bytes than asked for, so each pass continues after what has already
    // arrived. A length of 0 skips the loop and gives an empty string.
    ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(common::os_error_text(errno));
    }
    if (n == 0) {
      out.resize(done);  // the file shrank meanwhile
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return out;
}

using Fd = common::UniqueFd;

}  // namespace

// Only the last path component is searched for a dot, so a folder named "a.png" does not give its
// files a type. The returned view points into a static table and stays valid.
std::string_view asset_mime(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : common::ascii_lower(name.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"svg", "image/svg+xml"},    {"bmp", "image/bmp"},   {"avif", "image/avif"},
      {"mp4", "video/mp4"},   {"webm", "video/webm"},      {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"},  {"wav", "audio/wav"},        {"ogg", "audio/ogg"},   {"m4a", "audio/mp4"},
      {"pdf", "application/pdf"},
  };
  for (const auto& [e, type] : kTypes) {
    if (e == ext) {
      return type;
    }
  }
  return "application/octet-stream";
}

SchemeResponse asset_scheme_response(const app::AppHandle& app, std::string_view method, std::string_view url_path,
                                     std::optional<std::string_view> range) {
  if (method == "OPTIONS") {
    // A preflight: ranges beyond the simple "bytes=a-b" form need it.
    SchemeResponse r = answer(204, "text/plain", "");
    r.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD");
    r.headers.emplace_back("Access-Control-Allow-Headers", "Range");
    return r;
  }
  if (method != "GET" && method != "HEAD") {
    return answer(405, "text/plain", "method not allowed");
  }
  std::string path = decode_scheme_path(url_path);
  auto data_dir = app::resolve_app_data_dir(app);
  // The media folder is resolved as well, because it is compared with a resolved path: if the data
  // folder were reached through a link, files inside it would otherwise seem to lie outside.
  auto media = data_dir ? canonicalize(*data_dir / kMediaFolderName)
                        : std::expected<std::filesystem::path, std::error_code>(std::unexpected(std::error_code()));
  if (!media) {
    return answer(403, "text/plain", kOutsideMediaText);
  }
  auto resolved = canonicalize(std::filesystem::path(path));
  if (!resolved) {
    // A path that does not resolve is reported as missing only when it is
    // spelled inside the media folder; elsewhere nothing about it is told.
    std::filesystem::path spelled = std::filesystem::path(path).lexically_normal();
    // An unresolved request may spell the media folder either way, with links resolved or as built
    // from the data folder, so both are tried. Normalising first folds "..", so "media/../x"
    // counts as outside.
    if (!path_within(spelled, *media) && !path_within(spelled, (*data_dir / kMediaFolderName).lexically_normal())) {
      return answer(403, "text/plain", kOutsideMediaText);
    }
    return answer(404, "text/plain", common::os_error_text(resolved.error()));
  }
  const std::filesystem::path& real = *resolved;
  // The scope covers what lies below the media folder, not the folder itself.
  if (real == *media || !path_within(real, *media)) {
    return answer(403, "text/plain", kOutsideMediaText);
  }
  // Opens the resolved path that was just compared, not the spelling in the request.
  Fd fd(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return answer(404, "text/plain", common::os_error_text(errno));
  }
  struct stat st {};
  // Asking the descriptor rather than the path makes type and size belong to the same file that
  // read_at reads.
  if (::fstat(fd.get(), &st) != 0) {
    return answer(404, "text/plain", common::os_error_text(errno));
  }
  // A folder can be opened read-only without an error, so it is turned away here.
  if (!S_ISREG(st.st_mode)) {
    return answer(404, "text/plain", common::os_error_text(EISDIR));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::string_view mime = asset_mime(real.native());

  ByteRange want{0, size == 0 ? 0 : size - 1};
  RangeKind kind = range ? parse_range(*range, size, want) : RangeKind::None;
  if (kind == RangeKind::Unsatisfiable) {
    SchemeResponse r = answer(416, mime, "");
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  // `last` is inclusive, hence the added 1: 800 to 999 is 200 bytes. An empty file also has 0 to 0
  // here, which would count as one byte, so it is handled apart.
  std::uint64_t length = size == 0 ? 0 : want.last - want.first + 1;
  std::string body;
  if (method == "GET") {
    auto bytes = read_at(fd.get(), want.first, length);
    if (!bytes) {
      return answer(404, "text/plain", bytes.error());
    }
    body = std::move(*bytes);
  }
  // The status follows the header, not the length: "bytes=0-" selects the whole file and still
  // gets 206.
  SchemeResponse r = answer(kind == RangeKind::Satisfiable ? 206 : 200, mime, std::move(body));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  if (kind == RangeKind::Satisfiable) {
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(want.first) + "-" +
                                                std::to_string(want.last) + "/" + std::to_string(size));
  }
  return r;
}

}  // namespace corvane::files
