/*
 * Runs one turn of a command-line agent, from the checks to the parsed answer. run_agent_turn has
 * prepare resolve the paths, register the server and write the schema file, then makes a private
 * working folder and hands both to the provider's branch. The branch builds the arguments, lets
 * run_agent start the process and wait for it, and turns the answer into an AiTurnResult: Codex's
 * comes from a file in the private folder, Claude's from standard output. The first failure ends
 * the turn and travels back as a text.
 */
#include "ai/agent_turn.h"

#include <stdlib.h>

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "ai/agent_lookup.h"
#include "ai/harness.h"
#include "ai/mcp_registration.h"
#include "common/capped_read.h"
#include "common/file_write.h"
#include "common/os_error.h"
#include "common/process.h"
#include "common/text.h"
#include "db/backup.h"
#include "files/path_gate.h"
#include "mcp/server_info.h"

namespace corvane::ai {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDatabaseEnv = "CORVANE_DB_PATH";
constexpr std::string_view kApprovalEnv = "CORVANE_MCP_APPROVAL_MODE";
constexpr std::string_view kProposeOnly = "propose-only";
// mkdtemp requires the name to end in six X's, which it replaces.
constexpr std::string_view kPrivateFolderPattern = "corvane-turn-XXXXXX";
constexpr std::string_view kFallbackTempFolder = "/tmp";
constexpr char kFirstPrintable = 0x20;
constexpr char kDelete = 0x7f;

// Gives `path` the content `bytes` for the agent to read: replaced whole
// through a temporary file, so that a concurrent turn never reads a part of
// it, and left alone when it holds those bytes already (the usual case: the
// schema never changes, the configuration only when a folder moves). Not
// flushed: every turn writes it anew before use, so a crash that empties it
// costs nothing. Error: the system's text.
std::expected<void, std::string> provide_file(const fs::path& path, std::string_view bytes) {
  // The cap is the wanted size, so a longer file fails to read instead of being loaded whole. A
  // failed read, such as that of a missing file, leads on to the replacement.
  if (auto current = common::read_capped_file(path, bytes.size()); current && *current == bytes) {
    return {};
  }
  return common::replace_file(path, bytes, common::ReplaceFileOptions{.flush = false});
}

using Result = app::CommandResult<AiTurnResult>;

// The folder an agent runs in, removed with everything in it when the turn
// ends.
class PrivateFolder {
 public:
  // A fresh folder (mode 0700) under $XDG_RUNTIME_DIR, else $TMPDIR, else
  // /tmp, as the handle's environment names them. Error: the system's text.
  static std::expected<PrivateFolder, std::string> make(const Getenv& getenv) {
    fs::path base(kFallbackTempFolder);
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* value = getenv(name);
      // A relative value is passed over like an unset one, since it would tie the folder to the
      // current working directory.
      if (value != nullptr && fs::path(value).is_absolute()) {
        base = value;
        break;
      }
    }
    std::string pattern = (base / kPrivateFolderPattern).native();
    // mkdtemp writes the chosen name into the string it is given, so it needs a writable copy,
    // which afterwards names the created folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected(common::os_error_text(errno));
    }
    return PrivateFolder(fs::path(std::move(pattern)));
  }

  // Emptying the source's path leaves its destructor nothing to remove; otherwise the folder would
  // vanish while the new owner still uses it.
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (!path_.empty()) {
      // Taking an error code keeps a failed removal from throwing a filesystem error out of the
      // destructor; what could not be removed stays behind.
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }

  const fs::path& path() const { return path_; }

 private:
  explicit PrivateFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// What one agent turn works with once the checks before the run have passed.
struct Prepared {
  fs::path executable;
  fs::path server;
  fs::path data_dir;
  fs::path database;
  fs::path schema_file;
};

// Whatever is not "claude" reads as Codex, the same split by which run_agent_turn picks its
// branch, so names and branches agree.
std::string_view agent_name(std::string_view provider) { return provider == "claude" ? "Claude" : "Codex"; }

// Registration and the writes to the data folder come after the checks on the executable, the
// server and the two paths, so a turn that fails one of these checks neither registers the server
// nor touches the schema file.
std::expected<Prepared, std::string> prepare(const app::AppHandle& app, std::string_view provider) {
  auto executable = locate_cli_executable(provider, agent_getenv(app));
  if (!executable) {
    return std::unexpected(
        fmt::format("{} CLI native executable was not found. Restart Corvane after installing the CLI.", provider));
  }
  auto server = mcp::resolve_mcp_server_path(app);
  if (!server) {
    return std::unexpected(server.error());
  }
  auto data_dir = app::resolve_app_data_dir(app);
  if (!data_dir) {
    return std::unexpected(data_dir.error());
  }
  Prepared p{.executable = std::move(*executable),
             .server = std::move(*server),
             .data_dir = *data_dir,
             .database = *data_dir / db::kDatabaseFileName,
             .schema_file = *data_dir / kSchemaFileName};
  if (!mcp::server_is_bundled(p.server)) {
    return std::unexpected(std::string(kServerMissingText));
  }
  // Replaced characters would name another file: the server would open, and
  // create, a workspace of its own.
  for (const fs::path* path : {&p.server, &p.database}) {
    if (!common::is_valid_utf8(path->native())) {
      return std::unexpected("Path is not valid UTF-8: " + files::path_text(*path));
    }
  }
  if (auto registered = register_mcp_server(provider, p.executable, p.server, p.database); !registered) {
    return std::unexpected(registered.error());
  }
  std::error_code ec;
  fs::create_directories(p.data_dir, ec);
  if (ec) {
    return std::unexpected(common::os_error_text(ec));
  }
  // Sorted keys give the same bytes for the same schema on each turn, which is what lets
  // provide_file find the file unchanged and skip the write.
  const std::string schema = json::write(ai_response_schema(), json::WriteOptions{.pretty = true, .sort_keys = true});
  if (auto written = provide_file(p.schema_file, schema); !written) {
    return std::unexpected(written.error());
  }
  return p;
}

// Where an agent puts its answer.
enum class AnswerOn { StandardOutput, File };

// The run's outcome before its answer is read: an error text, or the
// captured standard output of a run that exited with 0 (empty when the
// answer comes in a file: the output is then drained unread).
std::expected<std::string, std::string> run_agent(std::string_view provider, const fs::path& executable,
                                                  std::vector<std::string> args, const fs::path& folder,
                                                  AnswerOn answer_on, const AgentTurnOptions& options) {
  const bool keep_output = answer_on == AnswerOn::StandardOutput;
  const std::string_view agent = agent_name(provider);
  auto ran = common::run_process(common::ProcessRun{
      .program = executable,
      .args = std::move(args),
      .out = common::ChildOutput::Capture,
      .err = common::ChildOutput::Capture,
      .output_cap = keep_output ? kAgentOutputCap : 0,
      .error_cap = kAgentErrorCap,
      .working_dir = folder,
      .end_group_on_exit = true,
      .time_limit = options.timeout,
  });
  if (!ran) {
    return std::unexpected(fmt::format("Could not start {}: {}", agent, std::generic_category().message(ran.error())));
  }
  // Tested before the exit status, so that a run ended by the limit is reported as a time-out and
  // not as a failure with whatever stood on standard error.
  if (ran->timed_out) {
    return std::unexpected(fmt::format("{} turn timed out after {}.", agent, duration_text(options.timeout)));
  }
  if (!ran->succeeded()) {
    // The captured bytes need not be UTF-8, and the cap of 64 KiB may cut a character in two, so
    // they are made valid before they enter the error text.
    return std::unexpected(fmt::format("{} turn failed: {}", agent, common::trim(files::lossy_utf8(ran->err))));
  }
  // A cut answer cannot be used, so it is refused here. When the answer comes in a file the cap is
  // 0 and truncation is of no concern. The cap is 64 << 20 bytes, so shifting it back puts 64 in
  // the text.
  if (keep_output && ran->out_truncated) {
    return std::unexpected(
        fmt::format("Invalid response from {}: output larger than {} MiB", agent, kAgentOutputCap >> 20));
  }
  // The move spares a copy of up to 64 MiB, as a member of `ran` is not moved from by itself on
  // return.
  return std::move(ran->out);
}

Result codex_turn(const Prepared& p, const AiTurnRequest& request, const fs::path& folder,
                  const AgentTurnOptions& options) {
  const fs::path last_message = folder / kLastMessageFileName;
  auto args = codex_turn_args(p.schema_file, last_message, codex_overrides(p.server, p.database),
                              build_harness_prompt(request.provider, request.messages));
  // Only success or failure matters here, as the returned string is empty for AnswerOn::File. The
  // answer is read from `last_message` once the process has ended.
  auto ran = run_agent(request.provider, p.executable, std::move(args), folder, AnswerOn::File, options);
  if (!ran) {
    return std::unexpected(ran.error());
  }
  auto text = common::read_capped_file(last_message, kAgentOutputCap);
  if (!text) {
    const bool too_large = text.error().kind == common::CappedReadError::Kind::TooLarge;
    const std::string reason =
        too_large ? fmt::format("file larger than {} MiB", kAgentOutputCap >> 20) : text.error().text;
    return std::unexpected("Codex returned no response: " + reason);
  }
  // Tested apart from the parsing, so that wrong bytes are reported as no response and not as an
  // invalid structured one.
  if (!common::is_valid_utf8(*text)) {
    return std::unexpected(std::string("Codex returned no response: stream did not contain valid UTF-8"));
  }
  auto result = AiTurnResult::from_text(*text);
  if (!result) {
    return std::unexpected("Invalid structured response from Codex: " + result.error().to_string());
  }
  return std::move(*result);
}

Result claude_turn(const Prepared& p, const AiTurnRequest& request, const fs::path& folder,
                   const AgentTurnOptions& options) {
  const fs::path config_file = p.data_dir / kMcpConfigFileName;
  // The agent is given this file by name, so it has to be in place before run_agent starts the
  // process.
  if (auto written = provide_file(config_file, mcp_config_text(p.server, p.database));
      !written) {
    return std::unexpected(written.error());
  }
  // Here the schema travels as the text of an argument, not as a file as for Codex, so it is
  // written without indentation.
  std::string schema = json::write(ai_response_schema(), json::WriteOptions{.sort_keys = true});
  auto args =
      claude_turn_args(build_harness_prompt(request.provider, request.messages), std::move(schema), config_file);
  auto ran = run_agent(request.provider, p.executable, std::move(args), folder, AnswerOn::StandardOutput, options);
  if (!ran) {
    return std::unexpected(ran.error());
  }
  // Standard output holds a JSON object around the answer; the answer itself is its
  // "structured_output" member, and the other members are ignored.
  auto output = json::parse(*ran);
  if (!output) {
    return std::unexpected("Invalid response from Claude: " + output.error().to_string());
  }
  // Read as a map: of a repeated member, the later one counts.
  const json::Value* structured = nullptr;
  if (output->is_object()) {
    for (const auto& [key, value] : output->as_object()) {
      if (key == "structured_output") {
        structured = &value;
      }
    }
  }
  if (structured == nullptr) {
    return std::unexpected(std::string("Claude returned no structured output."));
  }
  // `structured` points into `output`, which therefore has to stay alive and unchanged up to this
  // call.
  auto result = AiTurnResult::from_json(*structured);
  if (!result) {
    return std::unexpected("Invalid structured response from Claude: " + result.error().to_string());
  }
  return std::move(*result);
}

}  // namespace

// Codex parses the value of an override as TOML, so a quote or backslash left bare in a path would
// end or alter the string. For example, a"b\c comes out as "a\"b\\c", with the outer quotes
// included.
std::string toml_quote_path(const fs::path& path) {
  const std::string text = files::path_text(path);
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Bytes of multi-byte characters are negative chars and pass.
        if ((c >= 0 && c < kFirstPrintable) || c == kDelete) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::array<std::string, 3> codex_overrides(const fs::path& server, const fs::path& database) {
  // Doubled braces are fmt's way to write literal ones, so the last entry becomes an inline table.
  // With the database /d/x.db it reads
  // env={CORVANE_DB_PATH="/d/x.db",CORVANE_MCP_APPROVAL_MODE="propose-only"}. The path arrives
  // with its quotes, while those around the mode stand in the format string.
  return {
      "mcp_servers.corvane.command=" + toml_quote_path(server),
      // Clears the arguments an older registration may have left.
      "mcp_servers.corvane.args=[]",
      fmt::format("mcp_servers.corvane.env={{{}={},{}=\"{}\"}}", kDatabaseEnv, toml_quote_path(database), kApprovalEnv,
                  kProposeOnly),
  };
}

// Built from the inside out: the environment goes into the server's entry, the entry into the map
// of servers, and that under "mcpServers". The paths go in unquoted, because json::write does the
// escaping.
std::string mcp_config_text(const fs::path& server, const fs::path& database) {
  json::Object env{{std::string(kDatabaseEnv), json::Value(files::path_text(database))},
                   {std::string(kApprovalEnv), json::Value(kProposeOnly)}};
  json::Object entry{{"args", json::Value(json::Array{})},
                     {"command", json::Value(files::path_text(server))},
                     {"env", json::Value(std::move(env))},
                     {"type", json::Value("stdio")}};
  json::Object servers{{std::string(kMcpServerName), json::Value(std::move(entry))}};
  const json::Value config(json::Object{{"mcpServers", json::Value(std::move(servers))}});
  return json::write(config, json::WriteOptions{.pretty = true, .sort_keys = true});
}

// Each override needs a "-c" of its own, and the prompt stands last as the positional argument.
// The paths are passed as their native bytes, so that they name the very files the turn writes and
// reads.
std::vector<std::string> codex_turn_args(const fs::path& schema_file, const fs::path& last_message_file,
                                         const std::array<std::string, 3>& overrides, std::string prompt) {
  return {"exec",
          "--ephemeral",
          "--skip-git-repo-check",
          "--sandbox",
          "read-only",
          "--output-schema",
          schema_file.native(),
          "--output-last-message",
          last_message_file.native(),
          "--color",
          "never",
          "-c",
          overrides[0],
          "-c",
          overrides[1],
          "-c",
          overrides[2],
          std::move(prompt)};
}

std::vector<std::string> claude_turn_args(std::string prompt, std::string schema_text, const fs::path& config_file) {
  // The same list goes to "--tools" and "--allowedTools", so a change to kClaudeToolList reaches
  // both.
  const std::string tools(kClaudeToolList);
  return {"-p",
          std::move(prompt),
          "--output-format",
          "json",
          "--json-schema",
          std::move(schema_text),
          "--mcp-config",
          config_file.native(),
          "--strict-mcp-config",
          "--permission-mode",
          "plan",
          "--no-session-persistence",
          "--tools",
          tools,
          "--allowedTools",
          tools};
}

app::CommandResult<AiTurnResult> run_agent_turn(const app::AppHandle& app, const AiTurnRequest& request,
                                                const AgentTurnOptions& options) {
  auto prepared = prepare(app, request.provider);
  if (!prepared) {
    return std::unexpected(prepared.error());
  }
  // Made after prepare, so a failed check leaves no folder to remove. It lives until this function
  // returns, by which time the branch has read and parsed the answer, and it is removed on success
  // and error alike.
  auto folder = PrivateFolder::make(agent_getenv(app));
  if (!folder) {
    return std::unexpected(fmt::format("Could not start {}: {}", agent_name(request.provider), folder.error()));
  }
  if (request.provider == "claude") {
    return claude_turn(*prepared, request, folder->path(), options);
  }
  return codex_turn(*prepared, request, folder->path(), options);
}

}  // namespace corvane::ai
