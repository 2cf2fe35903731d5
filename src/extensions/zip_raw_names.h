// The entry names of a ZIP archive exactly as its bytes hold them, read from
// the central directory and from each entry's local header. libzip hands out
// names with NUL bytes turned into spaces and reads only the central name, so
// a package check that must see both reads them here. Pure: no state, any
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::extensions {

struct RawZipName {
  std::string central;  // the name in the central directory
  std::string local;    // the name in the entry's local header
};

// Reads `length` bytes at `offset` of the archive; fewer (or none) when the
// archive ends first or the read fails.
using ArchiveReader = std::function<std::string(std::uint64_t offset, std::size_t length)>;

// The names of every entry in central-directory order (the order libzip
// indexes them in), for an archive of `size` bytes. Reads at most `max_entries`
// entries: more is an error. Error texts: "no end of central directory",
// "damaged central directory", "damaged local header", "too many entries".
std::expected<std::vector<RawZipName>, std::string> read_raw_zip_names(const ArchiveReader& read, std::uint64_t size,
                                                                       std::uint64_t max_entries);

}  // namespace corvane::extensions
