// Little-endian integers and doubles read out of a byte buffer.
// REQUIRES (every function): `offset` + the value's size <= bytes.size();
// callers check bounds before reading.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::import_export::spreadsheet {

inline std::uint8_t le_u8(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint8_t>(bytes[offset]);
}

inline std::uint16_t le_u16(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(le_u8(bytes, offset) | (le_u8(bytes, offset + 1) << 8));
}

inline std::uint32_t le_u32(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(le_u16(bytes, offset)) |
         (static_cast<std::uint32_t>(le_u16(bytes, offset + 2)) << 16);
}

inline std::uint64_t le_u64(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint64_t>(le_u32(bytes, offset)) |
         (static_cast<std::uint64_t>(le_u32(bytes, offset + 4)) << 32);
}

inline double le_f64(std::string_view bytes, std::size_t offset) {
  return std::bit_cast<double>(le_u64(bytes, offset));
}

}  // namespace corvane::import_export::spreadsheet
