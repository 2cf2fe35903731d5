// A ZIP archive opened for reading entries by name, within a budget: at most
// 1 GiB is inflated from one archive, whatever its entries declare. An entry
// is judged by its declared sizes before it is inflated (common/zip_member.h)
// and never inflated past what it declares. Nothing is allocated by a size an
// entry declares.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "import_export/spreadsheet/spreadsheet_reader.h"

struct zip;

namespace corvane::import_export::spreadsheet {

// Bytes inflated from one archive before reading stops with an error.
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{1} << 30;

inline constexpr const char* kNotZipText = "not a ZIP archive";
inline constexpr const char* kInflatedTooMuchText = "archive inflates past 1 GiB";
inline constexpr const char* kDamagedEntryText = "damaged archive entry";
inline constexpr const char* kDenseEntryText = "archive entry compressed past 100:1";

class ZipArchive {
 public:
  // Opens `path`: "not a ZIP archive" when it is not one.
  static std::expected<ZipArchive, SpreadsheetError> open(const std::filesystem::path& path);

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive();

  // Whether an entry of that exact name exists.
  bool contains(std::string_view name) const;

  // Receives an entry's bytes in pieces; answering false stops reading
  // without an error (the consumer keeps its own).
  using ChunkSink = std::function<bool(std::string_view chunk)>;

  // Streams the entry `name` to `sink`. Errors: "missing archive entry
  // {name}", "damaged archive entry" (unreadable, a wrong checksum, or more
  // data than it declares), "archive inflates past 1 GiB" (also when its
  // declared size passes what is left of the budget, before inflating),
  // "archive entry compressed past 100:1" (a large entry, before inflating).
  std::expected<void, SpreadsheetError> read(std::string_view name, const ChunkSink& sink);

  // The whole entry, or "archive entry too large" past `cap` bytes.
  std::expected<std::string, SpreadsheetError> read_all(std::string_view name, std::size_t cap);

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  explicit ZipArchive(zip* archive) : archive_(archive) {}

  std::unique_ptr<zip, Closer> archive_;
  std::uint64_t inflated_ = 0;
};

}  // namespace corvane::import_export::spreadsheet
