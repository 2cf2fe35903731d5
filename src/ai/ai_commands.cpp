#include "ai/ai_commands.h"

#include <string>

#include "ai/api_keys.h"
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

}  // namespace

std::span<const app::CommandEntry> ai_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"ai_set_api_key", K::Async, &invoke_ai_set_api_key},
      {"ai_clear_api_key", K::Async, &invoke_ai_clear_api_key},
  };
  return kEntries;
}

}  // namespace corvane::ai
