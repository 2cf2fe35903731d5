#include "extensions/shared_folder_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "app/invoke.h"
#include "app/shared_folder.h"

namespace corvane::extensions {

namespace {

// `SharedFolderEntry`, as `sandbox_shared_list` declares it; never produced here.
struct SharedFolderEntry {
  std::string name;
  std::string modified;
  json::Value to_json() const {
    return json::Object{{"name", name}, {"modified", modified}};
  }
};

template <class T>
std::expected<T, std::string> refuse() {
  return std::unexpected(std::string(app::kSharedFolderUnavailableText));
}

}  // namespace

void invoke_sandbox_shared_available(app::AppHandle&, app::Request& req) {
  req.responder->respond(json::Value(false));
}

void invoke_sandbox_shared_list(app::AppHandle&, app::Request& req) {
  app::answer(req, refuse<std::vector<SharedFolderEntry>>());
}

void invoke_sandbox_shared_read(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string name;
  if (!d.arg("name", name)) return d.reject();
  app::answer(req, refuse<std::string>());
}

void invoke_sandbox_shared_write(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string name;
  std::string data_base64;
  std::optional<bool> if_absent;
  if (!d.arg("name", name) || !d.arg("dataBase64", data_base64) || !d.arg("ifAbsent", if_absent)) {
    return d.reject();
  }
  app::answer(req, app::shared_folder_unavailable(name, data_base64));
}

void invoke_sandbox_shared_delete(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string name;
  if (!d.arg("name", name)) return d.reject();
  app::answer(req, refuse<void>());
}

}  // namespace corvane::extensions

namespace corvane::extensions {

std::span<const app::CommandEntry> shared_folder_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"sandbox_shared_available", K::Sync, &invoke_sandbox_shared_available},
      {"sandbox_shared_delete", K::Sync, &invoke_sandbox_shared_delete},
      {"sandbox_shared_list", K::Sync, &invoke_sandbox_shared_list},
      {"sandbox_shared_read", K::Sync, &invoke_sandbox_shared_read},
      {"sandbox_shared_write", K::Sync, &invoke_sandbox_shared_write},
  };
  return kEntries;
}

}  // namespace corvane::extensions
