/*
 * Marks a registered plugin version with an executable entry as trusted, after a confirmation
 * unless the install is official. grant_plugin_trust calls read_for_trust under the AppState lock,
 * which yields either a finished answer or the row together with its warning text. In the second
 * case the dialog opens with the lock released, and a confirmation posts trust_shown_row to the
 * pool. Because the row can change while the dialog is open, the copy read at the start travels
 * with the callback and the update must match it.
 */
#include "extensions/plugin_trust.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/text.h"
#include "extensions/dialog_text.h"
#include "extensions/plugin_registry.h"

namespace corvane::extensions {
namespace {

constexpr std::size_t kNameChars = 60;
constexpr std::size_t kVersionChars = 40;
constexpr std::size_t kAuthorChars = 60;
constexpr std::size_t kDescriptionChars = 300;
constexpr std::size_t kPermissionChars = 40;
constexpr std::size_t kHostChars = 80;
// Counts only the string elements that joined_strings takes; hosts after the twentieth are left
// out of the message.
constexpr std::size_t kMaxHostsShown = 20;

constexpr std::string_view kNoneDeclared = "none declared";
constexpr std::string_view kCancelledText = "Cancelled.";
constexpr std::string_view kChangedText = "the plugin changed while its warning was open";
constexpr std::string_view kCodeWarning =
    "This package contains code. Corvane does not sandbox plugin code: once you install it, it can do anything "
    "you can do on this machine — read and change every note, reach the network, and use any capability the app "
    "has. Only continue if you trust the source it came from.";

// The member `key` when it is a string; empty otherwise.
std::string_view string_member(const json::Value& manifest, std::string_view key) {
  const json::Value* value = manifest.find(key);
  return value != nullptr && value->is_string() ? std::string_view(value->as_string()) : std::string_view{};
}

// The string elements of the array member `key`, at most `limit` of them,
// each cleaned to `chars`, joined with ", "; empty when there are none.
std::string joined_strings(const json::Value& manifest, std::string_view key, std::size_t chars,
                           std::size_t limit) {
  const json::Value* value = manifest.find(key);
  std::string out;
  if (value == nullptr || !value->is_array()) {
    return out;
  }
  std::size_t taken = 0;
  for (const auto& element : value->as_array()) {
    // Tested before the type, and only strings raise the count, so other elements use up none of
    // the limit. For ["a", 3, "b"] the 3 is skipped, taken ends at 2 and the result is "a, b".
    if (taken == limit) {
      break;
    }
    if (!element.is_string()) {
      continue;
    }
    if (taken++ > 0) {
      out += ", ";
    }
    out += sanitize_dialog_text(element.as_string(), chars);
  }
  return out;
}

// An entry that is missing, not a string or only whitespace counts as no code.
bool contains_code(const json::Value& manifest) { return !common::trim(string_member(manifest, "entry")).empty(); }

// What the read under AppState found: an answer already, or the row to ask about.
struct Shown {
  PluginRegistryRow row;
  std::string message;
};
using Reading = std::variant<app::CommandResult<PluginRegistryRow>, Shown>;

// Needs the caller to hold AppState, since it uses the connection directly. The manifest checks
// come before the official lookup, so an official install with an unreadable manifest or no entry
// is refused as well.
Reading read_for_trust(sqlite::Connection& conn, app::OfficialInstalls& official, const std::string& plugin_id,
                       const std::string& version) {
  using Answer = app::CommandResult<PluginRegistryRow>;
  auto rows = list_plugin_registry_rows(conn);
  if (!rows) {
    return Answer(std::unexpected(rows.error().to_string()));
  }
  // Both fields must match exactly; another version of the same plugin does not count.
  auto it = std::ranges::find_if(*rows, [&](const auto& r) { return r.plugin_id == plugin_id && r.version == version; });
  if (it == rows->end()) {
    return Answer(std::unexpected(std::string("plugin is not in the registry")));
  }
  auto manifest = json::parse(it->manifest);
  if (!manifest) {
    return Answer(std::unexpected(fmt::format("invalid stored manifest: {}", manifest.error().to_string())));
  }
  if (!contains_code(*manifest)) {
    return Answer(std::unexpected(std::string("this package contains no executable entry; use grant_theme_trust")));
  }
  // The install path is part of the key, so the same id and version installed elsewhere still gets
  // the warning. This lock is taken while AppState is held, so code that needs both must take them
  // in this order. The temporary guard is released at the end of the statement.
  const bool is_official = official.sets.lock()->installs.contains(app::OfficialInstall{plugin_id, version, it->install_path});
  if (is_official) {
    return app::as_text(set_plugin_user_trusted(conn, plugin_id, version));
  }
  // Braced initialisers run left to right, so the row has already been moved out when the message
  // is built. The message therefore uses the parsed manifest and the version argument, not *it.
  return Shown{std::move(*it), trust_warning_message(*manifest, version)};
}

// Trusts the row only as it was shown: same install path, manifest and
// update time.
app::CommandResult<PluginRegistryRow> trust_shown_row(app::AppState& state, const PluginRegistryRow& shown) {
  auto conn = state.db.lock();
  // ?3 is the new update time and ?6 the one that was shown. If the row was read with updated_at
  // 1000 and registered again at 2000, the WHERE clause matches nothing and the count is 0.
  auto changed = (*conn)->execute(
      "UPDATE plugin_registry SET user_trusted = 1, updated_at = ?3 WHERE plugin_id = ?1 AND version = ?2 "
      "AND install_path = ?4 AND manifest = ?5 AND updated_at = ?6",
      {shown.plugin_id, shown.version, common::now_ms(), shown.install_path, shown.manifest, shown.updated_at});
  if (!changed) {
    return std::unexpected(changed.error().to_string());
  }
  // Read under the same lock as the update, and before the count is examined, so a row that has
  // vanished reports this lookup's error and not the changed text.
  auto row = get_plugin_registry_row(**conn, shown.plugin_id, shown.version);
  if (!row) {
    return std::unexpected(row.error().to_string());
  }
  if (*changed == 0) {
    return std::unexpected(std::string(kChangedText));
  }
  return std::move(*row);
}

void invoke_grant_plugin_trust(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::Dialogs* dialogs = nullptr;
  app::AppState* state = nullptr;
  app::OfficialInstalls* official = nullptr;
  std::string plugin_id;
  std::string version;
  std::optional<std::string> source_url;
  if (!d.state("app", dialogs) || !d.state("state", state) || !d.state("officialInstalls", official) ||
      !d.arg("pluginId", plugin_id) || !d.arg("version", version) || !d.arg("sourceUrl", source_url)) {
    return d.reject();
  }
  // The answer may come long after this handler has returned, so the request is completed through
  // the answer_later callback.
  grant_plugin_trust(app, *state, *official, *dialogs, plugin_id, version,
                     app::answer_later<PluginRegistryRow>(req));
}

}  // namespace

std::string trust_warning_message(const json::Value& manifest, std::string_view version) {
  std::string permissions = joined_strings(manifest, "permissions", kPermissionChars, std::numeric_limits<std::size_t>::max());
  // Missing permissions are stated outright, whereas an empty host list drops its whole line
  // further down.
  if (permissions.empty()) {
    permissions = kNoneDeclared;
  }
  const std::string hosts = joined_strings(manifest, "networkHosts", kHostChars, kMaxHostsShown);
  std::string message = fmt::format("{} {} by {}\n\n{}\n\nDeclared permissions: {}",
                                    sanitize_dialog_text(string_member(manifest, "name"), kNameChars),
                                    sanitize_dialog_text(version, kVersionChars),
                                    sanitize_dialog_text(string_member(manifest, "author"), kAuthorChars),
                                    sanitize_dialog_text(string_member(manifest, "description"), kDescriptionChars),
                                    permissions);
  if (!hosts.empty()) {
    message += "\n\nTalks to: " + hosts;
  }
  message += "\n\n";
  message += kCodeWarning;
  return message;
}

void grant_plugin_trust(app::AppHandle& app, app::AppState& state, app::OfficialInstalls& official,
                        app::Dialogs& dialogs, const std::string& plugin_id, const std::string& version,
                        std::function<void(app::CommandResult<PluginRegistryRow>)> done) {
  // The guard lives only inside this lambda, so AppState is already free when done is called or
  // the dialog opens.
  Reading reading = [&] {
    auto conn = state.db.lock();
    return read_for_trust(**conn, official, plugin_id, version);
  }();
  if (auto* answer = std::get_if<app::CommandResult<PluginRegistryRow>>(&reading)) {
    done(std::move(*answer));
    return;
  }
  auto shown = std::get<Shown>(std::move(reading));
  app::MessageDialog warning{
      .title = std::string(kTrustWarningTitle),
      .message = std::move(shown.message),
      .confirm_label = std::string(kTrustConfirmLabel),
      .cancel_label = std::string(kTrustCancelLabel),
      .icon = app::MessageDialog::Icon::Warning,
  };
  // The warning answers on the main loop; the update waits for AppState on
  // the pool, so the window never waits for another command's database work.
  dialogs.message(std::move(warning), [&app, &state, row = std::move(shown.row), done = std::move(done)](bool confirmed) {
    // Declining answers directly from the dialog's callback and leaves the database untouched.
    if (!confirmed) {
      done(std::unexpected(std::string(kCancelledText)));
      return;
    }
    // Copies row and done into the task, because the callback's own captures may be gone by the
    // time the pool runs it.
    boost::asio::post(app.async_pool(), [&state, row, done] { done(trust_shown_row(state, row)); });
  });
}

std::span<const app::CommandEntry> plugin_trust_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"grant_plugin_trust", K::Async, &invoke_grant_plugin_trust},
  };
  return kEntries;
}

}  // namespace corvane::extensions
