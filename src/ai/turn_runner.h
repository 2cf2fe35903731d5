// One AI chat turn, whole: the provider check, then the direct API way for
// mode "api" exactly, else the agent way.
#pragma once

#include <functional>

#include "ai/agent_turn.h"
#include "ai/api_turn.h"
#include "ai/turn_records.h"
#include "app/app_handle.h"
#include "app/invoke.h"

namespace corvane::ai {

struct TurnOptions {
  ApiTurnOptions api{};
  AgentTurnOptions agent{};
};

// "Unsupported AI provider." unless the provider is "claude" or "codex"
// exactly (before the mode is looked at); mode "api" runs run_api_turn; any
// other mode, or none, runs run_agent_turn on the blocking pool. `done` runs
// once, on a pool thread (or at once for a refused provider). Keeps nothing
// between turns.
void run_ai_turn(app::AppHandle& app, AiTurnRequest request, std::function<void(app::CommandResult<AiTurnResult>)> done,
                 TurnOptions options = {});

}  // namespace corvane::ai
