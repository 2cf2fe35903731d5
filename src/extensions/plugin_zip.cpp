#include "extensions/plugin_zip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include "common/os_error.h"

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

std::expected<Archive, std::string> open_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected("cannot open plugin package: " + common::os_error_text(errno));
  }
  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (za == nullptr) {
    ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
    return std::unexpected("invalid plugin ZIP: " + code_text(code));
  }
  return Archive(za);
}

std::expected<Archive, std::string> open_memory(std::span<const unsigned char> bytes) {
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
  return Archive(za);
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
  zip_t* za = archive->get();
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > kMaxPackageEntries) {
    return std::unexpected("plugin package has too many entries (max " + std::to_string(kMaxPackageEntries) + ")");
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
    std::string path = normalize_package_path(name);
    if (!is_safe_relative_path(path) || seen.contains(path)) {
      return std::unexpected("unsafe or duplicate plugin ZIP path: " + path);
    }
    const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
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
