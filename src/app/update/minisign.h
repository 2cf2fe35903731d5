// Verification of minisign signatures with libsodium.
//
// A public key is given as Base64 of a minisign public-key file (an
// "untrusted comment:" line, then Base64 of "Ed", an 8-byte key id and the
// 32-byte Ed25519 key). A signature is the text of a minisign signature file:
// an untrusted comment, Base64 of the algorithm ("Ed": Ed25519 over the file;
// "ED": Ed25519 over the file's BLAKE2b-512), key id and 64-byte signature,
// a "trusted comment:" line, and Base64 of the global signature over the
// signature and the trusted comment. Every Base64 text is decoded strictly.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::app::update {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> key_id{};
  std::array<unsigned char, kPublicKeyBytes> key{};
};

// Errors: "The update public key is not valid: {why}".
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_key_file);

// Checks `signature_file` (the signature file's text) against the bytes of
// the file at `path`, read in pieces (a prehashed "ED" signature) or whole
// ("Ed"). Errors name what failed: a malformed signature, another key, a
// signature that does not match the file or a trusted comment that does not
// match its global signature.
std::expected<void, std::string> verify_file(const PublicKey& key, std::string_view signature_file,
                                             const std::filesystem::path& path);

// Strict standard Base64 (with padding) through libsodium; none when the text
// does not decode.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace corvane::app::update
