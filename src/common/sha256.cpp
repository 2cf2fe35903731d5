#include "common/sha256.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <openssl/evp.h>

namespace corvane::common {

namespace {

// OpenSSL only fails here when out of memory or when its default provider is
// missing; neither can be handled meaningfully by a caller that needs a digest.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "sha256: %s failed\n", what);
  std::abort();
}

// The algorithm fetched from its provider once: passing EVP_sha256() makes
// every digest look it up again, which costs about as much as hashing a few
// kilobytes. Kept for the life of the process.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (algorithm == nullptr) {
    die("EVP_MD_fetch");
  }
  return algorithm;
}

std::span<const unsigned char> as_bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

Sha256Digest sha256(std::span<const unsigned char> bytes) {
  Sha256Digest out{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, sha256_algorithm(), nullptr) != 1 ||
      size != out.size()) {
    die("EVP_Digest");
  }
  return out;
}

Sha256Digest sha256(std::string_view bytes) { return sha256(as_bytes(bytes)); }

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

std::string sha256_hex(std::span<const unsigned char> bytes) { return to_hex(sha256(bytes)); }
std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) {
    die("EVP_MD_CTX_new");
  }
  if (EVP_DigestInit_ex(ctx_, sha256_algorithm(), nullptr) != 1) {
    die("EVP_DigestInit_ex");
  }
}

Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(std::span<const unsigned char> bytes) {
  if (EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) {
    die("EVP_DigestUpdate");
  }
}

void Sha256::update(std::string_view bytes) { update(as_bytes(bytes)); }

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx_, out.data(), &size) != 1 || size != out.size()) {
    die("EVP_DigestFinal_ex");
  }
  return out;
}

}  // namespace corvane::common
