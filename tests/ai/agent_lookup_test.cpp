// Finding an agent: PATH order, what is skipped, the roots it must lie in,
// and the form in which it is returned.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ai/agent_fixture.h"
#include "ai/agent_lookup.h"

namespace corvane::ai {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

struct LookupCase {
  const char* name;
  std::optional<std::string> home;  // relative to the temp folder; none: unset
  std::string path;                 // ':'-joined, each entry relative to the temp folder
  std::optional<std::string> want;  // relative to the temp folder
};

class AgentLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::perms exec = fs::perms::owner_all;
    write_file(t() / "h/plain/claude", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    // Directories carry execute bits as well, so a test of the permission alone would take this
    // one for an agent.
    fs::create_directories(t() / "h/dir/claude");
    write_file(t() / "h/good/claude", "#!/bin/sh\n", exec);
    write_file(t() / "outside/claude", "#!/bin/sh\n", exec);
    fs::create_directories(t() / "h/links");
    fs::create_symlink(t() / "h/good/claude", t() / "h/links/claude");
    fs::create_symlink(t() / "outside/claude", t() / "h/links/escape");
    write_file(t() / "h/.local/bin/claude", "#!/bin/sh\n", exec);
    write_file(t() / "alice/claude", "#!/bin/sh\n", exec);
  }
  fs::path t() const { return tmp_.path(); }

  std::optional<std::string> lookup(const LookupCase& c, std::string_view name = "claude") {
    std::map<std::string, std::string> env;
    if (c.home) {
      env["HOME"] = (t() / *c.home).string();
    }
    // Puts the temp folder before each relative entry, so `h/dir:h/good` becomes
    // `<tmp>/h/dir:<tmp>/h/good`; an absolute entry such as /usr/bin stays as it is.
    std::string path;
    std::string_view rest = c.path;
    while (!rest.empty()) {
      const auto end = rest.find(':');
      const std::string entry(rest.substr(0, end));
      path += (path.empty() ? "" : ":") + (entry.starts_with('/') ? entry : (t() / entry).string());
      // The check for npos ends the loop: `end + 1` would wrap to 0 and the last entry would be
      // read again without end.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    env["PATH"] = path;
    auto found = locate_cli_executable(name, [&](const char* n) -> const char* {
      auto it = env.find(n);
      return it == env.end() ? nullptr : it->second.c_str();
    });
    if (!found) {
      return std::nullopt;
    }
    // Purely lexical: links are not resolved and a `.` in the middle stays, so the cases see the
    // path in the form in which it was returned.
    return fs::path(*found).lexically_relative(t()).string();
  }

 private:
  db::testing::TempDir tmp_;
};

TEST_F(AgentLookup, CandidatesInOrder) {
  // Cases that expect nothing use HOME `al` or none, because under `h` the fallback
  // h/.local/bin/claude would be found. `<tmp>/alice` begins with the text `<tmp>/al`, so a root
  // must be compared folder by folder and not as a string prefix.
  const LookupCase cases[] = {
      {"non-executable and directory skipped", "h", "h/plain:h/dir:h/good", "h/good/claude"},
      {"outside the roots refused even first", "h", "outside:h/good", "h/good/claude"},
      {"outside the roots only", "al", "outside", std::nullopt},
      {"link under a root returned as listed", "h", "h/links", "h/links/claude"},
      {"HOME's .local/bin after PATH", "h", "nowhere", "h/.local/bin/claude"},
      {"listed twice: first form", "h", "h/./.local/bin", "h/./.local/bin/claude"},
      {"HOME a prefix of another folder's name", "al", "alice", std::nullopt},
      {"HOME unset: no home root, no fallback", std::nullopt, "h/good", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookup(c), c.want) << c.name;
  }
}

TEST_F(AgentLookup, LinkOutOfTheRootsIsRefusedAndSystemRootsRemain) {
  // `escape` has no copy in h/.local/bin, so the refused link leaves nothing to find.
  EXPECT_EQ(lookup({"escape", "h", "h/links", std::nullopt}, "escape"), std::nullopt);
  // With HOME unset, /usr still admits what lies there.
  EXPECT_EQ(lookup({"sh under /usr", std::nullopt, "/usr/bin", std::nullopt}, "sh"), "../../usr/bin/sh");
}

}  // namespace
}  // namespace corvane::ai
