/*
 * Cuts a part's inflated bytes into type, length and payload records while the chunks arrive, and
 * hands the wanted ones to a callback. read_records feeds every chunk to one Splitter, whose state
 * lasts between chunks, so a record may be cut at any byte. At a record boundary the Splitter
 * first tries to take the record straight out of the chunk; otherwise it steps through type,
 * length and payload. The first error stops the archive read and becomes the answer.
 * PayloadReader's string methods sit apart from this and decode fields inside a payload.
 */
#include "import_export/spreadsheet/xlsb_records.h"

#include <bit>
#include <cstring>

#include "import_export/spreadsheet/cell_values.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::size_t kMaxWantedRecord = std::size_t{1} << 20;
constexpr int kMaxTypeBytes = 2;
constexpr int kMaxLengthBytes = 4;
constexpr std::uint8_t kMoreBit = 0x80;
constexpr std::uint8_t kValueBits = 0x7F;
constexpr int kBitsPerByte = 7;

// Splits records out of the bytes handed to feed().
class Splitter {
 public:
  Splitter(const std::function<bool(std::uint32_t)>& wanted, const RecordHandler& handler)
      : wanted_(wanted), handler_(handler) {}

  std::expected<void, SpreadsheetError> feed(std::string_view bytes) {
    while (!bytes.empty()) {
      if (state_ == State::Type && bytes_read_ == 0) {
        // Tried only at a record boundary, because whole_record parses from the first type byte
        // and ignores any half-read header.
        if (auto whole = whole_record(bytes); !whole) {
          return std::unexpected(std::move(whole.error()));
        } else if (*whole) {
          continue;
        }
      }
      switch (state_) {
        case State::Type:
        case State::Length: {
          const auto byte = static_cast<std::uint8_t>(bytes.front());
          bytes.remove_prefix(1);
          if (auto header = header_byte(byte); !header) {
            return header;
          }
          break;
        }
        case State::Payload: {
          // A payload may span chunks: with 10 bytes due and 4 in the chunk, 4 are taken and 6
          // stay due. Unwanted payloads are counted off without being stored.
          const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
          if (keeping_) {
            payload_.append(bytes.substr(0, take));
          }
          bytes.remove_prefix(take);
          remaining_ -= take;
          if (remaining_ == 0) {
            if (auto done = finish(); !done) {
              return done;
            }
          }
          break;
        }
      }
    }
    return {};
  }

  bool between_records() const { return state_ == State::Type && bytes_read_ == 0; }

 private:
  enum class State { Type, Length, Payload };

  // Reads a little-endian base-128 field of at most `max_bytes` bytes from the
  // front of `bytes`; false when it does not end within them.
  static bool varint(std::string_view& bytes, int max_bytes, std::uint32_t& value) {
    value = 0;
    // The bytes 0x9C 0x01 give 0x1C | (1 << 7) = 156. `bytes` moves forward only on success, so a
    // field cut off by the chunk's end can be read again byte by byte.
    for (int i = 0; i < max_bytes && i < static_cast<int>(bytes.size()); ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
      value |= static_cast<std::uint32_t>(byte & kValueBits) << (kBitsPerByte * i);
      if ((byte & kMoreBit) == 0) {
        bytes.remove_prefix(static_cast<std::size_t>(i) + 1);
        return true;
      }
    }
    return false;
  }

  // Hands over the record at the front of `bytes` without copying it when
  // the whole of it lies there and it is not too long; true when it did (and
  // took it off `bytes`). Anything else is left to the byte-wise path.
  std::expected<bool, SpreadsheetError> whole_record(std::string_view& bytes) {
    std::string_view rest = bytes;
    std::uint32_t type = 0;
    std::uint32_t length = 0;
    // A malformed header and a wanted record over the bound end up here too; the byte-wise path
    // meets them again and reports the error.
    if (!varint(rest, kMaxTypeBytes, type) || !varint(rest, kMaxLengthBytes, length) || length > rest.size() ||
        length > kMaxWantedRecord) {
      return false;
    }
    bytes = rest.substr(length);
    if (!wanted_(type)) {
      return true;
    }
    // The payload is a view into the chunk, so a handler must copy whatever it keeps after
    // returning.
    if (auto done = handler_(type, rest.substr(0, length)); !done) {
      return std::unexpected(std::move(done.error()));
    }
    return true;
  }

  std::expected<void, SpreadsheetError> header_byte(std::uint8_t byte) {
    const bool type = state_ == State::Type;
    std::uint32_t& field = type ? type_ : length_;
    field |= static_cast<std::uint32_t>(byte & kValueBits) << (kBitsPerByte * bytes_read_);
    ++bytes_read_;
    if ((byte & kMoreBit) != 0) {
      // A last permitted byte that still asks for more is an error: 0x80 0x80 fails as a type.
      if (bytes_read_ >= (type ? kMaxTypeBytes : kMaxLengthBytes)) {
        return std::unexpected(SpreadsheetError{"invalid record header"});
      }
      return {};
    }
    bytes_read_ = 0;
    if (type) {
      state_ = State::Length;
      return {};
    }
    keeping_ = wanted_(type_);
    if (keeping_ && length_ > kMaxWantedRecord) {
      return std::unexpected(SpreadsheetError{kRecordTooLongText});
    }
    payload_.clear();
    remaining_ = length_;
    state_ = State::Payload;
    // An empty payload must finish here. The Payload state runs only when another byte comes, so
    // an empty record at the very end would otherwise look cut short.
    return remaining_ == 0 ? finish() : std::expected<void, SpreadsheetError>{};
  }

  std::expected<void, SpreadsheetError> finish() {
    state_ = State::Type;
    const std::uint32_t type = type_;
    // header_byte ORs bits into these fields, so they must be zero before the next header starts.
    type_ = 0;
    length_ = 0;
    if (!keeping_) {
      return {};
    }
    return handler_(type, payload_);
  }

  // Held by reference: both callables must outlive the Splitter.
  const std::function<bool(std::uint32_t)>& wanted_;
  const RecordHandler& handler_;
  State state_ = State::Type;
  int bytes_read_ = 0;
  std::uint32_t type_ = 0, length_ = 0;
  std::uint64_t remaining_ = 0;
  bool keeping_ = false;
  std::string payload_;
};

}  // namespace

std::expected<void, SpreadsheetError> read_records(ZipArchive& archive, std::string_view part,
                                                   const std::function<bool(std::uint32_t type)>& wanted,
                                                   const RecordHandler& handler) {
  Splitter splitter(wanted, handler);
  std::expected<void, SpreadsheetError> outcome;
  auto streamed = archive.read(part, [&](std::string_view chunk) {
    outcome = splitter.feed(chunk);
    return outcome.has_value();
  });
  // Checked first because a sink that stops the reading makes read() answer success; the
  // splitter's error is found only in `outcome`.
  if (!outcome) {
    return outcome;
  }
  if (!streamed) {
    return streamed;
  }
  if (!splitter.between_records()) {
    return std::unexpected(SpreadsheetError{kRecordPastEndText});
  }
  return {};
}

std::string PayloadReader::wide_string() {
  std::string out;
  append_wide_string(out);
  return out;
}

void PayloadReader::append_wide_string(std::string& out) {
  const std::uint32_t units = u32();
  // Comparing with half the remaining bytes refuses a false count before anything is appended.
  // With 7 bytes left, 3 units fit and 4 do not.
  if (units > rest_.size() / 2) {
    ok_ = false;
    return;
  }
  append_utf16le(out, take(std::size_t{units} * 2));
}


}  // namespace corvane::import_export::spreadsheet
