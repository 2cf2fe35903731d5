#include "import_export/spreadsheet/xls_text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "common/text.h"
#include "import_export/spreadsheet/cell_values.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::uint16_t kCodePageUtf16 = 1200;
constexpr std::uint16_t kCodePageAscii = 367;
constexpr std::uint16_t kCodePageMacRoman = 10000;
constexpr std::uint16_t kCodePageMacRomanOld = 32768;
constexpr std::uint16_t kCodePageWindowsLatinOld = 32769;

constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr std::size_t kConvertChunk = 1024;

// Flags byte of a BIFF8 string.
constexpr std::uint8_t kHighByte = 0x01;
constexpr std::uint8_t kHasExtended = 0x04;
constexpr std::uint8_t kHasRuns = 0x08;
constexpr std::size_t kRunBytes = 4;
// Character count and flags byte.
constexpr std::size_t kStringHeadBytes = 3;

std::string iconv_name(std::uint16_t code_page) {
  switch (code_page) {
    case kCodePageAscii: return "ASCII";
    case kCodePageMacRoman:
    case kCodePageMacRomanOld: return "MACINTOSH";
    case kCodePageWindowsLatinOld:
    case kCodePageUtf16: return "CP1252";  // byte strings never hold UTF-16
    default: return fmt::format("CP{}", code_page);
  }
}

constexpr std::uint64_t kHighBits = 0x8080'8080'8080'8080u;

// The length of the ASCII run at the start of `chars`, found a word at a
// time: at least every whole word before the first high byte.
std::size_t ascii_words(std::string_view chars) {
  std::size_t ascii = 0;
  for (std::uint64_t word = 0; ascii + sizeof word <= chars.size(); ascii += sizeof word) {
    std::memcpy(&word, chars.data() + ascii, sizeof word);
    if ((word & kHighBits) != 0) {
      break;
    }
  }
  return ascii;
}

bool is_ascii(std::string_view chars) {
  for (std::size_t i = ascii_words(chars); i < chars.size(); ++i) {
    if (static_cast<unsigned char>(chars[i]) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Appends one-byte characters (code points U+0000 to U+00FF) as UTF-8.
void append_latin1(std::string_view chars, std::string& out) {
  std::size_t from = 0;
  for (std::size_t i = ascii_words(chars); i < chars.size(); ++i) {
    const auto c = static_cast<unsigned char>(chars[i]);
    if (c >= 0x80) {
      out.append(chars.substr(from, i - from));
      common::append_utf8(out, c);
      from = i + 1;
    }
  }
  out.append(chars.substr(from));
}

std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

void CodePageDecoder::Close::operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }

std::expected<CodePageDecoder, SpreadsheetError> CodePageDecoder::for_code_page(std::uint16_t code_page) {
  iconv_t handle = iconv_open("UTF-8", iconv_name(code_page).c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    return std::unexpected(SpreadsheetError{fmt::format("unsupported code page {}", code_page)});
  }
  return CodePageDecoder(handle);
}

void CodePageDecoder::append(std::string_view bytes, std::string& out) const {
  iconv_t handle = static_cast<iconv_t>(handle_.get());
  iconv(handle, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[kConvertChunk];
  while (in_left > 0) {
    char* put = buffer;
    std::size_t put_left = sizeof buffer;
    const std::size_t result = iconv(handle, &in, &in_left, &put, &put_left);
    out.append(buffer, static_cast<std::size_t>(put - buffer));
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // An undefined or cut-off sequence: mark it and go on after its first byte.
      common::append_utf8(out, kReplacement);
      ++in;
      --in_left;
      iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

bool ContinuedData::settle() {
  while (part_ < parts_.size() && at_ >= parts_[part_].size()) {
    ++part_;
    at_ = 0;
  }
  return part_ < parts_.size();
}

bool ContinuedData::u8(std::uint8_t& value) {
  if (!settle()) {
    return false;
  }
  value = static_cast<std::uint8_t>(parts_[part_][at_++]);
  return true;
}

bool ContinuedData::u16(std::uint16_t& value) {
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
  if (!u8(lo) || !u8(hi)) {
    return false;
  }
  value = static_cast<std::uint16_t>(lo | (hi << 8));
  return true;
}

bool ContinuedData::u32(std::uint32_t& value) {
  std::uint16_t lo = 0;
  std::uint16_t hi = 0;
  if (!u16(lo) || !u16(hi)) {
    return false;
  }
  value = static_cast<std::uint32_t>(lo) | (static_cast<std::uint32_t>(hi) << 16);
  return true;
}

bool ContinuedData::skip(std::uint64_t count) {
  while (count > 0) {
    if (!settle()) {
      return false;
    }
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, parts_[part_].size() - at_));
    at_ += step;
    count -= step;
  }
  return true;
}

bool ContinuedData::string_body(std::uint32_t count, std::uint8_t flags, std::string& out) {
  if (part_ >= parts_.size()) {
    return count == 0;
  }
  // Wide characters gather in units_ so that a surrogate pair split by a
  // join still decodes; one-byte characters are Latin-1 and go straight out.
  units_.clear();
  bool wide = (flags & kHighByte) != 0;
  std::size_t done = 0;
  while (done < count) {
    if (at_ >= parts_[part_].size()) {
      // The characters go on in the next part, behind a flags byte of their own.
      if (part_ + 1 >= parts_.size()) {
        return false;
      }
      ++part_;
      at_ = 0;
      std::uint8_t next_flags = 0;
      if (!u8(next_flags)) {
        return false;
      }
      wide = (next_flags & kHighByte) != 0;
      continue;
    }
    const std::string_view part = parts_[part_];
    const std::size_t width = wide ? 2 : 1;
    const std::size_t available = (part.size() - at_) / width;
    if (available == 0) {
      return false;  // half a character before a join
    }
    const std::size_t take = std::min<std::size_t>(available, count - done);
    const std::string_view chars = part.substr(at_, take * width);
    at_ += chars.size();
    done += take;
    if (wide) {
      units_.append(chars);
      continue;
    }
    append_utf16le(out, units_);
    units_.clear();
    append_latin1(chars, out);
  }
  append_utf16le(out, units_);
  return true;
}

bool ContinuedData::unicode_string(std::string& out) {
  std::uint16_t count = 0;
  std::uint8_t flags = 0;
  return u16(count) && u8(flags) && string_body(count, flags, out);
}

bool ContinuedData::short_unicode_string(std::string& out) {
  std::uint8_t count = 0;
  std::uint8_t flags = 0;
  return u8(count) && u8(flags) && string_body(count, flags, out);
}

bool ContinuedData::plain_rich_string(std::string_view& chars, std::uint64_t& trailing) {
  if (part_ >= parts_.size() || parts_[part_].size() - at_ < kStringHeadBytes) {
    return false;
  }
  const std::string_view part = parts_[part_];
  const std::uint16_t count = u16_at(part, at_);
  const auto flags = static_cast<std::uint8_t>(part[at_ + 2]);
  const std::size_t runs_bytes = (flags & kHasRuns) != 0 ? 2 : 0;
  const std::size_t extended_bytes = (flags & kHasExtended) != 0 ? 4 : 0;
  const std::size_t at = at_ + kStringHeadBytes + runs_bytes + extended_bytes;
  if ((flags & kHighByte) != 0 || at > part.size() || part.size() - at < count) {
    return false;
  }
  const std::size_t runs = runs_bytes != 0 ? u16_at(part, at_ + kStringHeadBytes) : 0;
  std::uint32_t extended = 0;
  if (extended_bytes != 0) {
    const std::size_t field = at_ + kStringHeadBytes + runs_bytes;
    extended = static_cast<std::uint32_t>(u16_at(part, field)) | (static_cast<std::uint32_t>(u16_at(part, field + 2)) << 16);
  }
  chars = part.substr(at, count);
  at_ = at + count;
  trailing = static_cast<std::uint64_t>(runs) * kRunBytes + extended;
  return true;
}

bool ContinuedData::rich_strings(std::uint32_t count, std::vector<std::string_view>& strings,
                                 TextStore& decoded) {
  std::string scratch;
  for (std::uint32_t i = 0; i < count && settle(); ++i) {
    std::string_view chars;
    std::uint64_t trailing = 0;
    if (plain_rich_string(chars, trailing)) {
      if (is_ascii(chars)) {
        strings.push_back(chars);
      } else {
        scratch.clear();
        append_latin1(chars, scratch);
        strings.push_back(decoded.keep(scratch));
      }
      if (trailing != 0 && !skip(trailing)) {
        return false;
      }
      continue;
    }
    scratch.clear();
    if (!rich_string(scratch)) {
      return false;
    }
    strings.push_back(decoded.keep(scratch));
  }
  return true;
}

bool ContinuedData::rich_string(std::string& out) {
  std::uint16_t count = 0;
  std::uint8_t flags = 0;
  std::uint16_t runs = 0;
  std::uint32_t extended = 0;
  if (!u16(count) || !u8(flags)) {
    return false;
  }
  if ((flags & kHasRuns) != 0 && !u16(runs)) {
    return false;
  }
  if ((flags & kHasExtended) != 0 && !u32(extended)) {
    return false;
  }
  return string_body(count, flags, out) && skip(static_cast<std::uint64_t>(runs) * kRunBytes) && skip(extended);
}

}  // namespace corvane::import_export::spreadsheet
