#include "ai/ai_commands.h"

#include <string>

#include "ai/api_keys.h"
#include "ai/mcp_registration.h"
#include "ai/provider_status.h"
#include "ai/turn_runner.h"
#include "app/invoke.h"

namespace corvane::ai {
namespace {

// The secret store answers on its own thread; the answer goes out from there.
void invoke_ai_set_api_key(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::SecretStore* store = nullptr;
  std::string provider;
  std::string api_key;
  if (!d.state("secrets", store) || !d.arg("provider", provider) || !d.arg("apiKey", api_key)) {
    return d.reject();
  }
  ai_set_api_key(*store, std::move(provider), api_key, app::answer_later<std::string>(req));
}

void invoke_ai_clear_api_key(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::SecretStore* store = nullptr;
  std::string provider;
  if (!d.state("secrets", store) || !d.arg("provider", provider)) {
    return d.reject();
  }
  ai_clear_api_key(*store, std::move(provider), app::answer_later<std::string>(req));
}

// The commands that start an agent or a terminal: each asks first, so each
// is answered when its dialog has closed and the program has been run or
// started.
using ProviderAction = void (*)(app::AppHandle&, app::Dialogs&, std::string,
                                std::function<void(app::CommandResult<std::string>)>);

template <ProviderAction action>
void invoke_provider_action(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::Dialogs* dialogs = nullptr;
  std::string provider;
  if (!d.state("app", dialogs) || !d.arg("provider", provider)) {
    return d.reject();
  }
  action(app, *dialogs, std::move(provider), app::answer_later<std::string>(req));
}

void invoke_ai_run_turn(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  AiTurnRequest request;
  if (!d.arg("request", request)) {
    return d.reject();
  }
  run_ai_turn(app, std::move(request), app::answer_later<AiTurnResult>(req));
}

// The probes wait for outside programs on the blocking pool.
void invoke_ai_provider_status(app::AppHandle& app, app::Request& req) {
  ai_provider_status(app, [responder = req.responder](json::Value records) { responder->respond(std::move(records)); });
}

}  // namespace

std::span<const app::CommandEntry> ai_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"ai_set_api_key", K::Async, &invoke_ai_set_api_key},
      {"ai_clear_api_key", K::Async, &invoke_ai_clear_api_key},
      {"ai_configure_mcp", K::Async, &invoke_provider_action<&ai_configure_mcp>},
      {"ai_run_turn", K::Async, &invoke_ai_run_turn},
      {"ai_provider_status", K::Async, &invoke_ai_provider_status},
      {"ai_provider_login", K::Async, &invoke_provider_action<&ai_provider_login>},
      {"ai_provider_install", K::Async, &invoke_provider_action<&ai_provider_install>},
  };
  return kEntries;
}

}  // namespace corvane::ai
