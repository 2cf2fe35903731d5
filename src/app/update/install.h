// Installing a verified update package over the program's own files, so that
// a crash at any moment leaves either the old pair of programs or the new one.
//
// The package is a ZIP archive of exactly two regular files, "corvane" and
// "corvane-mcp" (one build: both compute the same snapshot versions). In the
// program folder P (the folder of the running program file) the staging
// folder "P/.corvane-update" receives the package, then both programs
// (mode 0755, flushed), then the marker "ready" (flushed). Only then are the
// staged "corvane-mcp" and "corvane" renamed over their files, P is flushed
// and the staging folder removed. At the next start a staging folder with its
// marker has its remaining renames finished; one without is removed.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::app::update {

inline constexpr std::string_view kStagingFolder = ".corvane-update";
inline constexpr std::string_view kReadyMarker = "ready";
inline constexpr std::string_view kPackageFile = "package.zip";
inline constexpr std::string_view kProgramName = "corvane";
inline constexpr std::string_view kMcpProgramName = "corvane-mcp";

// Called before each file-system step with the step's name ("remove staging",
// "create staging", "write corvane", "write corvane-mcp", "write marker",
// "sync staging", "rename corvane-mcp", "rename corvane", "sync folder");
// an error fails that step with its text. Tests use it to inject failures and
// crashes; the program passes none.
using StepHook = std::function<std::expected<void, std::string>(std::string_view step)>;

struct InstallPaths {
  std::filesystem::path program_file;  // the running program, as recorded at start

  std::filesystem::path folder() const { return program_file.parent_path(); }
  std::filesystem::path staging() const { return folder() / kStagingFolder; }
  std::filesystem::path package() const { return staging() / kPackageFile; }
  std::filesystem::path mcp_file() const { return folder() / kMcpProgramName; }
};

// "Cannot install the update: {P} is not writable" when P is not writable,
// else an emptied (freshly created) staging folder.
std::expected<void, std::string> prepare_staging(const InstallPaths& paths, const StepHook& hook = {});

// Extracts the two programs from the staged package and writes the marker.
// Errors: "The update package is not valid: {why}" or the OS error's text.
std::expected<void, std::string> stage_programs(const InstallPaths& paths, const StepHook& hook = {});

// Renames the staged programs over their files ("corvane-mcp" first), flushes
// P and removes the staging folder.
std::expected<void, std::string> commit_staged(const InstallPaths& paths, const StepHook& hook = {});

// Start-up recovery: finishes a staged install that has its marker, removes
// one that has not. Answers whether the program file was replaced now (the
// running image is then the old one and should be executed again).
std::expected<bool, std::string> finish_pending_update(const InstallPaths& paths, const StepHook& hook = {});

}  // namespace corvane::app::update
