// Reading a whole file into memory under a size cap, refused before any of its
// content is read when its metadata already says it is too large.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace corvane::common {

struct CappedReadError {
  enum class Kind {
    TooLarge,    // larger than the cap (by its metadata, or it grew while being read)
    NotRegular,  // not a regular file (links are followed)
    Io,          // `text` holds the OS error text of stat, open or read
  };
  Kind kind = Kind::Io;
  std::string text;
};

// The file's bytes, at most `cap` of them (exactly `cap` is accepted). The
// metadata is read first; a file whose size exceeds `cap` is refused without
// being opened. Never reads more than `cap` + 1 bytes. Any thread.
std::expected<std::string, CappedReadError> read_capped_file(const std::filesystem::path& path,
                                                             std::uint64_t cap);

// The first `limit` bytes of the file (all of it when it is shorter), without
// reading further. Links are followed. Error: the OS error text of open or
// read. Any thread.
std::expected<std::string, std::string> read_file_prefix(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace corvane::common
