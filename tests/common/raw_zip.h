// ZIP archives written byte by byte, so that a test controls what libzip's
// writer would not let it: names holding NUL bytes, a local header naming
// something else than the central directory, declared sizes that lie, and
// members inflating to gigabytes made in milliseconds (zlib).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing {

struct RawZipMember {
  std::string name;                       // central directory name
  std::optional<std::string> local_name;  // local header name, when it differs
  std::string stored;                     // the bytes as stored (raw deflate or plain)
  std::uint16_t method = 8;               // 8 deflate, 0 stored
  std::uint32_t crc = 0;
  std::uint32_t declared = 0;  // uncompressed size written in both headers
};

namespace raw_zip_detail {

inline void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// Raw deflate of `data`, ending the piece with `flush` (Z_FULL_FLUSH leaves a
// byte-aligned piece that refers to nothing before it; Z_FINISH ends the stream).
inline std::string deflate_piece(const std::string& data, int flush) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, flush);
  if ((flush == Z_FINISH && rc != Z_STREAM_END) || (flush != Z_FINISH && rc != Z_OK)) {
    throw std::runtime_error("deflate");
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace raw_zip_detail

// A deflated member holding `data`.
inline RawZipMember deflated_member(std::string name, const std::string& data) {
  return {std::move(name), std::nullopt, raw_zip_detail::deflate_piece(data, Z_FINISH), 8,
          raw_zip_detail::crc_of(data), static_cast<std::uint32_t>(data.size())};
}

// A member stored as it is (no compression).
inline RawZipMember stored_member(std::string name, const std::string& data) {
  return {std::move(name), std::nullopt, data, 0, raw_zip_detail::crc_of(data),
          static_cast<std::uint32_t>(data.size())};
}

// A member inflating to `prefix`, `mebibytes` MiB of spaces and `suffix`,
// stored in about 1 KB per MiB: one deflated MiB is repeated. It declares
// its true size unless `declared` is given.
inline RawZipMember bomb_member(std::string name, const std::string& prefix, std::uint32_t mebibytes,
                                const std::string& suffix, std::optional<std::uint32_t> declared = std::nullopt) {
  using namespace raw_zip_detail;
  const std::string mib(std::size_t{1} << 20, ' ');
  const std::string piece = deflate_piece(mib, Z_FULL_FLUSH);
  std::string stored = deflate_piece(prefix, Z_FULL_FLUSH);
  stored.reserve(stored.size() + piece.size() * mebibytes + 64);
  const uLong mib_crc = crc_of(mib);
  uLong crc = crc_of(prefix);
  for (std::uint32_t i = 0; i < mebibytes; ++i) {
    stored += piece;
    crc = crc32_combine(crc, mib_crc, static_cast<z_off_t>(mib.size()));
  }
  stored += deflate_piece(suffix, Z_FINISH);
  crc = crc32_combine(crc, crc_of(suffix), static_cast<z_off_t>(suffix.size()));
  const std::uint64_t size = prefix.size() + (std::uint64_t{mebibytes} << 20) + suffix.size();
  if (size > UINT32_MAX) {
    throw std::runtime_error("bomb_member: past 4 GiB");
  }
  return {std::move(name), std::nullopt, std::move(stored), 8, static_cast<std::uint32_t>(crc),
          declared.value_or(static_cast<std::uint32_t>(size))};
}

// The archive's bytes: local headers and data in order, then the central
// directory and its end record.
inline std::string raw_zip(const std::vector<RawZipMember>& members) {
  using raw_zip_detail::put;
  std::string out;
  std::string central;
  for (const RawZipMember& m : members) {
    const std::string& local_name = m.local_name.value_or(m.name);
    const std::uint64_t offset = out.size();
    put(out, 0x04034b50, 4);
    put(out, 20, 2);  // version needed
    put(out, 0, 2);   // flags
    put(out, m.method, 2);
    put(out, 0, 4);   // time and date
    put(out, m.crc, 4);
    put(out, m.stored.size(), 4);
    put(out, m.declared, 4);
    put(out, local_name.size(), 2);
    put(out, 0, 2);
    out += local_name;
    out += m.stored;

    put(central, 0x02014b50, 4);
    put(central, 0x031e, 2);  // made by: Unix
    put(central, 20, 2);
    put(central, 0, 2);
    put(central, m.method, 2);
    put(central, 0, 4);
    put(central, m.crc, 4);
    put(central, m.stored.size(), 4);
    put(central, m.declared, 4);
    put(central, m.name.size(), 2);
    put(central, 0, 2);  // extra
    put(central, 0, 2);  // comment
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    put(central, std::uint64_t{0100644} << 16, 4);
    put(central, offset, 4);
    central += m.name;
  }
  const std::uint64_t central_at = out.size();
  out += central;
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, members.size(), 2);
  put(out, members.size(), 2);
  put(out, central.size(), 4);
  put(out, central_at, 4);
  put(out, 0, 2);
  return out;
}

}  // namespace corvane::testing
