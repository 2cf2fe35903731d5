// SHA-256 digests (OpenSSL), raw or as lower-case hexadecimal text.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace corvane::common {

using Sha256Digest = std::array<unsigned char, 32>;

// The digest of `bytes`. Never fails: a library that cannot compute SHA-256 is
// a broken installation, and the process aborts with one stderr line. Any thread.
Sha256Digest sha256(std::span<const unsigned char> bytes);
Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const unsigned char> bytes);
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal text of any digest.
std::string to_hex(std::span<const unsigned char> bytes);

// An incremental digest for input that arrives in pieces (files, downloads).
// Move-only; one thread at a time.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void update(std::span<const unsigned char> bytes);
  void update(std::string_view bytes);
  // The digest of everything given so far. REQUIRES: called once, last.
  Sha256Digest finish();

 private:
  evp_md_ctx_st* ctx_ = nullptr;
};

}  // namespace corvane::common
