/*
 * Converts window states between memory and a small JSON file, and works out the state a window
 * opens with. Loading is lenient: load_window_states hands the text to parse_window_states, which
 * drops what it cannot use instead of reporting it. Saving is strict: save_window_states writes
 * the text of write_window_states to a sibling file and renames that over the old one, reporting a
 * failure to the caller.
 */
#include "platform/window_state.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <cerrno>

#include "common/json.h"
#include "common/os_error.h"

namespace corvane::platform {

namespace {

std::optional<int> int_member(const json::Value& entry, std::string_view key) {
  const json::Value* v = entry.find(key);
  if (v == nullptr || !v->is_int()) {
    return std::nullopt;
  }
  const std::int64_t n = v->as_int();
  // A number that does not fit an int counts as absent rather than being cut down: a width of
  // 3000000000 makes the parser drop the whole entry.
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(n);
}

bool bool_member(const json::Value& entry, std::string_view key, bool fallback) {
  const json::Value* v = entry.find(key);
  return v != nullptr && v->is_bool() ? v->as_bool() : fallback;
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) {
    return states;
  }
  for (const auto& [label, entry] : parsed->as_object()) {
    if (!entry.is_object()) {
      continue;
    }
    WindowState s;
    // Zero stands for absent or unusable, so the one test below covers missing, mistyped, zero and
    // negative sizes.
    s.width = int_member(entry, "width").value_or(0);
    s.height = int_member(entry, "height").value_or(0);
    if (s.width <= 0 || s.height <= 0) {
      continue;
    }
    s.x = int_member(entry, "x");
    s.y = int_member(entry, "y");
    // A position counts only as a pair: with "x" 40 and no usable "y", both are cleared and the
    // size is still kept.
    if (!s.x || !s.y) {
      s.x.reset();
      s.y.reset();
    }
    s.maximized = bool_member(entry, "maximized", false);
    s.visible = bool_member(entry, "visible", true);
    s.decorated = bool_member(entry, "decorated", true);
    s.fullscreen = bool_member(entry, "fullscreen", false);
    states.insert_or_assign(label, s);
  }
  return states;
}

std::string write_window_states(const WindowStates& states) {
  json::Object root;
  for (const auto& [label, s] : states) {
    json::Object entry;
    entry.push_back("width", s.width);
    entry.push_back("height", s.height);
    // Follows the parser's rule that half a position is none.
    if (s.x && s.y) {
      entry.push_back("x", *s.x);
      entry.push_back("y", *s.y);
    }
    entry.push_back("maximized", s.maximized);
    entry.push_back("visible", s.visible);
    entry.push_back("decorated", s.decorated);
    entry.push_back("fullscreen", s.fullscreen);
    root.push_back(label, json::Value(std::move(entry)));
  }
  return json::write(json::Value(std::move(root)));
}

WindowStates load_window_states(const std::filesystem::path& app_data_dir) {
  std::ifstream in(app_data_dir / kWindowStateFile, std::ios::binary);
  if (!in) {
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parse_window_states(text.str());
}

std::expected<void, std::string> save_window_states(const std::filesystem::path& app_data_dir,
                                                    const WindowStates& states) {
  const auto target = app_data_dir / kWindowStateFile;
  // A fixed temporary name is enough: only the main thread of the one
  // running instance writes this file.
  auto temp = target;
  temp += ".tmp";
  {
    // The inner scope closes the file before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      return std::unexpected(common::os_error_text(errno));
    }
    out << write_window_states(states);
    // Forces buffered text out while the result can still be checked; the destructor would swallow
    // a write error.
    out.flush();
    if (!out) {
      return std::unexpected(common::os_error_text(errno));
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return std::unexpected(common::os_error_text(ec));
  }
  return {};
}

// The minimum is applied to each dimension separately, and to the defaults as well: a saved
// 300x900 with a minimum of 480x600 opens at 480x900. Position and flags of a saved state pass
// through unchanged, and there is no upper limit.
WindowState initial_window_state(const std::optional<WindowState>& saved, int default_width,
                                 int default_height, int min_width, int min_height) {
  WindowState s;
  if (saved) {
    s = *saved;
  } else {
    s.width = default_width;
    s.height = default_height;
  }
  s.width = std::max(s.width, min_width);
  s.height = std::max(s.height, min_height);
  return s;
}

}  // namespace corvane::platform
