// The steps of start-up that come before the desktop shell exists: the
// interface language, the context thread and the open-with files.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The stack of the thread that builds the application context: 8 MiB.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The environment as start-up reads and changes it; tests substitute a map.
struct Environment {
  std::function<const char*(const char*)> get;
  std::function<void(const char*, const std::string&)> set;
  static Environment process();
};

// Step 1: reads the tag of `<app_data_dir>/ui-language` (no folder: no tag)
// and, only when there is one, sets the browser-arguments variable from its
// inherited value. Returns the tag, which the shell also gives the web view
// as its preferred language.
std::optional<std::string> apply_interface_language(const std::optional<std::filesystem::path>& app_data_dir,
                                                    const Environment& env);

// Whether the web view should paint without GL compositing: the GL it would
// get renders in software, because no DRM render node under `dri_dir` can be
// opened for reading and writing or Mesa is told to render in software
// (LIBGL_ALWAYS_SOFTWARE). Composited on a software rasterizer, every frame
// is rasterized, composited and copied into the window by the CPU, and a page
// that keeps changing (even out of view) goes a second and more without a
// frame. False when the user set one of WebKit's own compositing switches:
// the engine then does as told.
bool paint_without_compositing(const Environment& env, const std::filesystem::path& dri_dir);

// Step 2: runs `body` on a new thread with an 8 MiB stack and waits for it.
// Error: the thread could not be created, with the OS error's text.
std::expected<void, std::string> run_on_context_thread(const std::function<void()>& body);

// Step 3: the open-with paths among `args` (the arguments after the program's
// own path), in order: arguments that are not valid UTF-8 are skipped, the
// others are given with `cwd` to the open-with candidate filter. No working
// directory: nothing is collected.
std::vector<std::string> collect_open_with(std::span<const std::string> args,
                                           const std::optional<std::filesystem::path>& cwd);

}  // namespace corvane::platform
