/*
 * Connects three commands to the package code: each invoke function decodes its request and calls
 * the matching public function only when every argument was decoded. The two installing commands
 * follow one path: obtain the package, resolve the app data folder, run install_plugin_package,
 * then update the official installs. That last step runs only after a successful install, so a
 * refused package leaves the recorded triples as they were.
 */
#include "extensions/plugin_package_commands.h"

#include "common/base64.h"
#include "files/path_gate.h"

namespace corvane::extensions {

namespace {

void invoke_extract_plugin_zip(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::OfficialInstalls* official = nullptr;
  std::string path;
  if (!d.state("officialInstalls", official) || !d.arg("path", path)) return d.reject();
  app::answer(req, extract_plugin_zip(app, *official, path));
}

void invoke_install_plugin_zip(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::OfficialInstalls* official = nullptr;
  std::string package_base64;
  std::string expected_id;
  std::string expected_version;
  if (!d.state("officialInstalls", official) || !d.arg("packageBase64", package_base64) ||
      !d.arg("expectedId", expected_id) || !d.arg("expectedVersion", expected_version)) {
    return d.reject();
  }
  app::answer(req, install_plugin_zip(app, *official, package_base64, expected_id, expected_version));
}

void invoke_hash_plugin_package(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string path;
  if (!d.arg("path", path)) return d.reject();
  app::answer(req, hash_plugin_package(app, path));
}

}  // namespace

app::CommandResult<PluginInstallResult> extract_plugin_zip(app::AppHandle& app, app::OfficialInstalls& official,
                                                           const std::string& path) {
  // The gate comes first, and the install below gets the path it returned rather than the text
  // from the request.
  auto file = files::require_linked_file(app, path);
  if (!file) {
    return std::unexpected(file.error());
  }
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  auto result = install_plugin_package(*dir, *file, std::nullopt, std::nullopt);
  if (result) {
    // The guard from lock() is a temporary that lives until the end of this statement, so it
    // covers the whole marking call but not the install before it.
    mark_official_install(*official.sets.lock(), std::nullopt, *result);
  }
  return result;
}

app::CommandResult<PluginInstallResult> install_plugin_zip(app::AppHandle& app, app::OfficialInstalls& official,
                                                           const std::string& package_base64,
                                                           const std::string& expected_id,
                                                           const std::string& expected_version) {
  auto bytes = common::base64_decode(package_base64);
  if (!bytes) {
    return std::unexpected("invalid package encoding: " + bytes.error());
  }
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  // The span borrows from `bytes`, which must outlive both calls below. Installing and marking get
  // the same buffer, so the digest that is looked up belongs to exactly the bytes that were
  // installed.
  const std::span<const unsigned char> package(*bytes);
  auto result = install_plugin_package(*dir, package, expected_id, expected_version);
  if (result) {
    mark_official_install(*official.sets.lock(), package, *result);
  }
  return result;
}

app::CommandResult<std::string> hash_plugin_package(app::AppHandle& app, const std::string& path) {
  auto file = files::require_linked_file(app, path);
  if (!file) {
    return std::unexpected(file.error());
  }
  return hash_plugin_package_file(*file);
}

std::span<const app::CommandEntry> plugin_package_commands() {
  using K = app::CommandKind;
  // Static storage keeps the table alive after the return, which the returned span relies on.
  static constexpr app::CommandEntry kEntries[] = {
      {"extract_plugin_zip", K::Sync, &invoke_extract_plugin_zip},
      {"hash_plugin_package", K::Sync, &invoke_hash_plugin_package},
      {"install_plugin_zip", K::Sync, &invoke_install_plugin_zip},
  };
  return kEntries;
}

}  // namespace corvane::extensions
