// Running the program again in the same process after an update: the shell
// notes the request, its loop ends as for a quit, and once everything is
// closed `main` executes the program file. The process id stays, so no second
// launch races the old instance for the single-instance name.
#pragma once

#include <filesystem>
#include <optional>

namespace corvane::platform {

// The running program file (the target of /proc/self/exe), read once; none
// when it cannot be named. Read at start, before an update can rename a new
// file over it.
std::optional<std::filesystem::path> program_file_at_start();

// Notes that the process should run its program file again when it ends.
// Any thread.
void request_restart();
bool restart_requested();

// Replaces the process image with `program` run without arguments. Returns
// only when that fails, after one line on stderr.
void exec_program(const std::filesystem::path& program);

}  // namespace corvane::platform
