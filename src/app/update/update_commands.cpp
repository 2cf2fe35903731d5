/*
 * Turns a manifest check and an installation into two commands that meet only in PendingUpdate. A
 * check writes its result there under the lock, and an install moves it out, so an install
 * succeeds only after a check that found a release. The install then runs in a fixed order: stage,
 * save window states, commit, request the restart. A failure in staging or commit ends it with
 * that step's error.
 */
#include "app/update/update_commands.h"

#include "app/shell_commands.h"
#include "app/update/updater.h"
#include "config/outside_addresses.h"

namespace corvane::app::update {
namespace {

constexpr const char* kNothingFound = "no update has been found yet";

UpdaterSettings settings_of(const AppHandle& app) {
  // Managed addresses win; the environment is read only when the app holds none.
  if (const auto* managed = app.try_state<config::OutsideAddresses>()) {
    return updater_settings(*managed);
  }
  return updater_settings(config::OutsideAddresses::from_environment());
}

// Download, verification and staging; the staging folder is removed again
// when one of them fails.
CommandResult<void> stage(const UpdaterSettings& settings, const AvailableUpdate& update, const InstallTarget& target) {
  if (auto ok = prepare_staging(target.paths, target.hook); !ok) {
    return ok;
  }
  auto staged = download_package(settings, update, target.paths.package());
  if (staged) {
    staged = stage_programs(target.paths, target.hook);
  }
  if (!staged) {
    // The removal's own error is dropped so that the caller gets the one that stopped the staging.
    std::error_code ec;
    std::filesystem::remove_all(target.paths.staging(), ec);
  }
  return staged;
}

// The dispatcher runs these adapters on the asynchronous pool.
template <class Command>
void invoke_on_pending(AppHandle& app, Request& req, Command command) {
  Decoder d(app, req);
  PendingUpdate* pending = nullptr;
  if (!d.state("pending", pending)) {
    return d.reject();
  }
  answer(req, command(app, *pending));
}

void invoke_update_check(AppHandle& app, Request& req) { invoke_on_pending(app, req, &update_check); }
void invoke_update_install(AppHandle& app, Request& req) { invoke_on_pending(app, req, &update_install); }

}  // namespace

CommandResult<std::optional<std::string>> update_check(AppHandle& app, PendingUpdate& pending) {
  auto found = check_for_update(settings_of(app));
  if (!found) {
    return std::unexpected(found.error());
  }
  // Locked only after the network answer, so a slow server does not hold up others who need the
  // lock. An empty result is stored too and clears a release found earlier.
  auto held = pending.update.lock_checked();
  if (!held) {
    return std::unexpected(held.error());
  }
  **held = *found;
  if (!*found) {
    return std::nullopt;
  }
  return (*found)->version;
}

CommandResult<void> update_install(AppHandle& app, PendingUpdate& pending) {
  std::optional<AvailableUpdate> update;
  {
    auto held = pending.update.lock_checked();
    if (!held) {
      return std::unexpected(held.error());
    }
    // Taking the release out means that a second install, or a retry after a failure below, needs
    // a new check first. The lock ends with this block, before the long download.
    update = std::exchange(**held, std::nullopt);
  }
  if (!update) {
    return std::unexpected(std::string(kNothingFound));
  }
  const auto* target = app.try_state<InstallTarget>();
  if (target == nullptr) {
    return std::unexpected(std::string("Cannot install the update: the program's location is unknown"));
  }
  if (auto staged = stage(settings_of(app), *update, *target); !staged) {
    return staged;
  }
  auto* exit = app.try_state<ExitControl>();
  if (exit != nullptr && exit->save_window_states) {
    exit->save_window_states();
  }
  if (auto committed = commit_staged(target->paths, target->hook); !committed) {
    return committed;
  }
  if (exit != nullptr && exit->request_restart) {
    exit->request_restart();
  }
  return {};
}

std::span<const CommandEntry> update_commands() {
  static constexpr CommandEntry kEntries[] = {
      {"update_check", CommandKind::Async, &invoke_update_check},
      {"update_install", CommandKind::Async, &invoke_update_install},
  };
  return kEntries;
}

}  // namespace corvane::app::update
