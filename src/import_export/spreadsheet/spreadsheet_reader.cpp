/*
 * Chooses the reader that opens a workbook path and supplies the code behind the compact cell
 * values a range holds. A known extension settles the format; otherwise the readers are tried in a
 * fixed order until one succeeds. CellValue::of and to_cell turn an owning Cell into a compact
 * value and back, while TextStore keeps characters that such values point at. A compact value does
 * not own its text, so whoever makes one must see that the string or store behind it lives longer.
 */
#include "import_export/spreadsheet/spreadsheet_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::array<Format, 4> kDetectionOrder = {Format::Xls, Format::Xlsx, Format::Xlsb, Format::Ods};

// The format a lower-case extension names; a mixed- or upper-case one names none.
std::optional<Format> format_of_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".xls") return Format::Xls;
  if (ext == ".xlsx") return Format::Xlsx;
  if (ext == ".xlsb") return Format::Xlsb;
  if (ext == ".ods") return Format::Ods;
  return std::nullopt;
}

const FormatReader* reader_for(Format format, std::span<const FormatReader> readers) {
  for (const FormatReader& reader : readers) {
    if (reader.format == format) {
      return &reader;
    }
  }
  return nullptr;
}

SpreadsheetError cannot_detect() { return SpreadsheetError{kCannotDetectFormatText}; }

// Texts are copied into blocks of this size; a longer text gets a block of its own.
constexpr std::size_t kTextBlockBytes = 64 * 1024;

}  // namespace

// The result points into `cell`, and for a long text at the caller's `view` object itself, so both
// must stay in place and unchanged while the value is used. `view` is written for such a text
// alone. A short one packs its size into the 28 bits above the four kind and flag bits, hence the
// limit of 2^28 - 1 bytes.
CellValue CellValue::of(const Cell& cell, std::string_view& view) {
  return std::visit(
      [&view](const auto& v) -> CellValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return CellValue();
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return integer(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return number(v);
        } else if constexpr (std::is_same_v<T, DateSerial>) {
          return date(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (v.size() > kMaxShortText) {
            view = v;
            return text_at(view);
          }
          return text(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return boolean(v);
        } else {
          return error(v);
        }
      },
      cell);
}

Cell CellValue::to_cell() const {
  switch (kind()) {
    case Kind::Empty: return Cell();
    case Kind::Integer: return Cell(as_integer());
    case Kind::Number: return Cell(as_number());
    case Kind::Date: return Cell(as_date());
    case Kind::Text: return Cell(std::string(as_text()));
    case Kind::Boolean: return Cell(as_boolean());
    case Kind::Error: return Cell(as_error());
  }
  return Cell();
}

std::string_view TextStore::keep(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  // With 100 bytes of a fresh 65,536-byte block used, 65,436 remain. A 70,000-byte text gets a
  // block of exactly its size and later short texts go on filling the old one; a 65,500-byte text
  // starts a new shared block, and the room left in the old one stays unused.
  if (text.size() > room_) {
    const std::size_t size = std::max(text.size(), kTextBlockBytes);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    if (size == text.size()) {
      // A long text fills its own block; the current one keeps its room.
      std::memcpy(blocks_.back().get(), text.data(), text.size());
      return std::string_view(blocks_.back().get(), text.size());
    }
    free_ = blocks_.back().get();
    room_ = size;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  room_ -= text.size();
  return kept;
}

// Growing a deque at its end leaves references to earlier elements valid, so the address text_at
// stores in a cell holds while more views are added.
const std::string_view& TextStore::keep_view(std::string_view view) { return views_.emplace_back(view); }

void TextStore::share(std::shared_ptr<const void> owner) { shared_.push_back(std::move(owner)); }

std::expected<std::optional<Range>, SpreadsheetError> Workbook::first_worksheet_range(const RangeLimits& limits) {
  const std::vector<std::string> names = sheet_names();
  if (names.empty()) {
    return std::nullopt;
  }
  return worksheet_range(names.front(), limits);
}

OpenResult open_workbook(const std::filesystem::path& path, std::span<const FormatReader> readers) {
  if (auto format = format_of_extension(path)) {
    const FormatReader* reader = reader_for(*format, readers);
    if (reader == nullptr) {
      return std::unexpected(cannot_detect());
    }
    return reader->open(path);
  }
  for (Format format : kDetectionOrder) {
    const FormatReader* reader = reader_for(format, readers);
    if (reader == nullptr) {
      continue;
    }
    // The error of a failed attempt is dropped; the caller gets the general text below if no
    // reader succeeds.
    if (auto opened = reader->open(path)) {
      return opened;
    }
  }
  return std::unexpected(cannot_detect());
}

OpenResult open_workbook(const std::filesystem::path& path) {
  return open_workbook(path, registered_readers());
}

}  // namespace corvane::import_export::spreadsheet
