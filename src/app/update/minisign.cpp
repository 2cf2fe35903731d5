/*
 * Checks a file against a minisign signature with libsodium. parse_public_key turns the encoded
 * key file into a PublicKey, which verify_file then uses to check two signatures: one over the
 * file, and one over the first signature joined with the trusted comment. Both split their text
 * with lines_of and decode the binary lines with decode_base64. Each failure comes back as a
 * message, and only an empty success result means that both signatures hold.
 */
#include "app/update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>

namespace corvane::app::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kPlainAlgorithm = "Ed";
constexpr std::string_view kHashedAlgorithm = "ED";
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kHashBytes = 64;  // BLAKE2b-512
constexpr std::size_t kReadPiece = 1 << 16;

bool sodium_ready() {
  // sodium_init answers 1 when the library was already started, so just negative values are
  // failures. The static runs it once and keeps the result for later calls.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The text's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. A final line end adds no
  // empty line: "a\nb\n" gives two lines, "a\n\n" gives "a" and an empty one.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

std::unexpected<std::string> bad_key(std::string_view why) {
  return std::unexpected(fmt::format("The update public key is not valid: {}", why));
}
std::unexpected<std::string> bad_signature(std::string_view why) {
  return std::unexpected(fmt::format("The update signature is not valid: {}", why));
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// BLAKE2b-512 of the file, read in pieces.
std::expected<std::array<unsigned char, kHashBytes>, std::string> hash_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected(fmt::format("could not read the update package {}", path.string()));
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kHashBytes);
  std::vector<char> piece(kReadPiece);
  // The last read usually comes up short and ends the loop, but its bytes still count: 100000
  // bytes arrive as 65536 and then 34464.
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                static_cast<unsigned long long>(got));
    }
  }
  // Reaching the end also sets the fail state, so only bad() tells a real read error apart from
  // it.
  if (in.bad()) {
    return std::unexpected(fmt::format("could not read the update package {}", path.string()));
  }
  std::array<unsigned char, kHashBytes> out{};
  crypto_generichash_final(&state, out.data(), out.size());
  return out;
}

// A plain "Ed" signature covers the file's own bytes, not a hash, so they are needed in one
// buffer.
std::expected<std::string, std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected(fmt::format("could not read the update package {}", path.string()));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::unexpected(fmt::format("could not read the update package {}", path.string()));
  }
  return bytes;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) {
    return std::unexpected(std::string("libsodium could not start"));
  }
  // Base64 never decodes to more bytes than it has characters, so this is large enough; "QUI="
  // takes 4 and yields 2, and the string is cut to that length below.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are set to be ignored, so a space or line break inside the text is invalid. The
  // end pointer must reach the end of the text, or trailing characters would go unnoticed.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(std::string("not valid Base64"));
  }
  out.resize(length);
  return out;
}

// Base64 is undone twice: once for the whole key file, then for its second line, which holds the
// algorithm, the key id and the key in that order.
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_key_file) {
  auto file = decode_base64(base64_key_file);
  if (!file) {
    return bad_key(file.error());
  }
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return bad_key("not a minisign public-key file");
  }
  auto raw = decode_base64(lines[1]);
  if (!raw) {
    return bad_key(raw.error());
  }
  // The exact length is checked first, so the two copies below stay inside the decoded bytes.
  if (raw->size() != kAlgorithmBytes + kKeyIdBytes + kPublicKeyBytes || !raw->starts_with(kPlainAlgorithm)) {
    return bad_key("not an Ed25519 minisign key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + kAlgorithmBytes, kKeyIdBytes);
  std::memcpy(key.key.data(), raw->data() + kAlgorithmBytes + kKeyIdBytes, kPublicKeyBytes);
  return key;
}

std::expected<void, std::string> verify_file(const PublicKey& key, std::string_view signature_file,
                                             const std::filesystem::path& path) {
  if (!sodium_ready()) {
    return std::unexpected(std::string("libsodium could not start"));
  }
  // Unlike the key file, the signature file is taken as plain text, with no outer Base64 layer.
  const auto lines = lines_of(signature_file);
  constexpr std::size_t kSignatureLines = 4;
  if (lines.size() != kSignatureLines || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return bad_signature("not a minisign signature file");
  }
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  if (!raw || !global) {
    return bad_signature("not valid Base64");
  }
  if (raw->size() != kAlgorithmBytes + kKeyIdBytes + kSignatureBytes || global->size() != kSignatureBytes) {
    return bad_signature("wrong length");
  }
  const std::string_view algorithm(raw->data(), kAlgorithmBytes);
  if (algorithm != kPlainAlgorithm && algorithm != kHashedAlgorithm) {
    return bad_signature("unknown algorithm");
  }
  // Compared before any file is read, so a signature from another key gets its own message rather
  // than a plain mismatch.
  if (std::memcmp(raw->data() + kAlgorithmBytes, key.key_id.data(), kKeyIdBytes) != 0) {
    return std::unexpected(std::string("The update was signed with another key"));
  }
  const auto* signature = bytes_of(*raw) + kAlgorithmBytes + kKeyIdBytes;

  // Starts as a failure, so only a check that really ran and returned 0 is accepted.
  int checked = -1;
  // "ED" signs the 64-byte BLAKE2b hash and "Ed" the file itself; using the wrong form would make
  // a genuine signature fail.
  if (algorithm == kHashedAlgorithm) {
    auto hash = hash_file(path);
    if (!hash) {
      return std::unexpected(hash.error());
    }
    checked = crypto_sign_verify_detached(signature, hash->data(), hash->size(), key.key.data());
  } else {
    auto whole = read_whole(path);
    if (!whole) {
      return std::unexpected(whole.error());
    }
    checked = crypto_sign_verify_detached(signature, bytes_of(*whole), whole->size(), key.key.data());
  }
  if (checked != 0) {
    return std::unexpected(std::string("The update package does not match its signature"));
  }

  // The second signature covers the raw signature bytes followed by the comment text without its
  // prefix, so neither a changed comment nor one taken from another signature passes.
  std::string signed_comment(reinterpret_cast<const char*>(signature), kSignatureBytes);
  signed_comment += lines[2].substr(kTrustedPrefix.size());
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment), signed_comment.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("The update signature's trusted comment does not match"));
  }
  return {};
}

}  // namespace corvane::app::update
