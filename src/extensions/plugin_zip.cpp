#include "extensions/plugin_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/zip_member.h"
#include "extensions/zip_raw_names.h"

namespace corvane::extensions {

namespace {

constexpr const char* kSizeLimitText = "plugin package exceeds the local size limit";
// Bytes asked of libzip per read.
constexpr std::uint64_t kReadChunkBytes = 256 * 1024;

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

std::string code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// An archive opened by libzip, and a reader of its bytes for the raw names.
struct OpenedPackage {
  Archive archive;
  ArchiveReader read;
  std::uint64_t size = 0;
  common::UniqueFd fd;  // the descriptor `read` reads, for a file
};

std::expected<OpenedPackage, std::string> open_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected("cannot open plugin package: " + common::os_error_text(errno));
  }
  // A second descriptor of the same open file reads the raw names: zip_fdopen
  // owns the first one once it succeeds.
  common::UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.ok()) {
    const int err = errno;
    ::close(fd);
    return std::unexpected("cannot open plugin package: " + common::os_error_text(err));
  }
  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (za == nullptr) {
    ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
    return std::unexpected("invalid plugin ZIP: " + code_text(code));
  }
  Archive archive(za);
  struct stat st {};
  if (::fstat(own.get(), &st) != 0) {
    return std::unexpected("cannot open plugin package: " + common::os_error_text(errno));
  }
  const int fd_raw = own.get();
  return OpenedPackage{
      std::move(archive),
      [fd_raw](std::uint64_t offset, std::size_t length) {
        std::string out(length, '\0');
        std::size_t done = 0;
        while (done < length) {
          const ssize_t got = ::pread(fd_raw, out.data() + done, length - done, static_cast<off_t>(offset + done));
          if (got < 0 && errno == EINTR) {
            continue;
          }
          if (got <= 0) {
            break;
          }
          done += static_cast<std::size_t>(got);
        }
        out.resize(done);
        return out;
      },
      static_cast<std::uint64_t>(st.st_size), std::move(own)};
}

std::expected<OpenedPackage, std::string> open_memory(std::span<const unsigned char> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* za = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  if (za == nullptr) {
    if (source != nullptr) {
      zip_source_free(source);
    }
    std::string text = "invalid plugin ZIP: " + error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_error_fini(&error);
  return OpenedPackage{
      Archive(za),
      [bytes](std::uint64_t offset, std::size_t length) {
        if (offset >= bytes.size()) {
          return std::string();
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size() - offset));
        return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, n);
      },
      bytes.size(), common::UniqueFd(-1)};
}

// A name holding a control byte (NUL included), or whose local header names
// something else than the central directory: the files written would not be
// the ones a reader of the archive sees listed.
bool is_forged_name(const RawZipName& raw) {
  return raw.local != raw.central ||
         std::ranges::any_of(raw.central, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The central name, normalised, with control bytes written as \xNN so that
// the message stays one readable line.
std::string shown_name(const std::string& raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : normalize_package_path(raw)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The entry's data, never more than kMaxPackageEntryBytes + 1 bytes of it.
std::expected<std::string, std::string> read_entry(zip_t* za, zip_uint64_t index, std::uint64_t declared) {
  EntryFile file(zip_fopen_index(za, index, 0));
  if (!file) {
    return std::unexpected("cannot read plugin ZIP entry: " + error_text(zip_get_error(za)));
  }
  constexpr std::uint64_t kReadLimit = kMaxPackageEntryBytes + 1;
  std::string data;
  data.reserve(std::min(declared, kMaxPackageEntryBytes));
  std::string chunk(kReadChunkBytes, '\0');
  while (data.size() < kReadLimit) {
    const std::uint64_t want = std::min<std::uint64_t>(kReadChunkBytes, kReadLimit - data.size());
    const zip_int64_t got = zip_fread(file.get(), chunk.data(), want);
    if (got < 0) {
      return std::unexpected("cannot extract plugin ZIP entry: " + error_text(zip_file_get_error(file.get())));
    }
    if (got == 0) {
      break;
    }
    data.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return data;
}

}  // namespace

std::expected<std::vector<PackageEntry>, std::string> read_package_entries(const PackageSource& package) {
  auto archive = std::holds_alternative<std::filesystem::path>(package)
                     ? open_file(std::get<std::filesystem::path>(package))
                     : open_memory(std::get<std::span<const unsigned char>>(package));
  if (!archive) {
    return std::unexpected(archive.error());
  }
  zip_t* za = archive->archive.get();
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > kMaxPackageEntries) {
    return std::unexpected("plugin package has too many entries (max " + std::to_string(kMaxPackageEntries) + ")");
  }
  auto raw_names = read_raw_zip_names(archive->read, archive->size, kMaxPackageEntries);
  if (!raw_names) {
    return std::unexpected("invalid plugin ZIP: " + raw_names.error());
  }
  const std::vector<RawZipName>& raw = *raw_names;
  if (raw.size() != static_cast<std::uint64_t>(count)) {
    return std::unexpected(std::string("invalid plugin ZIP: damaged central directory"));
  }
  std::vector<PackageEntry> entries;
  std::unordered_set<std::string> seen;
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
      return std::unexpected("cannot read plugin ZIP entry: " + error_text(zip_get_error(za)));
    }
    const std::string_view name(st.name);
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
      continue;
    }
    if (is_forged_name(raw[i])) {
      return std::unexpected("unsafe or duplicate plugin ZIP path: " + shown_name(raw[i].central));
    }
    std::string path = normalize_package_path(name);
    if (!is_safe_relative_path(path) || seen.contains(path)) {
      return std::unexpected("unsafe or duplicate plugin ZIP path: " + path);
    }
    // The declared size is judged before inflating; the small caps bound
    // what a bomb can cost, so no ratio rule is needed on top.
    const std::uint64_t declared = common::zip_member_sizes(za, i).declared;
    if (declared > kMaxPackageEntryBytes || saturating_add(total, declared) > kMaxPackageBytes) {
      return std::unexpected(kSizeLimitText);
    }
    auto data = read_entry(za, i, declared);
    if (!data) {
      return std::unexpected(data.error());
    }
    total = saturating_add(total, data->size());
    if (data->size() > kMaxPackageEntryBytes || total > kMaxPackageBytes) {
      return std::unexpected(kSizeLimitText);
    }
    seen.insert(path);
    entries.push_back(PackageEntry{std::move(path), std::move(*data)});
  }
  return entries;
}

}  // namespace corvane::extensions
