#include "ai/turn_runner.h"

#include "ai/api_keys.h"
#include "app/long_wait.h"

namespace corvane::ai {

void run_ai_turn(app::AppHandle& app, AiTurnRequest request, std::function<void(app::CommandResult<AiTurnResult>)> done,
                 TurnOptions options) {
  if (!is_ai_provider(request.provider)) {
    done(std::unexpected(std::string(kUnsupportedProviderText)));
    return;
  }
  if (request.mode == "api") {
    run_api_turn(app, std::move(request), std::move(done), options.api);
    return;
  }
  // The agent may run for minutes: it is waited for on a thread of its own, so
  // that no pool thread that other commands need is held.
  app::run_long_wait(app, [&app, request = std::move(request), done = std::move(done), options] {
    done(run_agent_turn(app, request, options.agent));
  });
}

}  // namespace corvane::ai
