/*
 * Walks a ZIP archive's own structures through the caller's read function and collects each
 * entry's name from both places that store it. find_directory locates the central directory from
 * the archive's tail, read_raw_zip_names steps through its records, and local_offset tells where
 * each record's local header starts. Sizes and signatures are tested before a record's fields are
 * used, because a failed read shows only as a short string. The first failed test ends the call
 * with an error and no partial list.
 */
#include "extensions/zip_raw_names.h"

#include <string_view>

#include "import_export/spreadsheet/little_endian.h"

namespace corvane::extensions {

namespace {

using import_export::spreadsheet::le_u16;
using import_export::spreadsheet::le_u32;
using import_export::spreadsheet::le_u64;

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kEnd64LocatorBytes = 20;
constexpr std::size_t kEnd64Bytes = 56;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kLocalBytes = 30;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kZip64Extra = 0x0001;

// Both values are as the archive states them; the walk over the records is what tests them.
struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
};

// The last end-of-central-directory record whose comment fits the archive,
// and the ZIP64 record it points to when its fields are saturated.
std::expected<Directory, std::string> find_directory(const ArchiveReader& read, std::uint64_t size) {
  // The record is 22 bytes and its comment at most 65,535, so the last 65,557 bytes are enough to
  // find it; a smaller archive is read whole.
  const std::uint64_t tail_start = size > kEndBytes + kMaxComment ? size - kEndBytes - kMaxComment : 0;
  const std::string tail = read(tail_start, static_cast<std::size_t>(size - tail_start));
  // Searches backwards. The decrement in the condition makes the first offset tested the last one
  // where a whole record fits: a 100-byte tail starts at 79 and tests 78 first. A tail under 22
  // bytes gets no pass at all.
  for (std::size_t at = tail.size() >= kEndBytes ? tail.size() - kEndBytes + 1 : 0; at-- > 0;) {
    if (le_u32(tail, at) != kEndSignature || at + kEndBytes + le_u16(tail, at + 20) > tail.size()) {
      continue;
    }
    Directory dir{le_u16(tail, at + 10), le_u32(tail, at + 16)};
    if (dir.entries != 0xFFFF && dir.offset != 0xFFFFFFFF) {
      return dir;
    }
    // The locator stands directly before the end record and may lie outside the tail, so it is
    // read again by its absolute offset.
    const std::uint64_t end_at = tail_start + at;
    if (end_at < kEnd64LocatorBytes) {
      return std::unexpected("damaged central directory");
    }
    const std::string locator = read(end_at - kEnd64LocatorBytes, kEnd64LocatorBytes);
    if (locator.size() != kEnd64LocatorBytes || le_u32(locator, 0) != kEnd64LocatorSignature) {
      return std::unexpected("damaged central directory");
    }
    const std::string end64 = read(le_u64(locator, 8), kEnd64Bytes);
    if (end64.size() != kEnd64Bytes || le_u32(end64, 0) != kEnd64Signature) {
      return std::unexpected("damaged central directory");
    }
    // Both values come from the ZIP64 record, even when only one of the short fields was
    // saturated.
    return Directory{le_u64(end64, 32), le_u64(end64, 48)};
  }
  return std::unexpected("no end of central directory");
}

// The local header offset of a central entry, from its ZIP64 extra field when
// the 32-bit field is saturated.
std::optional<std::uint64_t> local_offset(std::string_view header, std::string_view extra) {
  std::uint64_t offset = le_u32(header, 42);
  if (offset != 0xFFFFFFFF) {
    return offset;
  }
  // The ZIP64 field lists, in this order, only the saturated values.
  std::size_t skip = (le_u32(header, 24) == 0xFFFFFFFF ? 8 : 0) + (le_u32(header, 20) == 0xFFFFFFFF ? 8 : 0);
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint64_t id = le_u16(extra, at);
    const std::size_t length = static_cast<std::size_t>(le_u16(extra, at + 2));
    // A field that claims to run past the extra data ends the search; the caller then reports a
    // damaged local header.
    if (at + 4 + length > extra.size()) {
      break;
    }
    // With both sizes saturated, skip is 16 and the field needs at least 24 bytes, the offset
    // being its third value.
    if (id == kZip64Extra && skip + 8 <= length) {
      return le_u64(extra, at + 4 + skip);
    }
    at += 4 + length;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<RawZipName>, std::string> read_raw_zip_names(const ArchiveReader& read, std::uint64_t size,
                                                                       std::uint64_t max_entries) {
  auto dir = find_directory(read, size);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  // The count comes from the archive itself, so testing it before the loop is what bounds the
  // reads and the size of the list.
  if (dir->entries > max_entries) {
    return std::unexpected("too many entries");
  }
  std::vector<RawZipName> names;
  std::uint64_t at = dir->offset;
  for (std::uint64_t i = 0; i < dir->entries; ++i) {
    const std::string header = read(at, kCentralBytes);
    if (header.size() != kCentralBytes || le_u32(header, 0) != kCentralSignature) {
      return std::unexpected("damaged central directory");
    }
    const std::size_t name_length = static_cast<std::size_t>(le_u16(header, 28));
    const std::size_t extra_length = static_cast<std::size_t>(le_u16(header, 30));
    const std::size_t comment_length = static_cast<std::size_t>(le_u16(header, 32));
    const std::string variable = read(at + kCentralBytes, name_length + extra_length);
    if (variable.size() != name_length + extra_length) {
      return std::unexpected("damaged central directory");
    }
    RawZipName name{variable.substr(0, name_length), {}};
    const auto offset = local_offset(header, std::string_view(variable).substr(name_length));
    // An unknown offset becomes an empty string, which fails the size test below; `*offset` is
    // therefore only used further down when it holds a value.
    const std::string local = offset ? read(*offset, kLocalBytes) : std::string();
    if (local.size() != kLocalBytes || le_u32(local, 0) != kLocalSignature) {
      return std::unexpected("damaged local header");
    }
    // The local header's own name length is used, since it may differ from the central one.
    const std::size_t local_name_length = static_cast<std::size_t>(le_u16(local, 26));
    name.local = read(*offset + kLocalBytes, local_name_length);
    if (name.local.size() != local_name_length) {
      return std::unexpected("damaged local header");
    }
    names.push_back(std::move(name));
    // The entry comment is never read, but its length must be counted to land on the next record.
    at += kCentralBytes + name_length + extra_length + comment_length;
  }
  return names;
}

}  // namespace corvane::extensions
