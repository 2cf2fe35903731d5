#include "extensions/theme_assets.h"

#include <algorithm>
#include <array>

#include "common/base64.h"
#include "common/capped_read.h"
#include "common/json.h"
#include "common/text.h"
#include "extensions/plugin_names.h"
#include "extensions/plugin_registry.h"
#include "extensions/theme_pack.h"
#include "files/path_gate.h"

namespace corvane::extensions {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegSignature = "\xff\xd8\xff";
constexpr std::string_view kWoff2Signature = "wOF2";
constexpr std::string_view kRiff = "RIFF";
constexpr std::string_view kWebp = "WEBP";
constexpr std::size_t kWebpTagOffset = 8;
constexpr std::size_t kMinWebpBytes = 13;
constexpr std::size_t kGifSignatureBytes = 6;

constexpr std::array<std::string_view, 6> kAdmittedExtensions = {"png", "jpg", "jpeg", "webp", "gif", "woff2"};

void invoke_grant_theme_trust(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string plugin_id;
  std::string version;
  if (!d.state("state", state) || !d.arg("pluginId", plugin_id) || !d.arg("version", version)) {
    return d.reject();
  }
  app::answer(req, grant_theme_trust(*state, plugin_id, version));
}

void invoke_read_theme_asset(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string plugin_id;
  std::string path;
  if (!d.state("state", state) || !d.arg("pluginId", plugin_id) || !d.arg("path", path)) {
    return d.reject();
  }
  app::answer(req, read_theme_asset(app, *state, plugin_id, path));
}

bool has_theme_object(const std::string& manifest) {
  auto parsed = json::parse(manifest);
  if (!parsed) {
    return false;
  }
  const json::Value* theme = parsed->find("theme");
  return theme != nullptr && theme->is_object();
}

}  // namespace

std::optional<std::string_view> sniff_theme_asset_mime(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) {
    return "image/png";
  }
  if (bytes.size() < kJpegSignature.size()) {
    return std::nullopt;
  }
  if (bytes.starts_with(kJpegSignature)) {
    return "image/jpeg";
  }
  if (bytes.size() < kWoff2Signature.size()) {
    return std::nullopt;
  }
  if (bytes.size() < kGifSignatureBytes) {
    return bytes.starts_with(kWoff2Signature) ? std::optional<std::string_view>("font/woff2") : std::nullopt;
  }
  if (bytes.size() >= kMinWebpBytes && bytes.starts_with(kRiff) &&
      bytes.substr(kWebpTagOffset, kWebp.size()) == kWebp) {
    return "image/webp";
  }
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
    return "image/gif";
  }
  if (bytes.starts_with(kWoff2Signature)) {
    return "font/woff2";
  }
  return std::nullopt;
}

std::optional<PluginRegistryRow> pick_theme_registry_row(std::span<const PluginRegistryRow> rows,
                                                        std::string_view plugin_id) {
  const PluginRegistryRow* kept = nullptr;
  for (const PluginRegistryRow& row : rows) {
    if (row.plugin_id == plugin_id && (kept == nullptr || row.installed_at >= kept->installed_at)) {
      kept = &row;
    }
  }
  if (kept == nullptr) {
    return std::nullopt;
  }
  return *kept;
}

std::expected<std::string, std::string> read_theme_asset_data_url(
    std::string_view install_path, std::string_view path, std::span<const fs::path> gate_roots) {
  if (!is_safe_relative_path(path)) {
    return std::unexpected("that is not a path inside the theme");
  }
  auto extension = lowercase_extension(path);
  if (!extension) {
    return std::unexpected("that file has no extension");
  }
  if (std::ranges::find(kAdmittedExtensions, *extension) == kAdmittedExtensions.end()) {
    return std::unexpected("a theme can only load png, jpg, webp, gif or woff2 files");
  }
  auto root = files::canonicalize(fs::path(install_path));
  if (!root) {
    return std::unexpected("the theme is not installed");
  }
  auto file = files::canonicalize(*root / normalize_package_path(path));
  if (!file) {
    return std::unexpected("that theme file does not exist");
  }
  if (!files::path_within(*file, *root)) {
    return std::unexpected("that path leaves the theme");
  }
  // The registry takes any install path, so the theme's own folder is no
  // confinement on its own: the file must also be one the user opened up.
  const bool gated = std::ranges::any_of(gate_roots, [&](const fs::path& r) { return files::path_within(*file, r); });
  if (!gated) {
    return std::unexpected(files::kOutsideLinkedText);
  }
  auto bytes = common::read_capped_file(*file, kMaxThemeAssetBytes);
  if (!bytes) {
    if (bytes.error().kind == common::CappedReadError::Kind::Io) {
      return std::unexpected(bytes.error().text);
    }
    return std::unexpected("that theme file is not a plain file under 1.4 MB");
  }
  auto mime = sniff_theme_asset_mime(*bytes);
  if (!mime) {
    return std::unexpected("that file is not really an image or font");
  }
  std::string url = "data:";
  url += *mime;
  url += ";base64,";
  url += common::base64_encode(*bytes);
  return url;
}

app::CommandResult<PluginRegistryRow> grant_theme_trust(app::AppState& state, const std::string& plugin_id,
                                                       const std::string& version) {
  auto db = state.db.lock();
  auto rows = list_plugin_registry_rows(**db);
  if (!rows) {
    return std::unexpected(rows.error().to_string());
  }
  auto row = std::ranges::find_if(*rows, [&](const PluginRegistryRow& r) {
    return r.plugin_id == plugin_id && r.version == version;
  });
  if (row == rows->end()) {
    return std::unexpected("plugin is not in the registry");
  }
  auto manifest = json::parse(row->manifest);
  if (!manifest) {
    return std::unexpected("invalid stored manifest: " + manifest.error().to_string());
  }
  const json::Value* entry = manifest->find("entry");
  if (entry != nullptr && entry->is_string() && !common::trim(entry->as_string()).empty()) {
    return std::unexpected("this package contains executable code; it needs the install warning");
  }
  const json::Value* styles = manifest->find("styles");
  if (styles == nullptr || !styles->is_array() || styles->as_array().empty()) {
    return std::unexpected("this package declares no stylesheets");
  }
  return app::as_text(set_plugin_user_trusted(**db, plugin_id, version));
}

app::CommandResult<std::string> read_theme_asset(app::AppHandle& app, app::AppState& state,
                                                 const std::string& plugin_id, const std::string& path) {
  std::optional<PluginRegistryRow> row;
  {
    auto db = state.db.lock();
    auto rows = list_plugin_registry_rows(**db);
    if (!rows) {
      return std::unexpected(rows.error().to_string());
    }
    row = pick_theme_registry_row(*rows, plugin_id);
  }
  if (!row) {
    return std::unexpected("that theme is not installed");
  }
  if (!has_theme_object(row->manifest)) {
    return std::unexpected("that plugin is not a theme pack");
  }
  std::vector<fs::path> gate_roots = files::load_linked_folders(app);
  if (auto plugins = files::plugins_dir(app)) {
    gate_roots.push_back(*plugins);
  }
  return read_theme_asset_data_url(row->install_path, path, gate_roots);
}

std::span<const app::CommandEntry> theme_asset_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"grant_theme_trust", K::Sync, &invoke_grant_theme_trust},
      {"read_theme_asset", K::Sync, &invoke_read_theme_asset},
  };
  return kEntries;
}

}  // namespace corvane::extensions
