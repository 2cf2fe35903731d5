/*
 * Reads named entries of a zip file through libzip and passes the inflated bytes to a sink in
 * chunks of at most 64 KiB. read() judges the declared sizes before opening an entry and counts
 * the real bytes while inflating. That count carries over from one entry to the next, so entries
 * share one budget, and reading the same entry twice is charged twice. read_all() builds on read()
 * to collect an entry into a capped string.
 */
#include "import_export/spreadsheet/zip_archive.h"

#include <zip.h>

#include <array>

#include "common/zip_member.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

SpreadsheetError error(std::string text) { return SpreadsheetError{std::move(text)}; }

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

// Closes the archive without writing anything back, which suits one opened read-only.
void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::~ZipArchive() = default;

std::expected<ZipArchive, SpreadsheetError> ZipArchive::open(const std::filesystem::path& path) {
  int code = 0;
  zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    return std::unexpected(error(kNotZipText));
  }
  return ZipArchive(archive);
}

bool ZipArchive::contains(std::string_view name) const {
  // libzip needs a null-terminated name, which a string_view does not guarantee, hence the copy.
  return zip_name_locate(archive_.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::expected<void, SpreadsheetError> ZipArchive::read(std::string_view name, const ChunkSink& sink) {
  const zip_int64_t index = zip_name_locate(archive_.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    return std::unexpected(error("missing archive entry " + std::string(name)));
  }
  // Judged before inflating: a member that declares more than the budget
  // left, or a huge member compressed far past what text allows, is a bomb.
  const common::ZipMemberSizes sizes = common::zip_member_sizes(archive_.get(), static_cast<zip_uint64_t>(index));
  switch (common::check_zip_member(sizes, kMaxInflatedBytes - inflated_)) {
    case common::ZipMemberCheck::TooLarge:
      return std::unexpected(error(kInflatedTooMuchText));
    case common::ZipMemberCheck::TooDense:
      return std::unexpected(error(kDenseEntryText));
    case common::ZipMemberCheck::Fits:
      break;
  }
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) {
    return std::unexpected(error(kDamagedEntryText));
  }
  std::array<char, kChunkBytes> buffer;
  std::uint64_t member_bytes = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    // libzip verifies the checksum on reaching the end of the data, so damage may surface after
    // earlier chunks have already gone to the sink.
    if (got < 0) {
      return std::unexpected(error(kDamagedEntryText));
    }
    if (got == 0) {
      return {};
    }
    inflated_ += static_cast<std::uint64_t>(got);
    // Tested before the sink runs, so the chunk that crosses the budget is never handed over.
    if (inflated_ > kMaxInflatedBytes) {
      return std::unexpected(error(kInflatedTooMuchText));
    }
    // More than the member declares is a damaged (or lying) member.
    member_bytes += static_cast<std::uint64_t>(got);
    if (member_bytes > sizes.declared) {
      return std::unexpected(error(kDamagedEntryText));
    }
    // A sink that answers false ends the read as a success; a caller that stops because of a
    // problem must record it itself.
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return {};
    }
  }
}

std::expected<std::string, SpreadsheetError> ZipArchive::read_all(std::string_view name, std::size_t cap) {
  std::string out;
  bool too_large = false;
  auto done = read(name, [&](std::string_view chunk) {
    // `out` never grows past `cap`, so the subtraction cannot wrap. With a cap of 10 and 8 bytes
    // held, a chunk of 3 is refused whole.
    if (chunk.size() > cap - out.size()) {
      too_large = true;
      return false;
    }
    out.append(chunk);
    return true;
  });
  if (!done) {
    return std::unexpected(std::move(done.error()));
  }
  if (too_large) {
    return std::unexpected(error("archive entry too large"));
  }
  return out;
}

}  // namespace corvane::import_export::spreadsheet
