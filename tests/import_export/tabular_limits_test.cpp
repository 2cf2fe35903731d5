// Size limits of the tabular commands, on sparse files: a file at a limit is
// read whole; one byte more, or a path outside the linked folders, is refused
// before any of the file is read (counted by the process's read bytes).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "import_export/tabular_fixture.h"

namespace corvane::import_export {
namespace {

// Bytes this process has read through read(2) and friends so far.
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

constexpr std::uint64_t kFiftyMiB = 52428800;
constexpr std::uint64_t kTwentyMiB = 20971520;
// Reading the linked-folders file and the like stays far below this.
constexpr std::uint64_t kUnreadBound = 1 << 20;

class TabularLimits : public testing::TabularWorkspace {
 protected:
  // A file of `size` bytes that starts with `head` and is a hole after it.
  std::string sparse(const std::string& name, const std::string& head, std::uint64_t size) {
    const std::string path = write(name, head);
    std::filesystem::resize_file(path, size);
    return path;
  }
  // A file of `size` bytes: `head`, then line feeds (blank lines the splitter drops).
  std::string padded(const std::string& name, const std::string& head, std::uint64_t size) {
    return write(name, head + std::string(size - head.size(), '\n'));
  }
  // The answer of the call, and whether it read at least `at_least` bytes
  // (or, with at_least 0, stayed below kUnreadBound).
  void expect_call(const std::string& command, const std::string& path, const std::string& more,
                   const std::string& answer, std::uint64_t at_least) {
    SCOPED_TRACE(command + " " + path);
    const std::uint64_t before = bytes_read_so_far();
    EXPECT_EQ(call_path(command, path, more), answer);
    const std::uint64_t read = bytes_read_so_far() - before;
    if (at_least == 0) {
      EXPECT_LT(read, kUnreadBound);
    } else {
      EXPECT_GE(read, at_least);
    }
  }
};

TEST_F(TabularLimits, FiftyMiBIsReadAndOneByteMoreIsRefusedUnread) {
  const std::string parent = R"("parentId":")" + make_parent() + "\"";
  const std::string mapping = R"("objectType":"note","mapping":[])";
  const std::string too_large = "error: file too large (max 50 MB)";
  const std::string over = sparse("over.csv", "h\n", kFiftyMiB + 1);
  expect_call("preview_tabular", over, "", too_large, 0);
  expect_call("import_mapped_tabular", over, mapping, too_large, 0);
  expect_call("import_finance_file", over, parent, too_large, 0);
  expect_call("preview_tabular", sparse("over.xlsx", "PK", kFiftyMiB + 1), "", too_large, 0);

  expect_call("preview_tabular", padded("at.csv", "h\n", kFiftyMiB), "",
              R"({"headers":["h"],"rows":[],"total_rows":0,"truncated":false})", kFiftyMiB);
  expect_call("import_mapped_tabular", padded("at.tsv", "h\n", kFiftyMiB), mapping, "[]", kFiftyMiB);
  // The hole reads as one field of NUL characters, which is no amount.
  expect_call("import_finance_file", sparse("at-finance.csv", "amount\n", kFiftyMiB), parent,
              "error: invalid amount in row 2", kFiftyMiB);
}

TEST_F(TabularLimits, TwentyMiBForThePlainImport) {
  expect_call("import_delimited", padded("at.csv", "name\n", kTwentyMiB), "", "[]", kTwentyMiB);
  expect_call("import_delimited", sparse("over.csv", "name\n", kTwentyMiB + 1), "",
              "error: file too large (max 20 MB)", 0);
}

TEST_F(TabularLimits, PathsOutsideLinkedFoldersAreRefusedUnread) {
  const std::string outside = home.file("elsewhere/secret.csv", "name\nx\n").string();
  std::filesystem::resize_file(outside, kTwentyMiB);
  const std::string refused = "error: path is outside every folder you have linked";
  expect_call("preview_tabular", outside, "", refused, 0);
  expect_call("import_delimited", outside, "", refused, 0);
  expect_call("import_mapped_tabular", outside, R"("objectType":"note","mapping":[])", refused, 0);
  expect_call("import_finance_file", outside, R"("parentId":"p")", refused, 0);
  // A link inside the linked folder does not lead out of it.
  std::filesystem::create_symlink(outside, data / "link.csv");
  expect_call("preview_tabular", (data / "link.csv").string(), "", refused, 0);
  EXPECT_EQ(object_count(), "0");
}

}  // namespace
}  // namespace corvane::import_export
