// SQL on the connection behind AppState, for the command tests: each call
// takes the state's lock for its statement, as a command would.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "app/states.h"
#include "db/schema_fixture.h"

namespace corvane::testing {

// The first column of the first row, or "<no row>".
inline std::string state_scalar(app::AppState& state, std::string_view sql) {
  auto conn = state.db.lock();
  return db::testing::scalar(**conn, sql);
}

// Runs statements that must succeed.
inline void state_exec(app::AppState& state, std::string_view sql) {
  auto conn = state.db.lock();
  db::testing::exec(**conn, sql);
}

// Leaves AppState's lock poisoned, as a task that failed inside it would.
inline void poison_state_lock(app::AppState& state) {
  try {
    auto held = state.db.lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace corvane::testing
