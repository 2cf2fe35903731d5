// The saved state of the program's windows, kept in ".window-state.json" in the
// application-data folder: for each window label its size, position, maximized
// state, visibility, decorations and full-screen state.
//
// The file is one JSON object keyed by window label, e.g.
//   {"main":{"width":1440,"height":900,"x":40,"y":30,"maximized":false,
//            "visible":true,"decorated":true,"fullscreen":false}}
// Size and position are the window's last unmaximized, windowed geometry in
// logical pixels; "x" and "y" are absent until the window has a known place.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

inline constexpr const char* kWindowStateFile = ".window-state.json";

struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// Reads the file's text. Text that is not a JSON object gives no states; an
// entry that is not an object, or has no positive width and height, is left
// out; a member of the wrong type keeps its default.
WindowStates parse_window_states(std::string_view text);

// The file's text for `states`, keys in label order.
std::string write_window_states(const WindowStates& states);

// The states in `<app_data_dir>/.window-state.json`; none when the file is
// missing or unreadable.
WindowStates load_window_states(const std::filesystem::path& app_data_dir);

// Replaces the file atomically (a temporary file renamed over it). Error: the
// OS error's text.
std::expected<void, std::string> save_window_states(const std::filesystem::path& app_data_dir,
                                                    const WindowStates& states);

// The state a window opens with: the saved one with its size raised to at
// least the minimum, or the configured default size when nothing was saved.
WindowState initial_window_state(const std::optional<WindowState>& saved, int default_width,
                                 int default_height, int min_width, int min_height);

}  // namespace corvane::platform
