/*
 * Prepares what must be settled before the window exists, as separate steps that share no state
 * and get their inputs as arguments. The environment is reached through a pair of functions, so
 * the language and compositing decisions depend only on what the caller passes, and on the device
 * folder for the latter. The language step writes to the environment, so it has to come before
 * whatever reads the browser arguments.
 */
#include "platform/startup.h"

#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

#include "common/os_error.h"
#include "common/text.h"
#include "config/config.h"
#include "import_export/open_with.h"

namespace corvane::platform {

Environment Environment::process() {
  return Environment{
      [](const char* name) { return static_cast<const char*>(std::getenv(name)); },
      [](const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); },
  };
}

std::optional<std::string> apply_interface_language(const std::optional<std::filesystem::path>& app_data_dir,
                                                    const Environment& env) {
  if (!app_data_dir) {
    return std::nullopt;
  }
  auto tag = config::read_ui_language(*app_data_dir);
  if (!tag) {
    return std::nullopt;
  }
  std::optional<std::string_view> inherited;
  // `inherited` only views the variable's own storage, so the new value is computed from it before
  // `set` replaces that storage.
  if (const char* value = env.get(config::kBrowserArgumentsVariable)) {
    inherited = value;
  }
  env.set(config::kBrowserArgumentsVariable, config::browser_arguments(inherited, *tag));
  return tag;
}

namespace {

// Mesa's reading of a yes-or-no variable: set and not one of its words for no.
bool mesa_flag(const char* value) {
  if (value == nullptr) {
    return false;
  }
  // Case does not matter: "NO" and "False" count as no, "1" and "true" as yes.
  const std::string text = common::ascii_lower(value);
  return !(text == "0" || text == "n" || text == "no" || text == "f" || text == "false");
}

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  // A missing or unreadable folder sets `ec` and ends the loop, which counts as having no render
  // node.
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool paint_without_compositing(const Environment& env, const std::filesystem::path& dri_dir) {
  // Presence alone decides here; the values of the two switches are not looked at.
  if (env.get("WEBKIT_DISABLE_COMPOSITING_MODE") != nullptr || env.get("WEBKIT_FORCE_COMPOSITING_MODE") != nullptr) {
    return false;
  }
  return mesa_flag(env.get("LIBGL_ALWAYS_SOFTWARE")) || !has_render_node(dri_dir);
}

namespace {

void* context_thread_main(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_context_thread(const std::function<void()>& body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return std::unexpected(common::os_error_text(rc));
  }
  // The pthread functions return their error code instead of setting errno, so `rc` carries the
  // first failure past the clean-up of `attr`.
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread{};
  if (rc == 0) {
    // Passing the address of the caller's `body` is sound only because the join below outlasts the
    // thread's use of it.
    rc = pthread_create(&thread, &attr, context_thread_main, const_cast<std::function<void()>*>(&body));
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return std::unexpected(common::os_error_text(rc));
  }
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace corvane::platform

namespace corvane::platform {

std::vector<std::string> collect_open_with(std::span<const std::string> args,
                                           const std::optional<std::filesystem::path>& cwd) {
  std::vector<std::string> paths;
  if (!cwd) {
    return paths;
  }
  const std::string working_dir = cwd->string();
  for (const auto& arg : args) {
    if (!common::is_valid_utf8(arg)) {
      // Only this argument is dropped; the ones after it are still considered.
      continue;
    }
    if (auto path = import_export::markdown_open::open_with_candidate(arg, working_dir)) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

}  // namespace corvane::platform
