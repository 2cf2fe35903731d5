#include "platform/run.h"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/autostart.h"
#include "app/dialogs.h"
#include "app/notifier.h"
#include "app/secret_store.h"
#include "app/states.h"
#include "app/update/update_commands.h"
#include "config/outside_addresses.h"
#include "mcp/poller.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/notifier.h"
#include "platform/gtk/shell.h"
#include "app/opener.h"
#include "platform/default_opener.h"
#include "platform/page_addresses.h"
#include "platform/restart.h"
#include "platform/secret_service_store.h"
#include "platform/startup.h"

namespace corvane::platform {

namespace {

constexpr std::string_view kAutomationOption = "--automation";

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The poller's "corvane-mcp-writes", handed to the page through the main loop.
class ShellMcpWrites final : public mcp::EventSink {
 public:
  explicit ShellMcpWrites(gtk::Shell& shell) : shell_(shell) {}
  void emit_mcp_writes() override { shell_.emit("corvane-mcp-writes", json::Value(nullptr)); }

 private:
  gtk::Shell& shell_;
};

// Brings the window forward from any thread, through the main loop.
class ShellMainWindow final : public app::MainWindow {
 public:
  explicit ShellMainWindow(gtk::Shell& shell) : shell_(shell) {}
  void show_main_window() override {
    gtk::Shell* shell = &shell_;
    gtk::post_to_main([shell] { shell->show_main_window(); });
  }

 private:
  gtk::Shell& shell_;
};

}  // namespace

int run(int argc, char** argv) {
  // 0. An update that was staged but not wholly installed is finished (or
  // dropped) before anything else; a program file replaced now runs at once.
  const auto program_file = program_file_at_start();
  if (program_file) {
    const app::update::InstallPaths install_paths{*program_file};
    auto finished = app::update::finish_pending_update(install_paths);
    if (!finished) {
      print_line(fmt::format("update not finished: {}", finished.error()));
    } else if (*finished) {
      exec_program(*program_file);
    }
  }

  app::AppHandle app(std::make_unique<app::XdgPathService>());
  std::optional<std::filesystem::path> app_data_dir;
  if (auto dir = app::resolve_app_data_dir(app)) {
    app_data_dir = std::move(*dir);
  }

  std::vector<std::string> args;
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
    automation = automation || args.back() == kAutomationOption;
  }

  // 1. Before any web view exists: the engine reads its settings once.
  const Environment env = Environment::process();
  auto language = apply_interface_language(app_data_dir, env);
  const bool without_compositing = paint_without_compositing(env, "/dev/dri");

  // 2. The context thread runs alone; the main thread waits for it.
  std::optional<std::expected<config::AppContext, std::string>> built;
  auto started = run_on_context_thread(
      [&built] { built = config::generate_context(config::built_in_embedded_table()); });
  if (!started) {
    print_line(fmt::format("unable to create thread with 8MiB stack: {}", started.error()));
    return 101;
  }
  if (!built || !*built) {
    print_line(fmt::format("failed to build the application context: {}",
                           built ? built->error() : std::string("the context thread returned nothing")));
    return 101;
  }

  // 3. Paths of the first launch wait in the queue until the page drains it.
  std::optional<std::filesystem::path> cwd;
  std::error_code ec;
  if (auto dir = std::filesystem::current_path(ec); !ec) {
    cwd = std::move(dir);
  }
  auto pending = std::make_shared<app::Pending>();
  {
    auto paths = pending->paths.lock();
    *paths = collect_open_with(args, cwd);
  }

  // 4 and 5. The shell registers the single-instance guard first (the unique
  // application), then the states, schemes and handlers, and runs the loop.
  const std::string product_name = (*built)->config.product_name;
  const std::string identifier = (*built)->config.identifier;
  // Under --automation the page's test global may queue the answers of the
  // next dialogs; a dialog with no queued answer is shown for real.
  std::shared_ptr<app::Dialogs> dialogs = gtk::make_gtk_dialogs();
  std::shared_ptr<app::ScriptedDialogs> scripted;
  if (automation) {
    scripted = std::make_shared<app::ScriptedDialogs>(dialogs);
    dialogs = scripted;
  }
  auto addresses = std::make_shared<config::OutsideAddresses>(config::OutsideAddresses::from_environment());
  gtk::Shell shell(app, std::move(**built),
                   gtk::ShellOptions{automation, std::move(language), app_data_dir, scripted,
                                     page_addresses(*addresses), without_compositing});
  app.manage(std::move(pending));
  // The start-at-login entry starts this executable with no arguments.
  app.manage(std::make_shared<app::StartAtLogin>(app::StartAtLogin::from_environment()));
  app.manage<app::Notifier>(gtk::make_desktop_notifier(product_name, identifier));
  app.manage<app::Dialogs>(std::move(dialogs));
  app.manage<app::SecretStore>(std::make_shared<SecretServiceStore>());
  app.manage(std::move(addresses));
  app.manage<mcp::EventSink>(std::make_shared<ShellMcpWrites>(shell));
  app.manage<app::Opener>(std::make_shared<DefaultHandlerOpener>());
  app.manage<app::MainWindow>(std::make_shared<ShellMainWindow>(shell));
  if (program_file) {
    app.manage(std::make_shared<app::update::InstallTarget>(app::update::InstallTarget{{*program_file}}));
  }
  const int status = shell.run(argc, argv);
  // The poller may be inside a pass: it finishes that pass and ends before
  // the shell it emits through, the connection and the states go.
  if (auto* poller = app.try_state<mcp::WritePoller>()) {
    poller->stop();
  }
  return status;
}

}  // namespace corvane::platform
