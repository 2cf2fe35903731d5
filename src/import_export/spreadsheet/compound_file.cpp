/*
 * Pulls one named stream out of a compound file held in memory. open() checks the header, builds
 * the FAT from its scattered sectors and then follows the FAT to gather the directory; the lookup
 * and the stream reads index those two tables, so open() has to succeed first. Streams of 4096
 * bytes or more are followed through the FAT, smaller ones through the mini FAT, which is loaded
 * on first need. Both routes share read_chain(), where loops, bounds and length are checked. The
 * input is viewed, not copied, so it must outlive the CompoundFile object.
 */
#include "import_export/spreadsheet/compound_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "import_export/spreadsheet/little_endian.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::array<unsigned char, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderBytes = 512;

// Header field offsets.
constexpr std::size_t kByteOrderAt = 28;
constexpr std::size_t kSectorShiftAt = 30;
constexpr std::size_t kMiniSectorShiftAt = 32;
constexpr std::size_t kFatSectorCountAt = 44;
constexpr std::size_t kFirstDirectorySectorAt = 48;
constexpr std::size_t kMiniCutoffAt = 56;
constexpr std::size_t kFirstMiniFatSectorAt = 60;
constexpr std::size_t kFirstDifatSectorAt = 68;
constexpr std::size_t kDifatSectorCountAt = 72;
constexpr std::size_t kHeaderDifatAt = 76;
// 76 + 109 * 4 = 512, so these entries run exactly to the end of the header.
constexpr std::size_t kHeaderDifatEntries = 109;

// The file holds the bytes FE FF here, which le_u16 reads as 0xFFFE.
constexpr std::uint16_t kByteOrderMark = 0xFFFE;
constexpr std::uint16_t kSmallSectorShift = 9;   // 512-byte sectors
constexpr std::uint16_t kLargeSectorShift = 12;  // 4096-byte sectors
constexpr std::uint16_t kMiniSectorShift = 6;    // 64-byte mini sectors
constexpr std::uint32_t kMiniSectorBytes = 1u << kMiniSectorShift;
constexpr std::uint32_t kMiniCutoff = 4096;

// Sector numbers above this one are markers, not sectors.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;

// Directory entry layout.
constexpr std::size_t kEntryBytes = 128;
constexpr std::size_t kEntryNameBytes = 64;
constexpr std::size_t kEntryNameLengthAt = 64;
constexpr std::size_t kEntryTypeAt = 66;
constexpr std::size_t kEntryLeftAt = 68;
constexpr std::size_t kEntryRightAt = 72;
constexpr std::size_t kEntryChildAt = 76;
constexpr std::size_t kEntryStartAt = 116;
constexpr std::size_t kEntrySizeAt = 120;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;

// Reads a chain to its end rather than to a stream size.
constexpr std::uint64_t kWholeChain = std::numeric_limits<std::uint64_t>::max();

SpreadsheetError damaged(std::string_view what) {
  return SpreadsheetError{"damaged compound file: " + std::string(what)};
}

// Changes A to Z alone and ignores the locale; other bytes pass through as they are.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a directory entry's UTF-16 name equals the ASCII `name`, ignoring
// ASCII case.
bool entry_name_is(std::string_view entry, std::string_view name) {
  // The length is in bytes: "Workbook" has 8 characters, so it must be (8 + 1) * 2 = 18. Capping
  // it at 64 keeps the reads below inside the entry's name field.
  const std::uint16_t length = le_u16(entry, kEntryNameLengthAt);
  // The stored length counts the terminating NUL.
  if (length > kEntryNameBytes || length != (name.size() + 1) * 2) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::uint16_t unit = le_u16(entry, i * 2);
    // The range test comes before the cast, which would otherwise cut 0x0157 down to 0x57 and let
    // it pass for 'W'.
    if (unit > 0x7F || ascii_lower(static_cast<char>(unit)) != ascii_lower(name[i])) {
      return false;
    }
  }
  return true;
}

class CompoundFile {
 public:
  explicit CompoundFile(std::string_view file) : file_(file) {}

  std::expected<void, SpreadsheetError> open() {
    if (!has_compound_signature(file_) || file_.size() < kHeaderBytes) {
      return std::unexpected(SpreadsheetError{kNotCompoundFileText});
    }
    const std::uint16_t shift = le_u16(file_, kSectorShiftAt);
    // The shift is confined to 9 or 12 before it is used, so sector_bytes_ is 512 or 4096 and a
    // multiple of 4, as the table loops need.
    if (le_u16(file_, kByteOrderAt) != kByteOrderMark ||
        (shift != kSmallSectorShift && shift != kLargeSectorShift) ||
        le_u16(file_, kMiniSectorShiftAt) != kMiniSectorShift || le_u32(file_, kMiniCutoffAt) != kMiniCutoff) {
      return std::unexpected(damaged("unsupported header"));
    }
    large_sectors_ = shift == kLargeSectorShift;
    sector_bytes_ = 1u << shift;
    // The header takes up the first sector-sized block, so a file no longer than one block has no
    // sector to read.
    if (file_.size() <= sector_bytes_) {
      return std::unexpected(damaged("no sectors"));
    }
    // The last sector may be cut short; reads from it are checked.
    sector_count_ = (file_.size() - 1) / sector_bytes_;
    if (auto fat = load_fat(); !fat) {
      return fat;
    }
    // Has to follow load_fat(), since the directory is itself a chain in the FAT. It is read up to
    // its end marker, as no byte size is taken for it.
    auto directory = read_chain(fat_, le_u32(file_, kFirstDirectorySectorAt), kWholeChain, false);
    if (!directory) {
      return std::unexpected(directory.error());
    }
    directory_ = std::move(*directory);
    // The size test goes first because entry(0) must hold a full 128 bytes before its type byte is
    // read.
    if (directory_.size() < kEntryBytes || le_u8(entry(0), kEntryTypeAt) != kRootEntry) {
      return std::unexpected(damaged("no root entry"));
    }
    return {};
  }

  // Expects open() to have succeeded. A 4096-byte stream takes the FAT route; one of 4095 bytes
  // takes the mini route and spans 64 mini sectors, the last giving 63 bytes.
  std::expected<std::string, SpreadsheetError> read_root_stream(std::span<const std::string_view> names) {
    auto found = find_in_root(names);
    if (!found) {
      return std::unexpected(SpreadsheetError{kStreamNotFoundText});
    }
    const std::string_view e = entry(*found);
    const std::uint64_t size = stream_size(e);
    // Bounds the reserve() in read_chain() by the input's length, and keeps a size taken from the
    // file from being mistaken for kWholeChain.
    if (size > file_.size()) {
      return std::unexpected(damaged("stream larger than the file"));
    }
    if (size >= kMiniCutoff) {
      return read_chain(fat_, le_u32(e, kEntryStartAt), size, false);
    }
    // mini_fat_ and mini_stream_ are empty until this succeeds, so it has to run before the chain
    // is read.
    if (auto mini = load_mini_stream(); !mini) {
      return std::unexpected(mini.error());
    }
    return read_chain(mini_fat_, le_u32(e, kEntryStartAt), size, true);
  }

 private:
  // Rounds down, so a partial entry at the end of the directory is not counted.
  std::size_t entry_count() const { return directory_.size() / kEntryBytes; }
  // The index must be below entry_count(). The view points into directory_ and stays usable as
  // long as directory_ is left unchanged.
  std::string_view entry(std::size_t index) const {
    return std::string_view(directory_).substr(index * kEntryBytes, kEntryBytes);
  }
  std::uint64_t stream_size(std::string_view e) const {
    const std::uint64_t size = le_u64(e, kEntrySizeAt);
    // Files with 512-byte sectors keep only the low 32 bits meaningful.
    return large_sectors_ ? size : size & 0xFFFFFFFFu;
  }

  // The bytes of regular sector `n`, shorter than a sector only at the end of
  // the file; nullopt past the end.
  std::optional<std::string_view> sector(std::uint32_t n) const {
    if (n >= sector_count_) {
      return std::nullopt;
    }
    // Adding 1 steps over the header's block: with 512-byte sectors, sector 0 starts at byte 512
    // and sector 2 at byte 1536.
    return file_.substr((static_cast<std::size_t>(n) + 1) * sector_bytes_, sector_bytes_);
  }

  // A cut-short sector is refused because the loop reads every 4-byte entry of it, 128 of them in
  // a 512-byte sector.
  std::expected<void, SpreadsheetError> append_fat_sector(std::uint32_t n) {
    auto bytes = sector(n);
    if (!bytes || bytes->size() < sector_bytes_) {
      return std::unexpected(damaged("FAT sector out of range"));
    }
    for (std::size_t at = 0; at < sector_bytes_; at += 4) {
      fat_.push_back(le_u32(*bytes, at));
    }
    return {};
  }

  // The FAT, from the header's DIFAT entries and then the DIFAT chain.
  std::expected<void, SpreadsheetError> load_fat() {
    // Capping the count by the sectors present limits how large fat_sectors and fat_ can grow.
    const std::uint32_t declared = le_u32(file_, kFatSectorCountAt);
    if (declared > sector_count_) {
      return std::unexpected(damaged("more FAT sectors than the file holds"));
    }
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < kHeaderDifatEntries && fat_sectors.size() < declared; ++i) {
      fat_sectors.push_back(le_u32(file_, kHeaderDifatAt + i * 4));
    }
    // The last 4 bytes of a DIFAT sector hold the number of the next one, leaving 127 entries in
    // 512 bytes. With 200 FAT sectors declared, 109 come from the header and 91 from the first
    // DIFAT sector.
    const std::size_t per_difat_sector = sector_bytes_ / 4 - 1;
    std::uint32_t next = le_u32(file_, kFirstDifatSectorAt);
    std::vector<bool> seen(sector_count_, false);
    while (fat_sectors.size() < declared) {
      auto bytes = sector(next);
      // sector() fails for numbers at or past sector_count_, so seen[next] is reached with a valid
      // index. A sector met twice means the chain loops.
      if (!bytes || bytes->size() < sector_bytes_ || seen[next]) {
        return std::unexpected(damaged("broken DIFAT chain"));
      }
      seen[next] = true;
      for (std::size_t i = 0; i < per_difat_sector && fat_sectors.size() < declared; ++i) {
        fat_sectors.push_back(le_u32(*bytes, i * 4));
      }
      next = le_u32(*bytes, per_difat_sector * 4);
    }
    // Order matters, as entry n has to describe sector n: with 512-byte sectors the first FAT
    // sector covers sectors 0 to 127, the second 128 to 255.
    for (std::uint32_t n : fat_sectors) {
      if (auto appended = append_fat_sector(n); !appended) {
        return appended;
      }
    }
    return {};
  }

  // The root entry's start and size locate the mini stream; both it and its table lie in regular
  // sectors. The members are filled after both reads succeed, so a failure leaves them empty.
  std::expected<void, SpreadsheetError> load_mini_stream() {
    if (mini_loaded_) {
      return {};
    }
    const std::string_view root = entry(0);
    const std::uint64_t size = stream_size(root);
    if (size > file_.size()) {
      return std::unexpected(damaged("mini stream larger than the file"));
    }
    auto stream = read_chain(fat_, le_u32(root, kEntryStartAt), size, false);
    if (!stream) {
      return std::unexpected(stream.error());
    }
    auto table = read_chain(fat_, le_u32(file_, kFirstMiniFatSectorAt), kWholeChain, false);
    if (!table) {
      return std::unexpected(table.error());
    }
    mini_stream_ = std::move(*stream);
    mini_fat_.reserve(table->size() / 4);
    // The table may end in a cut-short sector; bytes that do not make a full entry are dropped.
    for (std::size_t at = 0; at + 4 <= table->size(); at += 4) {
      mini_fat_.push_back(le_u32(*table, at));
    }
    mini_loaded_ = true;
    return {};
  }

  // Follows a chain through `table` from `start`, collecting `size` bytes
  // (or the whole chain). Regular sectors, or 64-byte sectors of the mini
  // stream when `mini`. A chain that loops, leaves the table or the file, or
  // ends before `size` bytes is an error.
  std::expected<std::string, SpreadsheetError> read_chain(const std::vector<std::uint32_t>& table,
                                                          std::uint32_t start, std::uint64_t size,
                                                          bool mini) const {
    // A size of 0 returns an empty string without looking at `start`.
    std::string out;
    if (size != kWholeChain) {
      out.reserve(static_cast<std::size_t>(size));
    }
    std::vector<bool> seen(table.size(), false);
    std::uint32_t n = start;
    while (size == kWholeChain || out.size() < size) {
      // Tested before the range check, which would reject this marker as a number above the
      // regular sectors.
      if (n == kEndOfChain) {
        if (size == kWholeChain) {
          break;
        }
        return std::unexpected(damaged("stream shorter than its size"));
      }
      if (n > kMaxRegularSector || n >= table.size()) {
        return std::unexpected(damaged("sector out of range"));
      }
      // No sector is taken twice, so even a whole-chain read ends after at most table.size()
      // steps.
      if (seen[n]) {
        return std::unexpected(damaged("sector chain loops"));
      }
      seen[n] = true;
      std::string_view bytes;
      if (mini) {
        const std::size_t at = static_cast<std::size_t>(n) * kMiniSectorBytes;
        if (at + kMiniSectorBytes > mini_stream_.size()) {
          return std::unexpected(damaged("mini sector out of range"));
        }
        bytes = std::string_view(mini_stream_).substr(at, kMiniSectorBytes);
      } else {
        auto s = sector(n);
        if (!s) {
          return std::unexpected(damaged("sector out of range"));
        }
        bytes = *s;
      }
      // Trims the last sector to the bytes still owed: a 1000-byte stream in 512-byte sectors
      // takes 512, then 488.
      if (size != kWholeChain) {
        bytes = bytes.substr(0, static_cast<std::size_t>(size - out.size()));
      }
      out.append(bytes);
      n = table[n];
    }
    return out;
  }

  // The directory entry of the first of `names` that the root storage holds.
  std::optional<std::size_t> find_in_root(std::span<const std::string_view> names) const {
    // One slot per name, so preference follows the order of `names` and not the order in which
    // entries are met. If two entries match the same name, the one visited first is kept.
    std::vector<std::optional<std::size_t>> found(names.size());
    std::vector<bool> seen(entry_count(), false);
    // Starts at the root's child and follows left and right links, without relying on the tree's
    // sort order. Child links of the entries met are not followed, so a stream inside a nested
    // storage is not found.
    std::vector<std::uint32_t> pending = {le_u32(entry(0), kEntryChildAt)};
    while (!pending.empty()) {
      const std::uint32_t id = pending.back();
      pending.pop_back();
      // Missing, out-of-range and repeated ids are skipped, not reported, so a damaged tree still
      // yields the entries that can be reached, and a cycle comes to an end.
      if (id == kNoEntry || id >= entry_count() || seen[id]) {
        continue;
      }
      seen[id] = true;
      const std::string_view e = entry(id);
      if (le_u8(e, kEntryTypeAt) == kStreamEntry) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (!found[i] && entry_name_is(e, names[i])) {
            found[i] = id;
          }
        }
      }
      pending.push_back(le_u32(e, kEntryLeftAt));
      pending.push_back(le_u32(e, kEntryRightAt));
    }
    for (const auto& f : found) {
      if (f) {
        return f;
      }
    }
    return std::nullopt;
  }

  std::string_view file_;
  bool large_sectors_ = false;
  std::uint32_t sector_bytes_ = 0;
  // Sectors after the header's block, counting a cut-short one: 1537 bytes in 512-byte sectors
  // give (1537 - 1) / 512 = 3, while 1536 bytes give 2.
  std::size_t sector_count_ = 0;
  // The value at index n is the sector that follows n in its chain, or a marker.
  std::vector<std::uint32_t> fat_;
  std::string directory_;
  bool mini_loaded_ = false;
  std::string mini_stream_;
  std::vector<std::uint32_t> mini_fat_;
};

}  // namespace

bool has_compound_signature(std::string_view file) {
  // std::equal reads 8 bytes of `file` unchecked, hence the length test. The cast matters where
  // char is signed: 0xD0 would compare as -48.
  return file.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), file.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

std::expected<std::string, SpreadsheetError> read_root_stream(std::string_view file,
                                                              std::span<const std::string_view> names) {
  // Borrows `file` for the length of this call; the returned string owns its bytes.
  CompoundFile compound(file);
  if (auto opened = compound.open(); !opened) {
    return std::unexpected(opened.error());
  }
  return compound.read_root_stream(names);
}

}  // namespace corvane::import_export::spreadsheet
