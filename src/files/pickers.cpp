#include "files/pickers.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cerrno>
#include <memory>

#include "common/file_write.h"

#include "common/os_error.h"
#include "common/text.h"
#include "files/path_gate.h"

namespace corvane::files {

namespace {

constexpr const char* kNotLocalText = "cannot link a location that is not a local file";

// Hands a dialog's answer to the pool: canonicalising and rewriting the list
// of linked entries touch the disk, which the main loop must not wait for.
app::DialogDone<app::FileChoice> record_on_pool(app::AppHandle& app, PickDone done) {
  return [&app, done = std::move(done)](app::FileChoice choice) mutable {
    if (choice.kind == app::FileChoice::Kind::Cancelled) {
      done(std::optional<std::string>());
      return;
    }
    boost::asio::post(app.async_pool(), [&app, done = std::move(done), choice = std::move(choice)] {
      done(record_choice(app, choice));
    });
  };
}

}  // namespace

app::OpenFileDialog pick_file_dialog() {
  return app::OpenFileDialog{{{"Corvane plugin package", {"zip"}}, {"Signed update manifest", {"json"}}}};
}

PickResult record_choice(const app::AppHandle& app, const app::FileChoice& choice) {
  switch (choice.kind) {
    case app::FileChoice::Kind::Cancelled:
      return std::optional<std::string>();
    case app::FileChoice::Kind::NotLocal:
      return std::unexpected(std::string(kNotLocalText));
    case app::FileChoice::Kind::Local:
      break;
  }
  const std::string& chosen = choice.path;
  // The text form of such a path names another path (its invalid bytes turn
  // into U+FFFD): linking it would link the wrong place or none.
  if (!common::is_valid_utf8(chosen)) {
    return std::unexpected("cannot link " + lossy_utf8(chosen) + ": the path is not valid UTF-8");
  }
  std::filesystem::path chosen_path(chosen);
  if (!common::path_is_passable(chosen_path)) {
    return std::unexpected("cannot access " + lossy_utf8(chosen) + ": " + common::os_error_text(EINVAL));
  }
  auto canonical = canonicalize(chosen_path);
  if (!canonical) {
    return std::unexpected("cannot access " + chosen + ": " + common::os_error_text(canonical.error()));
  }
  if (auto registered = register_linked_path(app, *canonical); !registered) {
    return std::unexpected(std::move(registered.error()));
  }
  return std::optional<std::string>(chosen);
}

void pick_file(app::AppHandle& app, app::Dialogs& dialogs, PickDone done) {
  dialogs.open_file(pick_file_dialog(), record_on_pool(app, std::move(done)));
}

void pick_folder(app::AppHandle& app, app::Dialogs& dialogs, PickDone done) {
  dialogs.choose_folder(app::FolderDialog{}, record_on_pool(app, std::move(done)));
}

}  // namespace corvane::files
