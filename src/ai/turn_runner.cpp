#include "ai/turn_runner.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "ai/api_keys.h"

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
  // The agent is waited for where waiting does not hold up other commands.
  boost::asio::post(app.blocking_pool(), [&app, request = std::move(request), done = std::move(done), options] {
    done(run_agent_turn(app, request, options.agent));
  });
}

}  // namespace corvane::ai
