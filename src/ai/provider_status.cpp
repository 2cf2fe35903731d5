/*
 * Works out how far each provider can be used, and opens terminal windows for the agents' own
 * sign-in and installer. A probe looks for the executable, tests the sign-in only if one was
 * found, asks the secret store for a key and last derives the detail text from those results. The
 * probes wait for child processes and for the store, so the status command runs them on the
 * blocking pool. Login and install both ask for confirmation first, and their callbacks hand a
 * finished argv to start_in_terminal, which reports the start of the window and not the outcome
 * inside it.
 */
#include "ai/provider_status.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <exception>
#include <future>
#include <memory>
#include <system_error>

#include "ai/api_keys.h"
#include "ai/api_turn.h"
#include "ai/mcp_registration.h"
#include "common/process.h"
#include "common/text.h"
#include "files/path_gate.h"

namespace corvane::ai {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> kProbeOrder = {"codex", "claude"};
constexpr std::string_view kApiReadyText =
    "Direct API connection is ready. The key is stored in the system keyring.";
constexpr std::string_view kSignedInText = "Installed and signed in through the official CLI.";
constexpr std::string_view kNoLoginText = "Installed, but no active subscription login was detected.";
constexpr std::string_view kLoginTitle = "Sign in to AI provider";
constexpr std::string_view kInstallTitle = "Install AI provider";

using Done = std::function<void(app::CommandResult<std::string>)>;

bool signed_in(std::string_view provider, const fs::path& executable, std::chrono::milliseconds limit) {
  std::vector<std::string> args;
  // Any provider other than "claude" gets the codex form of the subcommand.
  if (provider == "claude") {
    args = {"auth", "status"};
  } else {
    args = {"login", "status"};
  }
  auto ran = common::run_process(common::ProcessRun{
      .program = executable,
      .args = std::move(args),
      .time_limit = limit,
      .kill_grace = std::chrono::milliseconds::zero(),
  });
  // The output is not looked at: a run that could not be made, that hit the limit or that did not
  // succeed counts as signed out.
  return ran && !ran->timed_out && ran->succeeded();
}

// Reads the stored key, waiting for the store's answer.
bool key_configured(app::SecretStore* store, std::string_view provider) {
  if (store == nullptr) {
    return false;
  }
  // The shared pointer keeps the lambda copyable, which a captured promise would not, and keeps
  // the promise alive as long as the callback exists.
  auto answer = std::make_shared<std::promise<bool>>();
  auto configured = answer->get_future();
  store->read(ai_api_key_entry(provider), [answer](app::SecretResult<std::string> key) {
    // A stored key made only of blanks counts as no key.
    answer->set_value(key.has_value() && !common::trim(*key).empty());
  });
  // Blocks without a time limit until the callback has run, so this must not be called on a thread
  // the store needs for its answer.
  return configured.get();
}

// The first match wins: a stored key outranks a sign-in, so a provider with a key and no CLI still
// reads as ready. The last text is left for an installed agent without a sign-in.
std::string detail_text(const AiProviderStatus& s) {
  if (s.api_configured) {
    return std::string(kApiReadyText);
  }
  if (s.logged_in) {
    return std::string(kSignedInText);
  }
  if (!s.installed) {
    return fmt::format("{} CLI is not installed and no API key is configured.", s.provider);
  }
  return std::string(kNoLoginText);
}

// Single-quoted for sh: every ' becomes '\''.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes in sh, so the quoted part is closed, an
      // escaped quote added and a new part opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// Opens a terminal window running `args`; `what` is "login" or "installer".
void start_in_terminal(app::AppHandle& app, std::string_view provider, std::string_view what,
                       const std::vector<std::string>& args, const Done& done) {
  const auto terminal = find_on_path(kTerminalProgram, agent_getenv(app));
  // Preset to ENOENT so that a missing terminal program takes the same error path as a failed
  // start.
  std::expected<pid_t, int> started = std::unexpected(ENOENT);
  if (terminal) {
    started = common::start_detached(*terminal, args);
  }
  if (!started) {
    done(std::unexpected(
        fmt::format("Could not start {} {}: {}", provider, what, std::generic_category().message(started.error()))));
    return;
  }
  done(fmt::format("{} {} started", provider, what));
}

}  // namespace

json::Value AiProviderStatus::to_json() const {
  return json::Value(json::Object{
      {"provider", json::Value(provider)},
      {"installed", json::Value(installed)},
      {"loggedIn", json::Value(logged_in)},
      {"apiConfigured", json::Value(api_configured)},
      {"executable", executable ? json::Value(*executable) : json::Value(nullptr)},
      {"detail", json::Value(detail)},
  });
}

AiProviderStatus probe_provider_status(std::string_view provider, const Getenv& getenv, app::SecretStore* store,
                                       std::chrono::milliseconds sign_in_limit) {
  AiProviderStatus s;
  s.provider = std::string(provider);
  // Without an executable the sign-in test is skipped, and installed and logged_in keep their
  // false defaults.
  if (const auto executable = locate_cli_executable(provider, getenv)) {
    s.installed = true;
    s.executable = files::path_text(*executable);
    s.logged_in = signed_in(provider, *executable, sign_in_limit);
  }
  // Asked even when no agent was found, because the direct API way needs only the key.
  s.api_configured = key_configured(store, provider);
  // Must come after the flags are set, since the text is chosen from them.
  s.detail = detail_text(s);
  return s;
}

std::vector<AiProviderStatus> probe_all_providers(const Getenv& getenv, app::SecretStore* store) {
  std::vector<AiProviderStatus> out;
  // The probes run one after another, so two hanging sign-in tests alone can take 2 × 2000 ms = 4
  // seconds.
  for (const auto provider : kProbeOrder) {
    out.push_back(probe_provider_status(provider, getenv, store));
  }
  return out;
}

void ai_provider_status(app::AppHandle& app, std::function<void(json::Value)> done) {
  // The handle is captured by reference; its destructor joins the blocking pool, so the handle
  // outlives this job.
  boost::asio::post(app.blocking_pool(), [&app, done = std::move(done)] {
    json::Array records;
    try {
      for (const auto& s : probe_all_providers(agent_getenv(app), app.try_state<app::SecretStore>())) {
        records.push_back(s.to_json());
      }
    } catch (const std::exception&) {
      // Drops a record already gathered, so that the caller never takes half a list for a full
      // one.
      records.clear();
    }
    // Stands outside the try block, so that an exception from the callback cannot lead to a second
    // call.
    done(json::Value(std::move(records)));
  });
}

std::vector<std::string> login_terminal_args(std::string_view provider, std::string_view executable) {
  if (provider == "claude") {
    // The path is an argv element of its own and passes through no shell here, so blanks in it
    // need no quoting.
    return {"-e", std::string(executable), "auth", "login"};
  }
  return {"-e", std::string(executable), "login"};
}

std::vector<std::string> install_terminal_args(std::string_view provider, std::string_view url) {
  const bool claude = provider == "claude";
  // The doubled braces are fmt's escape and come out single. The final exec replaces sh with the
  // user's shell, or /bin/sh when SHELL is unset or empty, which keeps the window and its output
  // open.
  const std::string line = fmt::format(
      "curl -fsSL {} | {}; echo; echo '{} installation finished. You can close this window.'; exec "
      "\"${{SHELL:-/bin/sh}}\"",
      shell_quote(url), claude ? "bash" : "sh", claude ? "Claude Code" : "Codex");
  return {"-e", "sh", "-c", line};
}

void ai_provider_login(app::AppHandle& app, app::Dialogs& dialogs, std::string provider, Done done) {
  std::string message = fmt::format("Corvane wants to start the {} CLI login. Continue?", provider);
  confirm_then_block(app, dialogs, provider, kLoginTitle, std::move(message), std::move(done),
                 [&app, provider](const Done& answer) {
                   // Looked up only after the confirmation, so an agent installed while the
                   // question was open is found.
                   const auto executable = locate_cli_executable(provider, agent_getenv(app));
                   if (!executable) {
                     answer(std::unexpected(not_installed_text(provider)));
                     return;
                   }
                   start_in_terminal(app, provider, "login", login_terminal_args(provider, executable->native()),
                                     answer);
                 });
}

void ai_provider_install(app::AppHandle& app, app::Dialogs& dialogs, std::string provider, Done done) {
  std::string message = fmt::format(
      "Corvane wants to run the {} installer in a terminal window. It downloads and runs a script from the vendor. "
      "Continue?",
      provider);
  confirm_then_block(app, dialogs, provider, kInstallTitle, std::move(message), std::move(done),
                 [&app, provider](const Done& answer) {
                   // install_terminal_args makes the same choice for the shell and the name shown,
                   // so another provider has to be added in both places.
                   const auto row = provider == "claude" ? config::Outside::ClaudeInstallUrl
                                                         : config::Outside::CodexInstallUrl;
                   start_in_terminal(app, provider, "installer",
                                     install_terminal_args(provider, outside_addresses(app).get(row)), answer);
                 });
}

}  // namespace corvane::ai
