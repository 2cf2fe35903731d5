/*
 * Connects command requests to the language-pack functions: each handler reads its argument, if it
 * has one, calls the function that does the work and answers the request with the result.
 * Arguments are decoded before the app-data folder is resolved, so a malformed request is rejected
 * first. The table at the end ties the command names to their handlers.
 */
#include "extensions/locale_commands.h"

#include <string>
#include <vector>

#include "app/invoke.h"
#include "extensions/language_packs.h"

namespace corvane::extensions {

void invoke_list_locales(app::AppHandle& app, app::Request& req) {
  auto dir = app::resolve_app_data_dir(app);
  // A failure carries just the error, so it is answered as a CommandResult<void> although success
  // answers a list.
  if (!dir) return app::answer(req, app::CommandResult<void>(std::unexpected(dir.error())));
  app::answer(req, app::CommandResult<std::vector<LocalePack>>(list_installed_locales(*dir)));
}

void invoke_install_locale(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string text;
  if (!d.arg("json", text)) return d.reject();
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) return app::answer(req, app::CommandResult<void>(std::unexpected(dir.error())));
  app::answer(req, install_locale_file(*dir, text));
}

void invoke_remove_locale(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string tag;
  if (!d.arg("tag", tag)) return d.reject();
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) return app::answer(req, app::CommandResult<void>(std::unexpected(dir.error())));
  app::answer(req, remove_locale_file(*dir, tag));
}

void invoke_set_ui_language(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string language;
  if (!d.arg("language", language)) return d.reject();
  app::answer(req, set_ui_language(app, language));
}

std::span<const app::CommandEntry> locale_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"install_locale", K::Sync, &invoke_install_locale},
      {"list_locales", K::Sync, &invoke_list_locales},
      {"remove_locale", K::Sync, &invoke_remove_locale},
      {"set_ui_language", K::Sync, &invoke_set_ui_language},
  };
  // The table is static, so the returned span stays valid after the call.
  return kEntries;
}

}  // namespace corvane::extensions
