// Finding the command-line agents' executables.
//
// Candidates, tested in order, the first acceptable one winning: each
// absolute entry of PATH joined with the name, then $HOME/.local/bin/<name>
// (where both vendors' installers put their agent). A candidate is accepted
// when, links followed, it is a regular file this process may execute, and
// its canonical path lies inside one of the roots $HOME (when set),
// /usr/local, /usr and /opt, compared component by component. Nothing here
// starts a process; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "app/app_handle.h"

namespace corvane::ai {

using Getenv = std::function<const char*(const char*)>;

// The environment the agent lookups read. The program reads its own; tests
// register one of these on the handle with a PATH and HOME of their own.
struct AgentEnvironment {
  Getenv getenv;
};

// The registered AgentEnvironment's lookup, else std::getenv.
Getenv agent_getenv(const app::AppHandle& app);

// The agent's executable as listed (not canonicalised), or none.
std::optional<std::filesystem::path> locate_cli_executable(std::string_view name, const Getenv& getenv);

// The first absolute PATH entry holding an executable regular file `name`,
// with no restriction on where it lies; none when there is none.
std::optional<std::filesystem::path> find_on_path(std::string_view name, const Getenv& getenv);

}  // namespace corvane::ai
