// AI turns through the command-line agents, against fake agents: shell
// scripts named `claude` and `codex` that log their arguments, pass the MCP
// registration runs and answer a turn the way the real agents do.
#include "ai/agent_turn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/agent_fixture.h"
#include "ai/harness.h"
#include "ai/mcp_registration.h"
#include "ai/turn_runner.h"
#include "common/process.h"
#include "files/path_gate.h"

namespace corvane::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AgentWorkspace;
using testing::gone_within;
using testing::read_file;
using testing::zombie_children;

// Tests compare a turn's result with this text byte for byte, so it must keep the member order and
// spacing that write_turn_result produces.
constexpr const char* kAnswer = R"({"answer":"Done.","proposals":[]})";
// The null members belong to the comparison: a writer that dropped them, or reordered the
// proposal's keys, would fail the Codex test below.
constexpr const char* kProposal =
    R"({"answer":"Rename it?","proposals":[{"kind":"update","objectId":"n1","objectType":null,)"
    R"("expectedUpdatedAt":5,"title":"New","content":null,"props":{"a":1},"parentId":null,"reason":"clearer"}]})";

// The script after the argv line: registration runs succeed, a turn runs
// `turn`. Codex gets the last-message path as its ninth argument.
std::string agent_body(const std::string& turn) { return "[ \"$1\" = mcp ] && exit 0\n" + turn; }
// The text lands inside single quotes of a shell script, so it must hold no single quote itself.
// Passing it through '%s' keeps percent signs and backslashes as they are. Counting from exec as
// $1, --output-last-message is $8 and its path $9.
std::string codex_writes(const std::string& text) { return agent_body("printf '%s' '" + text + "' > \"$9\""); }
// Claude's answer is read from standard output, so unlike the Codex fake this one needs no file.
// The ban on single quotes in the text applies here too.
std::string claude_prints(const std::string& text) { return agent_body("printf '%s' '" + text + "'"); }

// A workspace with the server program in its resource folder.
struct TurnWorkspace : AgentWorkspace {
  // An empty file is enough, because no fake agent starts the server; a turn only needs to find it
  // in its place.
  explicit TurnWorkspace(const std::string& data = "data", const std::string& res = "res") : AgentWorkspace(data, res) {
    testing::write_file(server(), "");
  }
  fs::path server() const { return resources() / "corvane-mcp"; }
  fs::path database() const { return app_dir() / "corvane.db"; }
  // Both extra and content are pasted into the JSON as they are. Content must therefore need no
  // escaping, and extra must start with a comma, as in ,"mode":"api". The return value is the
  // result's JSON, or a text that starts with "error: ".
  std::string turn(const std::string& provider, const std::string& extra = "", const std::string& content = "hello") {
    return call("ai_run_turn", R"({"request":{"provider":")" + provider +
                                   R"(","messages":[{"role":"user","content":")" + content + "\"}]" + extra + "}}");
  }
};

// Rebuilds one line of the fake's log. The brackets show where each argument ends, so {"a b"}
// gives [a b] while {"a", "b"} gives [a][b], and a wrongly split or joined argument makes a
// comparison fail.
std::string logged(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    line += "[" + a + "]";
  }
  return line + "\n";
}

// Compares the complete log, so an extra run, a changed order or one different argument fails the
// test.
TEST(AgentTurn, CodexRunsWithItsExactArgumentsAndAnswers) {
  TurnWorkspace w;
  w.agent("codex", codex_writes(kProposal));
  EXPECT_EQ(w.turn("codex"), kProposal);

  const std::string db = w.database().string();
  // The last-message path is not known before the run, so {LAST} marks its place until the real
  // path has been read from the log.
  const std::string turn = logged(
      {"exec", "--ephemeral", "--skip-git-repo-check", "--sandbox", "read-only", "--output-schema",
       (w.app_dir() / "ai-response-schema.json").string(), "--output-last-message", "{LAST}", "--color", "never", "-c",
       "mcp_servers.corvane.command=\"" + w.server().string() + "\"", "-c", "mcp_servers.corvane.args=[]", "-c",
       "mcp_servers.corvane.env={CORVANE_DB_PATH=\"" + db + "\",CORVANE_MCP_APPROVAL_MODE=\"propose-only\"}",
       build_harness_prompt("codex", std::vector<AiChatMessage>{{"user", "hello"}})});
  const std::string log = read_file(w.log());
  // The last-message file lies in the turn's own folder, named each time anew.
  const auto last_at = log.find("[--output-last-message][") + std::string("[--output-last-message][").size();
  // The path runs up to the next closing bracket, which works as long as the temporary path holds
  // no such bracket.
  const std::string last = log.substr(last_at, log.find(']', last_at) - last_at);
  EXPECT_TRUE(last.ends_with("/ai-last-response.json")) << last;
  std::string want_turn = turn;
  // 6 is the length of "{LAST}".
  want_turn.replace(want_turn.find("{LAST}"), 6, last);
  // Three runs are expected in this order: the old registration is removed, the new one added, and
  // only then does the turn start.
  EXPECT_EQ(log, logged(mcp_remove_args("codex")) + logged(mcp_add_args("codex", w.server().string(), db)) + want_turn);

  EXPECT_TRUE(fs::exists(w.app_dir() / "ai-response-schema.json"));
  // Codex gets the server's details through its -c overrides, so the configuration file that a
  // Claude turn writes must not appear.
  EXPECT_FALSE(fs::exists(w.app_dir() / "ai-mcp-config.json"));
  EXPECT_FALSE(fs::exists(w.app_dir() / "ai-last-response.json"));
  // The folder must already be gone when the answer arrives, not at some later clean-up.
  EXPECT_FALSE(fs::exists(fs::path(last).parent_path())) << "the turn's folder outlived it";
}

TEST(AgentTurn, ClaudeRunsWithItsExactArgumentsAndConfigurationAndAnswers) {
  TurnWorkspace w;
  // Claude wraps its answer in an outer object. Only the value of structured_output may come back,
  // so the expected result is the bare kAnswer.
  w.agent("claude", claude_prints(std::string(R"({"type":"result","structured_output":)") + kAnswer + "}"));
  // Files an earlier turn left with other content are replaced.
  testing::write_file(w.app_dir() / "ai-mcp-config.json", "{}");
  testing::write_file(w.app_dir() / "ai-response-schema.json", "{\"type\": \"object\"}");
  EXPECT_EQ(w.turn("claude"), kAnswer);

  // Pins the length of the list so that adding or dropping a tool shows up here. The log
  // comparison below uses the same constant and would not notice such a change.
  EXPECT_EQ(kClaudeToolList.size(), 162u);
  const std::string tools(kClaudeToolList);
  const std::string db = w.database().string();
  const fs::path config = w.app_dir() / "ai-mcp-config.json";
  // The command line carries the schema in compact form, while the file checked at the end holds
  // the same schema indented. Sorted keys make both texts predictable.
  const std::string schema = json::write(ai_response_schema(), {.sort_keys = true});
  EXPECT_EQ(read_file(w.log()),
            logged(mcp_remove_args("claude")) + logged(mcp_add_args("claude", w.server().string(), db)) +
                logged({"-p", build_harness_prompt("claude", std::vector<AiChatMessage>{{"user", "hello"}}),
                        "--output-format", "json", "--json-schema", schema, "--mcp-config", config.string(),
                        "--strict-mcp-config", "--permission-mode", "plan", "--no-session-persistence", "--tools",
                        tools, "--allowedTools", tools}));
  // Spelled out by hand rather than built with json::write, so the layout, the key order and the
  // propose-only mode are checked independently of the writer.
  EXPECT_EQ(read_file(config),
            "{\n  \"mcpServers\": {\n    \"corvane\": {\n      \"args\": [],\n      \"command\": \"" +
                w.server().string() + "\",\n      \"env\": {\n        \"CORVANE_DB_PATH\": \"" + db +
                "\",\n        \"CORVANE_MCP_APPROVAL_MODE\": \"propose-only\"\n      },\n"
                "      \"type\": \"stdio\"\n    }\n  }\n}");
  // A Claude turn rewrites the schema file too, indented.
  EXPECT_EQ(read_file(w.app_dir() / "ai-response-schema.json"),
            json::write(ai_response_schema(), {.pretty = true, .sort_keys = true}));
}

// Each case runs in a fresh workspace, so neither a log nor files from the case before can
// influence it.
TEST(AgentTurn, RefusalsAndFailuresInTheOrderOfTheirChecks) {
  // Left open on purpose: each case that uses it appends a value and the closing brace.
  const std::string structured = R"({"structured_output":)";
  struct Case {
    const char* name;
    const char* provider;
    std::string extra;  // more keys of the request
    const char* agent;  // the fake's name; none: no agent
    std::string body;
    bool server;  // corvane-mcp in the resource folder
    // The complete return value of the call, either the result's JSON or the error text.
    std::string want;
    bool registers;  // the registration runs happened
  };
  // Provider and mode are matched exactly: "Claude" is refused even with mode "api", while "API"
  // and "" still lead to the agent. In the registration case only `mcp add` fails, as the script
  // exits 0 for the remove run before it. Standard error is trimmed, so "\n  quota\t\n" is
  // reported as "quota". A repeated key is an error in a Codex answer, but inside Claude's output
  // the later value wins.
  const Case cases[] = {
      {"capital letter in api mode", "Claude", R"(,"mode":"api")", "claude", codex_writes(kAnswer), true,
       "error: Unsupported AI provider.", false},
      {"leading blank", " codex", "", "codex", codex_writes(kAnswer), true, "error: Unsupported AI provider.", false},
      {"mode API is the agent way", "codex", R"(,"mode":"API")", "codex", codex_writes(kAnswer), true, kAnswer, true},
      {"empty mode is the agent way", "codex", R"(,"mode":"")", "codex", codex_writes(kAnswer), true, kAnswer, true},
      {"not installed", "claude", "", nullptr, "", true,
       "error: claude CLI native executable was not found. Restart Corvane after installing the CLI.", false},
      {"server missing", "codex", "", "codex", codex_writes(kAnswer), false,
       "error: Bundled Corvane MCP server is missing.", false},
      {"registration fails", "claude", "", "claude", "[ \"$2\" = add ] && { echo ' no room ' >&2; exit 1; }\nexit 0",
       true, "error: Could not configure Corvane MCP for claude: no room", true},
      {"exit 1, empty stderr", "codex", "", "codex", agent_body("exit 1"), true, "error: Codex turn failed: ", true},
      {"exit 2 with a reason", "claude", "", "claude", agent_body("printf '\\n  quota\\t\\n' >&2; exit 2"), true,
       "error: Claude turn failed: quota", true},
      {"killed by a signal", "codex", "", "codex", agent_body("echo gone >&2; kill -9 $$"), true,
       "error: Codex turn failed: gone", true},
      {"fenced codex answer", "codex", "", "codex", codex_writes(std::string("```json\n") + kAnswer + "\n```"), true,
       "error: Invalid structured response from Codex: expected value at line 1 column 1", true},
      {"codex answer with a repeated key", "codex", "", "codex",
       codex_writes(R"({"answer":"a","answer":"b","proposals":[]})"), true,
       "error: Invalid structured response from Codex: duplicate field `answer`", true},
      {"codex answer not UTF-8", "codex", "", "codex", agent_body("printf '\\377' > \"$9\""), true,
       "error: Codex returned no response: stream did not contain valid UTF-8", true},
      {"claude output not JSON", "claude", "", "claude", claude_prints("Done."), true,
       "error: Invalid response from Claude: expected value at line 1 column 1", true},
      {"claude output not an object", "claude", "", "claude", claude_prints("[1]"), true,
       "error: Claude returned no structured output.", true},
      {"no structured_output", "claude", "", "claude", claude_prints(R"({"result":"Done."})"), true,
       "error: Claude returned no structured output.", true},
      {"structured_output null", "claude", "", "claude", claude_prints(structured + "null}"), true,
       "error: Invalid structured response from Claude: invalid type: null, expected struct AiTurnResult", true},
      {"repeated key in claude's answer: the later wins", "claude", "", "claude",
       claude_prints(structured + R"({"answer":"a","answer":"b","proposals":[]}})"), true,
       R"({"answer":"b","proposals":[]})", true},
      {"repeated structured_output: the later wins", "claude", "", "claude",
       claude_prints(structured + "null," + R"("structured_output":)" + kAnswer + "}"), true, kAnswer, true},
  };
  for (const auto& c : cases) {
    TurnWorkspace w;
    // The workspace always creates the server file, so this case has to take it away again.
    if (!c.server) {
      fs::remove(w.server());
    }
    if (c.agent != nullptr) {
      w.agent(c.agent, c.body);
    }
    EXPECT_EQ(w.turn(c.provider, c.extra), c.want) << c.name;
    // The fake logs registration runs as well, so the log exists as soon as a turn has got that
    // far, even if the registration then failed.
    EXPECT_EQ(fs::exists(w.log()), c.registers) << c.name;
    // A failed registration ends the turn before any file is written.
    if (c.want.starts_with("error: Could not configure")) {
      // The workspace does not create the application folder itself, so finding none shows that
      // the turn wrote neither schema nor configuration.
      EXPECT_FALSE(fs::exists(w.app_dir())) << c.name;
    }
  }
}

// The prompt travels as a single argument. Linux limits one argument to 128 KiB with 4 KiB pages,
// so 200,000 bytes make the start itself fail, while the short registration commands still run.
TEST(AgentTurn, TooLongAPromptFailsToStart) {
  TurnWorkspace w;
  w.agent("claude", claude_prints(std::string(R"({"structured_output":)") + kAnswer + "}"));
  EXPECT_EQ(w.turn("claude", "", std::string(200'000, 'x')), "error: Could not start Claude: Argument list too long");
  // Only the registration ran.
  EXPECT_EQ(read_file(w.log()), logged(mcp_remove_args("claude")) +
                                    logged(mcp_add_args("claude", w.server().string(), w.database().string())));
}

TEST(AgentTurn, PathThatIsNotUtf8IsRefusedBeforeTheRegistration) {
  // The byte 0xFF cannot occur in UTF-8, which makes each path below this data folder invalid.
  TurnWorkspace w("data\xff");
  w.agent("codex", codex_writes(kAnswer));
  // The message must be valid text itself, so the bad byte appears in it as U+FFFD, the bytes EF
  // BF BD.
  EXPECT_EQ(w.turn("codex"), "error: Path is not valid UTF-8: " + (w.tmp() / "data\xEF\xBF\xBD").string() +
                                 "/com.corvane.app/corvane.db");
  // Without a log no agent process ran at all, not even for the registration.
  EXPECT_FALSE(fs::exists(w.log()));
}

// Both turns share one workspace on purpose. If the last-message file had a fixed place, the
// second turn would find the first one's answer there and report it as its own.
TEST(AgentTurn, CodexThatWritesNothingAfterAGoodTurnHasNoResponse) {
  TurnWorkspace w;
  w.agent("codex", codex_writes(kAnswer));
  EXPECT_EQ(w.turn("codex"), kAnswer);
  w.agent("codex", agent_body("exit 0"));
  EXPECT_EQ(w.turn("codex"), "error: Codex returned no response: No such file or directory (os error 2)");
}

// The fake has to find its prompt, which is the last argument. With 18 arguments, $# is 18 and the
// eval runs prompt=${18}. Then ${prompt##*say } cuts everything up to the last "say ", leaving
// "slow" or "fast", so the user's message has to end the prompt.
TEST(AgentTurn, ConcurrentCodexTurnsEachGetTheirOwnAnswer) {
  TurnWorkspace w;
  // The answer names the word after "say " in the prompt. The slow agent
  // writes its answer and then lingers, so the fast one writes and ends in
  // between: had they one file, the slow turn would read "fast".
  w.agent("codex", agent_body("eval prompt=\\${$#}\nword=${prompt##*say }\n"
                              "printf '{\"answer\":\"%s\",\"proposals\":[]}' \"$word\" > \"$9\"\n"
                              "[ \"$word\" = slow ] && sleep 1\nexit 0"));
  auto slow = corvane::testing::send(
      w.app(), "ai_run_turn", R"({"request":{"provider":"codex","messages":[{"role":"user","content":"say slow"}]}})");
  // Gives the slow agent time to write its answer before the fast turn starts. The pause must stay
  // well below the second for which the slow agent lingers, or the two turns would no longer
  // overlap.
  std::this_thread::sleep_for(200ms);
  auto fast = corvane::testing::send(
      w.app(), "ai_run_turn", R"({"request":{"provider":"codex","messages":[{"role":"user","content":"say fast"}]}})");
  EXPECT_EQ(fast.box->wait(), R"({"answer":"fast","proposals":[]})");
  EXPECT_EQ(slow.box->wait(), R"({"answer":"slow","proposals":[]})");
}

TEST(AgentTurn, AgentRunsInAnEmptyPrivateFolderOutsideTheDataFolder) {
  TurnWorkspace w;
  const fs::path run = w.tmp() / "run";
  fs::create_directories(run);
  // Puts the turn's private folder in a place the test knows. It has to be set before the turn
  // starts.
  w.env()["XDG_RUNTIME_DIR"] = run.string();
  const fs::path seen = w.tmp() / "seen";
  // The fake reports its folder, the number of entries in it, its permissions and its CORVANE_
  // variables, in the order in which the lines are read back below.
  w.agent("claude", agent_body("{ pwd; ls -A | wc -l; stat -c %a .; env | grep '^CORVANE_' | sort; } > '" +
                               seen.string() + "'\nprintf '%s' '{\"structured_output\":" + kAnswer + "}'"));
  EXPECT_EQ(w.turn("claude"), kAnswer);
  std::istringstream lines(read_file(seen));
  std::string cwd, entries, mode, env;
  std::getline(lines, cwd);
  std::getline(lines, entries);
  std::getline(lines, mode);
  // Reading up to a NUL, which the text does not contain, takes the whole rest of the file, so
  // several variables would all show up in the failure message.
  std::getline(lines, env, '\0');
  EXPECT_EQ(fs::path(cwd).parent_path(), run);
  EXPECT_FALSE(files::path_within(fs::path(cwd), w.app_dir()));
  // `ls -A` counts hidden files too, so 0 means that the folder is really empty.
  EXPECT_EQ(entries, "0");
  // Only the owner may enter, read or write the folder.
  EXPECT_EQ(mode, "700");
  // The agent gets the application's environment unchanged: the server's
  // entries travel in its configuration only.
  EXPECT_EQ(env, "");
  EXPECT_FALSE(fs::exists(cwd));
}

// The agent's shell starts a sleeper in the background and waits for it. Ending only the shell
// would leave the sleeper running for 300 seconds, so its process id is recorded and checked after
// the time-out.
TEST(AgentTurn, HangingAgentTimesOutAndItsGroupIsEnded) {
  TurnWorkspace w;
  const fs::path pid_file = w.tmp() / "sleeper.pid";
  w.agent("codex", agent_body("sleep 300 & echo $! > '" + pid_file.string() + "'\nwait"));
  std::promise<std::string> answer;
  // Calls the function directly instead of the command, because only this way can the test shorten
  // the time limit to one second. The callback refers to the local promise, which is safe because
  // get() below waits until it has been called.
  run_ai_turn(
      w.app(), AiTurnRequest{.provider = "codex", .messages = {}, .mode = std::nullopt},
      [&answer](app::CommandResult<AiTurnResult> r) { answer.set_value(r ? write_turn_result(*r) : r.error()); },
      TurnOptions{.agent = {.timeout = 1s}});
  // There is no "error: " in front here, since the callback hands on the bare error text.
  EXPECT_EQ(answer.get_future().get(), "Codex turn timed out after 1 second.");
  EXPECT_TRUE(gone_within(std::stoi(read_file(pid_file)), 2s));
  // Killing is not enough: the ended processes must also have been reaped, or they would pile up
  // in a long-running application.
  EXPECT_EQ(zombie_children(), 0);
  // The turn above replaced the default limit, so the default is checked through the text that a
  // time-out message would show.
  EXPECT_EQ(duration_text(kAgentTurnTimeout), "15 minutes");
}

// The sleeper inherits the agent's standard error and keeps it open after the agent has exited. A
// turn that waited for the end of that stream would last 300 seconds instead of ending with the
// agent.
TEST(AgentTurn, ChildHoldingStandardErrorDoesNotHoldTheTurn) {
  TurnWorkspace w;
  const fs::path pid_file = w.tmp() / "sleeper.pid";
  w.agent("claude", agent_body("sleep 300 >&2 & echo $! > '" + pid_file.string() + "'\n" +
                               "printf '%s' '{\"structured_output\":" + kAnswer + "}'"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(w.turn("claude"), kAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // What the agent leaves behind is ended after a successful turn as well, not only after a
  // time-out.
  EXPECT_TRUE(gone_within(std::stoi(read_file(pid_file)), 2s));
}

TEST(AgentTurn, CapturedOutputIsBounded) {
  TurnWorkspace w;
  // One byte more than the cap. The output is not JSON either, so the expected message also shows
  // that the size is judged before any parsing.
  w.agent("claude", agent_body("head -c " + std::to_string(kAgentOutputCap + 1) + " /dev/zero"));
  EXPECT_EQ(w.turn("claude"), "error: Invalid response from Claude: output larger than 64 MiB");
  // Too much standard error is cut, not refused: of 100,000 letters, kAgentErrorCap remain. As
  // they are all alike, this checks how much is kept but not which end.
  w.agent("codex", agent_body("head -c 100000 /dev/zero | tr '\\0' e >&2; exit 1"));
  EXPECT_EQ(w.turn("codex"), "error: Codex turn failed: " + std::string(kAgentErrorCap, 'e'));
}

TEST(TomlQuotePath, EscapesWhatWouldEndOrBendTheString) {
  const std::pair<std::string, std::string> cases[] = {
      {"/plain/path", R"("/plain/path")"},
      {"/a\"b", R"("/a\"b")"},
      {"/a\\b", R"("/a\\b")"},
      {"/a\nb", R"("/a\nb")"},
      {"/a\tb", R"("/a\tb")"},
      {"/a\rb\bc\fd", R"("/a\rb\bc\fd")"},
      {"/a\x01z\x1f", R"("/a\u0001z\u001F")"},
      {"/a\x7f", R"("/a\u007F")"},
      {"/zażółć/ünï", R"("/zażółć/ünï")"},
      {"/bad\xff", "\"/bad\xEF\xBF\xBD\""},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(toml_quote_path(path), want) << path;
  }
}

TEST(TomlQuotePath, OverridesForOddPathsReadBackByATomlReader) {
  // A quote, a newline, a backslash and a tab in the folder names reach both the server path and
  // the database path, so each of those overrides needs escaping.
  TurnWorkspace w("da\"ta\nhome", "re\\s\tx");
  const fs::path args_file = w.tmp() / "args";
  w.agent("codex",
          agent_body("printf '%s\\0' \"$@\" > '" + args_file.string() + "'\nprintf '%s' '" + kAnswer + "' > \"$9\""));
  ASSERT_EQ(w.turn("codex"), kAnswer);
  std::vector<std::string> args;
  // The fake ended each argument with a NUL, since these arguments contain newlines themselves.
  // Registration runs exit before that line of the script, so the file holds the turn's arguments
  // only.
  std::istringstream in(read_file(args_file));
  for (std::string a; std::getline(in, a, '\0');) {
    args.push_back(a);
  }
  // An independent TOML reader parses each override by itself and prints all of them as one JSON
  // list with sorted keys, ready for a plain text comparison.
  common::ProcessRun python{.program = "/usr/bin/python3",
                            .args = {"-c",
                                     "import sys, tomllib, json\n"
                                     "print(json.dumps([tomllib.loads(a) for a in sys.argv[1:]], sort_keys=True))"},
                            .out = common::ChildOutput::Capture,
                            .err = common::ChildOutput::Capture};
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-c") {
      python.args.push_back(args[i + 1]);
    }
  }
  // The "-c" and the script for Python, plus the three overrides. A lost override stops the test
  // here instead of giving a confusing difference below.
  ASSERT_EQ(python.args.size(), 5u);
  auto read = common::run_process(python);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->exit_code, 0) << read->err;
  // The paths are plain ASCII apart from the escaped characters, so json::quote and Python's
  // json.dumps write them alike.
  const std::string server = json::quote(w.server().string());
  const std::string db = json::quote(w.database().string());
  EXPECT_EQ(read->out, R"([{"mcp_servers": {"corvane": {"command": )" + server +
                           R"(}}}, {"mcp_servers": {"corvane": {"args": []}}}, {"mcp_servers": {"corvane": {"env": )"
                           R"({"CORVANE_DB_PATH": )" +
                           db + R"(, "CORVANE_MCP_APPROVAL_MODE": "propose-only"}}}}])" + "\n");
}

}  // namespace
}  // namespace corvane::ai
