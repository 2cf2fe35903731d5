// The command table and dispatch_command: the one entry through which the
// shell hands every command request to the back end.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/request.h"

namespace corvane::app {

enum class CommandKind {
  Sync,   // decoded, run and answered on the calling thread before dispatch returns
  Async,  // handed to the asynchronous pool; answered when its task ends
};

// An adapter decodes the request's parameters, runs the command and answers
// through the request's responder (exactly once).
using Adapter = void (*)(AppHandle& app, Request& req);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  Adapter adapter;
};

inline constexpr std::size_t kMinCommandName = 8;
inline constexpr std::size_t kMaxCommandName = 26;

// A fixed set of commands, grouped by name length so that a lookup compares a
// name only with the names of its own length and allocates nothing.
class CommandTable {
 public:
  // REQUIRES: every name is 8 to 26 bytes long and appears once.
  explicit CommandTable(std::span<const CommandEntry> entries);

  // The entry named exactly `name` (byte for byte), or nullptr.
  const CommandEntry* find(std::string_view name) const;
  std::span<const CommandEntry> entries() const { return entries_; }

 private:
  std::vector<CommandEntry> entries_;  // sorted by length
  std::array<std::size_t, kMaxCommandName + 2> first_of_length_{};
};

// The program's commands.
const CommandTable& command_table();

// Hands `req` to the adapter of the command it names and returns true, or
// returns false, leaving the request unanswered, when no command has that name
// (the shell then answers not_found_text). Synchronous commands have answered
// when this returns; asynchronous ones answer later from the pool.
bool dispatch_command(AppHandle& app, Request req, const CommandTable& table = command_table());

// "Command {name} not found"
std::string not_found_text(std::string_view name);

}  // namespace corvane::app
