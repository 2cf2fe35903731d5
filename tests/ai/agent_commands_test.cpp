// The agent commands through dispatch_command, against fake agents: the MCP
// registration runs, the provider status and the terminal windows of the
// sign-in and the installer.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/agent_fixture.h"
#include "ai/mcp_registration.h"
#include "ai/provider_status.h"

namespace corvane::ai {
namespace {

using namespace std::chrono_literals;
using testing::AgentWorkspace;
using testing::gone_within;
using testing::read_file;
using testing::zombie_children;

std::string db_path(AgentWorkspace& w) { return (w.tmp() / "data/com.corvane.app/corvane.db").string(); }
std::string server_path(AgentWorkspace& w) { return (w.tmp() / "res/corvane-mcp").string(); }

// Compares the fake agent's whole log, so the order of the two runs counts and a third run would
// fail. Each argument stands in its own brackets, which shows up one that was split or joined.
TEST(ConfigureMcp, RunsRemoveThenAddWithTheExactArguments) {
  struct Case {
    const char* provider;
    std::string remove;
    std::string add;  // {DB} and {MCP} stand for the paths
  };
  // codex takes one `--env` before each variable, claude a single `--env` followed by both. For
  // claude, both runs name the user scope, so that the remove addresses the same registration that
  // the add creates.
  const Case cases[] = {
      {"codex", "[mcp][remove][corvane]",
       "[mcp][add][--env][CORVANE_DB_PATH={DB}][--env][CORVANE_MCP_APPROVAL_MODE=propose-only][corvane][--][{MCP}]"},
      {"claude", "[mcp][remove][corvane][--scope][user]",
       "[mcp][add][--scope][user][--transport][stdio][--env][CORVANE_DB_PATH={DB}]"
       "[CORVANE_MCP_APPROVAL_MODE=propose-only][corvane][--][{MCP}]"},
  };
  for (const auto& c : cases) {
    AgentWorkspace w;
    w.agent(c.provider);
    w.answer("Run");
    EXPECT_EQ(w.call("ai_configure_mcp", std::string(R"({"provider":")") + c.provider + "\"}"),
              "\"Corvane MCP configured\"");
    std::string add = c.add;
    // The counts 4 and 5 are the lengths of `{DB}` and `{MCP}`. Each expected line must hold both
    // marks: find() would otherwise return npos and replace() throw std::out_of_range.
    add.replace(add.find("{DB}"), 4, db_path(w));
    add.replace(add.find("{MCP}"), 5, server_path(w));
    EXPECT_EQ(read_file(w.log()), c.remove + "\n" + add + "\n") << c.provider;
    const auto shown = w.dialogs().shown().as_array();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(json::write(shown[0]),
              std::string(R"({"kind":"message","title":"Configure AI provider","message":"Corvane wants to run the )") +
                  c.provider +
                  R"( CLI to register its MCP server. Continue?","confirmLabel":"Run","cancelLabel":"Cancel",)"
                  R"("icon":"information"})");
  }
}

TEST(ConfigureMcp, RefusalsAndFailures) {
  struct Case {
    const char* name;
    const char* provider;
    const char* body;     // the fake agent's script; none: no agent
    const char* button;   // the dialog's answer; none: no dialog expected
    std::string want;
    bool runs;
  };
  // A wrong provider name is turned away before the dialog, a missing agent after `Run`, so that
  // case still expects one. In the last two cases the script tells the runs apart by `$2`: the
  // remove exits 0, the add exits 1. Empty stderr leaves the message ending in `: `, and `
  // already there ` is reported without its outer spaces.
  const Case cases[] = {
      {"capital letter", "Claude", "exit 0", nullptr, "error: Unsupported AI provider.", false},
      {"trailing space", "codex ", "exit 0", nullptr, "error: Unsupported AI provider.", false},
      {"cancelled", "codex", "exit 0", "Cancel", "error: Cancelled.", false},
      {"not installed", "claude", nullptr, "Run", "error: claude CLI is not installed.", false},
      {"add fails silently", "codex", "[ \"$2\" = add ] && exit 1; exit 0", "Run",
       "error: Could not configure Corvane MCP for codex: ", true},
      {"add fails with a reason", "claude", "[ \"$2\" = add ] && { echo '  already there ' >&2; exit 1; }; exit 0",
       "Run", "error: Could not configure Corvane MCP for claude: already there", true},
  };
  for (const auto& c : cases) {
    AgentWorkspace w;
    if (c.body != nullptr) {
      w.agent(std::string(c.provider), c.body);
    }
    if (c.button != nullptr) {
      w.answer(c.button);
    }
    EXPECT_EQ(w.call("ai_configure_mcp", std::string(R"({"provider":")") + c.provider + "\"}"), c.want) << c.name;
    EXPECT_EQ(w.dialogs().shown().as_array().size(), c.button != nullptr ? 1u : 0u) << c.name;
    EXPECT_EQ(std::filesystem::exists(w.log()), c.runs) << c.name;
  }
}

TEST(ConfigureMcp, PathThatIsNotUtf8IsRefusedBeforeAnyRun) {
  AgentWorkspace w;
  w.agent("codex");
  // The byte FF cannot occur in UTF-8; the message shows it as the replacement character U+FFFD,
  // bytes EF BF BD. The agent would log a run, so the missing log shows that the remove was not
  // run either.
  auto r = register_mcp_server("codex", w.bin() / "codex", "/srv/corvane-mcp", "/data/\xff/corvane.db");
  EXPECT_EQ(r.error(), "Could not configure Corvane MCP for codex: path is not valid UTF-8: /data/\xEF\xBF\xBD/corvane.db");
  EXPECT_FALSE(std::filesystem::exists(w.log()));
}

TEST(ConfigureMcp, HangingAddIsKilledWithItsGroup) {
  AgentWorkspace w;
  const auto pid_file = w.tmp() / "sleeper.pid";
  // The remove exits at once; the add starts a sleep in the background, writes its pid and waits
  // for it. Killing just the shell would end the call but leave the sleep running, which is why
  // its pid is checked separately.
  w.agent("claude", "[ \"$2\" = add ] || exit 0\nsleep 300 & echo $! > '" + pid_file.string() + "'\nwait");
  auto r = register_mcp_server("claude", w.bin() / "claude", "/srv/corvane-mcp", "/data/corvane.db", 1s);
  EXPECT_EQ(r.error(), "Could not configure Corvane MCP for claude: timed out after 1 second");
  EXPECT_TRUE(gone_within(std::stoi(read_file(pid_file)), 2s));
  EXPECT_EQ(zombie_children(), 0);
}

TEST(ConfigureMcp, ConcurrentRegistrationsDoNotUndoEachOther) {
  // The fake refuses an add while a registration exists, as the agents do.
  AgentWorkspace w;
  const auto state = w.tmp() / "registered";
  // mkdir is atomic and fails when the folder exists. If two registrations interleaved as remove,
  // remove, add, add, the second add would print `duplicate` and exit 1, and its command would
  // answer with an error. Running one remove-and-add pair at a time rules that out.
  w.agent("codex", "case \"$2\" in remove) rmdir '" + state.string() + "' 2>/dev/null; exit 0;; add) mkdir '" +
                       state.string() + "' 2>/dev/null || { echo duplicate >&2; exit 1; };; esac");
  constexpr int kRuns = 10;
  std::vector<std::string> dialog_answers(kRuns, "Run");
  std::vector<json::Value> answers(dialog_answers.begin(), dialog_answers.end());
  ASSERT_TRUE(w.dialogs().queue(answers).has_value());
  std::vector<corvane::testing::Sent> sent;
  for (int i = 0; i < kRuns; ++i) {
    // All commands are sent before the first wait below, so that they can overlap; waiting inside
    // this loop would run them one after another. One `Run` per command was queued beforehand.
    sent.push_back(corvane::testing::send(w.app(), "ai_configure_mcp", R"({"provider":"codex"})"));
  }
  for (auto& s : sent) {
    EXPECT_EQ(s.box->wait(), "\"Corvane MCP configured\"");
  }
}

TEST(ProviderStatus, NothingInstalledAndNoKey) {
  AgentWorkspace w;
  EXPECT_EQ(w.call("ai_provider_status", "{}"),
            R"([{"provider":"codex","installed":false,"loggedIn":false,"apiConfigured":false,"executable":null,)"
            R"("detail":"codex CLI is not installed and no API key is configured."},)"
            R"({"provider":"claude","installed":false,"loggedIn":false,"apiConfigured":false,"executable":null,)"
            R"("detail":"claude CLI is not installed and no API key is configured."}])");
}

TEST(ProviderStatus, SignInTestAndKeyDecideTheFields) {
  struct Case {
    const char* name;
    const char* body;
    const char* key;  // none: no stored key
    bool logged_in;
    bool api;
    const char* detail;
  };
  // The exit code decides the sign-in: `signed in` on stdout with exit code 1 counts as not signed
  // in. A key made of spaces counts as no key. In the last case both fields are true, and the
  // detail text follows the key.
  const Case cases[] = {
      {"status exits 0", "exit 0", nullptr, true, false, "Installed and signed in through the official CLI."},
      {"prints signed in, exits 1", "echo 'signed in'; exit 1", nullptr, false, false,
       "Installed, but no active subscription login was detected."},
      {"key of spaces", "exit 1", "    ", false, false, "Installed, but no active subscription login was detected."},
      {"key beats the sign-in", "exit 0", "sk-0123456789abcdefghij", true, true,
       "Direct API connection is ready. The key is stored in the system keyring."},
  };
  for (const auto& c : cases) {
    AgentWorkspace w;
    w.agent("claude", c.body);
    if (c.key != nullptr) {
      w.secrets().write({"com.corvane.ai.api", "claude"}, c.key, [](auto) {});
    }
    auto s = probe_provider_status("claude", agent_getenv(w.app()), &w.secrets());
    EXPECT_TRUE(s.installed) << c.name;
    EXPECT_EQ(s.executable, (w.bin() / "claude").string()) << c.name;
    EXPECT_EQ(s.logged_in, c.logged_in) << c.name;
    EXPECT_EQ(s.api_configured, c.api) << c.name;
    EXPECT_EQ(s.detail, c.detail) << c.name;
  }
  AgentWorkspace w;
  w.agent("claude");
  w.agent("codex");
  // These calls check the arguments of the sign-in test, which differ by provider, and need no key
  // store. Both agents append to one log, so its lines follow the order of the calls.
  probe_provider_status("claude", agent_getenv(w.app()), nullptr);
  probe_provider_status("codex", agent_getenv(w.app()), nullptr);
  EXPECT_EQ(read_file(w.log()), "[auth][status]\n[login][status]\n");
}

TEST(ProviderStatus, HangingSignInTestIsKilledWithItsGroupAfterTwoSeconds) {
  AgentWorkspace w;
  const auto pid_file = w.tmp() / "sleeper.pid";
  w.agent("codex", "sleep 300 & echo $! > '" + pid_file.string() + "'\nwait");
  const auto start = std::chrono::steady_clock::now();
  auto s = probe_provider_status("codex", agent_getenv(w.app()), nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(s.logged_in);
  // The lower bound shows that the limit was waited out and the probe did not give up early; the
  // upper one leaves room for a slow machine, yet stays far below the sleep's 300 seconds.
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 4s);
  EXPECT_TRUE(gone_within(std::stoi(read_file(pid_file)), 2s));
  EXPECT_EQ(zombie_children(), 0);
}

TEST(ProviderTerminal, OpensSignInAndInstallerInATerminalWindow) {
  AgentWorkspace w;
  w.agent("claude");
  w.agent("codex");
  // The fake terminal logs its argv to a file of its own.
  const auto term_log = w.tmp() / "terminal.log";
  // Found through the workspace's PATH like the agents. It records its arguments and exits without
  // running the command it was given, so no real sign-in or download takes place.
  testing::write_agent(w.bin() / "x-terminal-emulator", term_log);
  const std::string claude = (w.bin() / "claude").string();

  w.answer("Run");
  EXPECT_EQ(w.call("ai_provider_login", R"({"provider":"claude"})"), "\"claude login started\"");
  EXPECT_EQ(testing::wait_for_line(term_log), "[-e][" + claude + "][auth][login]\n");
  // The fake terminal appends, and wait_for_line returns as soon as the file ends in a newline.
  // Without this removal the next wait would return the old line at once.
  std::filesystem::remove(term_log);

  w.answer("Run");
  EXPECT_EQ(w.call("ai_provider_login", R"({"provider":"codex"})"), "\"codex login started\"");
  EXPECT_EQ(testing::wait_for_line(term_log), "[-e][" + (w.bin() / "codex").string() + "][login]\n");
  std::filesystem::remove(term_log);

  w.answer("Run");
  EXPECT_EQ(w.call("ai_provider_install", R"({"provider":"codex"})"), "\"codex installer started\"");
  // The whole installer line is one argument of `sh -c`. Its closing `exec` replaces that shell
  // with the user's own, or /bin/sh when SHELL is unset or empty, which keeps the window open.
  EXPECT_EQ(testing::wait_for_line(term_log),
            "[-e][sh][-c][curl -fsSL 'https://chatgpt.com/codex/install.sh' | sh; echo; echo 'Codex installation "
            "finished. You can close this window.'; exec \"${SHELL:-/bin/sh}\"]\n");

  const auto shown = w.dialogs().shown().as_array();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].find("title")->as_string(), "Sign in to AI provider");
  EXPECT_EQ(shown[0].find("message")->as_string(), "Corvane wants to start the claude CLI login. Continue?");
  EXPECT_EQ(shown[2].find("title")->as_string(), "Install AI provider");
  EXPECT_EQ(shown[2].find("message")->as_string(),
            "Corvane wants to run the codex installer in a terminal window. It downloads and runs a script from the "
            "vendor. Continue?");
}

TEST(ProviderTerminal, InstallLineQuotesTheAddressAndFailuresAreReported) {
  // Element 3 is the script after `-e`, `sh` and `-c`. A single-quoted shell string cannot hold a
  // quote, so the quote becomes `'\''`: close, an escaped quote, open again. Thus `it's.sh` turns
  // into `it'\''s.sh`. Unlike the codex line, this one pipes into bash.
  EXPECT_EQ(install_terminal_args("claude", "https://x.test/it's.sh")[3],
            "curl -fsSL 'https://x.test/it'\\''s.sh' | bash; echo; echo 'Claude Code installation finished. You can "
            "close this window.'; exec \"${SHELL:-/bin/sh}\"");

  AgentWorkspace w;
  w.agent("claude");
  w.answer("Run");
  EXPECT_EQ(w.call("ai_provider_login", R"({"provider":"claude"})"),
            "error: Could not start claude login: No such file or directory");
  w.answer("Run");
  EXPECT_EQ(w.call("ai_provider_install", R"({"provider":"claude"})"),
            "error: Could not start claude installer: No such file or directory");
  EXPECT_EQ(w.call("ai_provider_install", R"({"provider":"Codex"})"), "error: Unsupported AI provider.");
  w.answer("Cancel");
  EXPECT_EQ(w.call("ai_provider_login", R"({"provider":"claude"})"), "error: Cancelled.");
  // Without the agent the same request names the missing CLI and no longer the failed start, so
  // the lookup comes before the terminal.
  std::filesystem::remove(w.bin() / "claude");
  w.answer("Run");
  EXPECT_EQ(w.call("ai_provider_login", R"({"provider":"claude"})"), "error: claude CLI is not installed.");
}

}  // namespace
}  // namespace corvane::ai
