/*
 * Checks the exact text made from error numbers and a std::error_code, and SHA-256 digests against
 * fixed values and between one-call and piecewise hashing.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/os_error.h"
#include "common/sha256.h"

namespace corvane::common {
namespace {

TEST(CommonOsError, TextCarriesMessageAndCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");

  // An error as the file system library reports it.
  std::error_code ec;
  // create_directory makes only the last path component, so the missing parent yields ENOENT.
  std::filesystem::create_directory("/nonexistent-corvane-dir/child", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(os_error_text(ec), "No such file or directory (os error 2)");
}

TEST(CommonSha256, KnownDigestsAndIncremental) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes plus the 0x80 byte and 8-byte length make 65, so padding spills into a second
  // 64-byte block.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

  std::vector<unsigned char> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<unsigned char>(i * 31);
  }
  Sha256 hasher;
  // The cuts at 1 and 501 (7 * 64 + 53) fall inside blocks, so a partial block must carry over
  // between calls.
  hasher.update(std::span(data).first(1));
  hasher.update(std::span(data).subspan(1, 500));
  hasher.update(std::span(data).subspan(501));
  EXPECT_EQ(hasher.finish(), sha256(data));
}

}  // namespace
}  // namespace corvane::common
