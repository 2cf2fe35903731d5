/*
 * Registers the app's MCP server with a provider's command-line agent by running that agent twice,
 * first to remove an old entry and then to add the new one. A request passes the provider check
 * and a confirmation dialog, then moves to the blocking pool, where the executable, the server and
 * the data folder are looked up before the agent is run. Each failing step answers with its own
 * error text and ends the request. The remove and add runs share one process-wide lock.
 */
#include "ai/mcp_registration.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "ai/agent_lookup.h"
#include "ai/agent_turn.h"
#include "ai/api_keys.h"
#include "common/process.h"
#include "common/text.h"
#include "db/backup.h"
#include "files/path_gate.h"
#include "mcp/mcp_commands.h"
#include "mcp/server_info.h"

namespace corvane::ai {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRunLabel = "Run";
constexpr std::string_view kConfigureTitle = "Configure AI provider";

using Done = std::function<void(app::CommandResult<std::string>)>;

// One registration (remove + add) at a time in this process.
std::mutex& registration_mutex() {
  // A function-local static is created once, on first use, even when several threads arrive
  // together.
  static std::mutex mutex;
  return mutex;
}

std::string failure_text(std::string_view provider, std::string_view detail) {
  return fmt::format("Could not configure Corvane MCP for {}: {}", provider, detail);
}

// One output setting serves both streams: the remove run discards them, while the add run captures
// them because its error text may be needed.
common::ProcessRun agent_run(const fs::path& executable, std::vector<std::string> args, common::ChildOutput output,
                             std::chrono::milliseconds time_limit) {
  return common::ProcessRun{
      .program = executable,
      .args = std::move(args),
      .out = output,
      .err = output,
      .time_limit = time_limit,
  };
}

}  // namespace

std::string not_installed_text(std::string_view provider) { return fmt::format("{} CLI is not installed.", provider); }

std::vector<std::string> mcp_remove_args(std::string_view provider) {
  std::vector<std::string> args{"mcp", "remove", std::string(kMcpServerName)};
  // The scope has to be the one mcp_add_args uses for this provider, so that the removal aims at
  // the entry the add run makes.
  if (provider == "claude") {
    args.insert(args.end(), {"--scope", "user"});
  }
  return args;
}

std::vector<std::string> mcp_add_args(std::string_view provider, std::string_view server, std::string_view database) {
  // The name and the path form a single argument, so /data/w.db becomes
  // CORVANE_DB_PATH=/data/w.db.
  const std::string db_entry = fmt::format("CORVANE_DB_PATH={}", database);
  const std::string name(kMcpServerName);
  if (provider == "claude") {
    return {"mcp",   "add",    "--scope", "user", "--transport", "stdio", "--env", db_entry, std::string(kProposeOnlyEntry),
            name, "--", std::string(server)};
  }
  // The "--" ends the agent's own options. What follows it is the command that starts the server,
  // so new options must go before it.
  return {"mcp", "add", "--env", db_entry, "--env", std::string(kProposeOnlyEntry), name, "--", std::string(server)};
}

app::CommandResult<void> register_mcp_server(std::string_view provider, const fs::path& executable,
                                             const fs::path& server, const fs::path& database,
                                             std::chrono::milliseconds time_limit) {
  // A path that is not UTF-8 cannot be passed on as text without naming
  // another file, where the server would make a new, empty workspace.
  for (const fs::path* p : {&server, &database}) {
    // Checked before the lock and before either run, so a refused path leaves an earlier
    // registration in place.
    if (!common::is_valid_utf8(p->native())) {
      return std::unexpected(failure_text(provider, "path is not valid UTF-8: " + files::path_text(*p)));
    }
  }
  // Held until the function returns, across both runs. With a lock per run, another registration's
  // removal could land between this add and its result. The removal may fail simply because there
  // is nothing to remove, so its outcome does not stop the add.
  std::lock_guard lock(registration_mutex());
  (void)common::run_process(agent_run(executable, mcp_remove_args(provider), common::ChildOutput::Null, time_limit));
  auto added = common::run_process(
      agent_run(executable, mcp_add_args(provider, server.native(), database.native()), common::ChildOutput::Capture,
                time_limit));
  if (!added) {
    return std::unexpected(failure_text(provider, std::generic_category().message(added.error())));
  }
  // Tested before succeeded(), so a run that hit the limit is reported as a timeout and not by
  // whatever it had written to standard error.
  if (added->timed_out) {
    return std::unexpected(failure_text(provider, "timed out after " + duration_text(time_limit)));
  }
  if (!added->succeeded()) {
    return std::unexpected(failure_text(provider, common::trim(files::lossy_utf8(added->err))));
  }
  return {};
}

void confirm_ai_action(app::Dialogs& dialogs, std::string title, std::string message,
                       std::function<void(app::CommandResult<void>)> done) {
  mcp::confirm_mcp_action(dialogs, std::move(title), std::move(message), std::string(kRunLabel), std::move(done));
}

void confirm_then_block(app::AppHandle& app, app::Dialogs& dialogs, const std::string& provider,
                        std::string_view title, std::string message, Done done, std::function<void(const Done&)> work) {
  // Here `done` runs directly on the caller's thread, before this function returns.
  if (!is_ai_provider(provider)) {
    done(std::unexpected(std::string(kUnsupportedProviderText)));
    return;
  }
  // The dialog answers on the main loop; the work waits for outside programs
  // on the blocking pool.
  confirm_ai_action(dialogs, std::string(title), std::move(message),
                    [&app, done = std::move(done), work = std::move(work)](app::CommandResult<void> confirmed) {
                      if (!confirmed) {
                        done(std::unexpected(confirmed.error()));
                        return;
                      }
                      // The callback's captures are const, so `done` and `work` are copied into
                      // the task, which may outlive the callback. From here on only `work`
                      // answers, so it must call `done` on each of its paths. `app` is held by
                      // reference and must outlive the dialog.
                      boost::asio::post(app.blocking_pool(), [done, work] { work(done); });
                    });
}

void ai_configure_mcp(app::AppHandle& app, app::Dialogs& dialogs, std::string provider, Done done) {
  std::string message =
      fmt::format("Corvane wants to run the {} CLI to register its MCP server. Continue?", provider);
  confirm_then_block(app, dialogs, provider, kConfigureTitle, std::move(message), std::move(done),
                     [&app, provider](const Done& answer) {
                       // The lookups run after the confirmation, so they see the state at that
                       // moment and not at the time of the request.
                       const auto executable = locate_cli_executable(provider, agent_getenv(app));
                       if (!executable) {
                         answer(std::unexpected(not_installed_text(provider)));
                         return;
                       }
                       auto server = mcp::resolve_mcp_server_path(app);
                       if (!server) {
                         answer(std::unexpected(server.error()));
                         return;
                       }
                       auto data_dir = app::resolve_app_data_dir(app);
                       if (!data_dir) {
                         answer(std::unexpected(data_dir.error()));
                         return;
                       }
                       // Uses the default limit of 30 seconds for each run, so the two can hold
                       // this pool thread for about 60 seconds, plus any wait for the lock.
                       auto registered =
                           register_mcp_server(provider, *executable, *server, *data_dir / db::kDatabaseFileName);
                       if (!registered) {
                         answer(std::unexpected(registered.error()));
                         return;
                       }
                       answer(std::string(kMcpConfiguredText));
                     });
}

}  // namespace corvane::ai
