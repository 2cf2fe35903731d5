// Checks on one member of a ZIP archive, made from the sizes its central
// directory declares before any of it is inflated, so that an archive bomb is
// refused without spending the time to inflate it. Readers still count what
// they inflate and stop at their own caps: a member may declare less than it
// holds.
#pragma once

#include <cstdint>

struct zip;

namespace corvane::common {

// Past this declared size a member must not be compressed more than
// kMaxZipMemberRatio to 1. Text and XML of ordinary files stay far below it.
inline constexpr std::uint64_t kDenseZipMemberFloor = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kMaxZipMemberRatio = 100;

struct ZipMemberSizes {
  std::uint64_t declared = 0;    // uncompressed size
  std::uint64_t compressed = 0;  // stored size
};

enum class ZipMemberCheck {
  Fits,
  TooLarge,  // declares more than the reader's cap
  TooDense,  // declares more than kDenseZipMemberFloor at a ratio past kMaxZipMemberRatio:1
};

// The sizes the central directory lists for member `index`. An unknown size
// (or a member that cannot be looked up) reads as the largest value for the
// declared size, so it never fits a cap, and as 0 for the compressed one.
ZipMemberSizes zip_member_sizes(zip* archive, std::uint64_t index);

// Judges declared sizes against `cap` (the most the reader will inflate of
// this member) and the ratio rule.
ZipMemberCheck check_zip_member(const ZipMemberSizes& sizes, std::uint64_t cap);

}  // namespace corvane::common
