// The self-update component: the manifest check and the package download.
//
// The manifest served at the update endpoint is a JSON object:
//   {"version": "1.0.0",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<Base64>"}}}
// where "signature" is Base64 of the package's minisign signature file. A
// release is newer when its version is above the running one; the entry of
// this machine's platform ("linux-x86_64" or "linux-aarch64") is kept.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/states.h"
#include "common/http.h"

namespace corvane::config {
class OutsideAddresses;
}

namespace corvane::app::update {

inline constexpr std::chrono::seconds kRequestTimeout{30};
inline constexpr std::size_t kMaxManifestBytes = common::kMiB;
inline constexpr std::size_t kMaxPackageBytes = 512 * common::kMiB;
inline constexpr int kMaxRedirects = 5;

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;  // Base64 of a minisign public-key file
  std::string running_version;
  std::string extra_ca_file;
  std::vector<std::string> connect_to;
};

// The settings from the table of outside addresses and the built-in version.
UpdaterSettings updater_settings(const config::OutsideAddresses& addresses);

// The key of this machine's entry in the manifest's "platforms".
std::string_view platform_key();

// Reads a manifest: none when its version is not above `running_version`.
// Errors: "The update manifest is not valid: {why}" and "No update is
// published for {platform}".
std::expected<std::optional<AvailableUpdate>, std::string> read_manifest(std::string_view body,
                                                                         std::string_view running_version);

// Fetches the manifest (30 s in all, at most 1 MiB, no redirects) and reads it.
// Errors: the HTTP client's text, "Update check failed with status: {}", or
// read_manifest's.
std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(const UpdaterSettings& settings);

// Streams the update's package into `file` (created or truncated), following
// at most 5 redirects to https addresses, and verifies its signature. The
// transfer may take as long as it keeps moving: 30 s to connect, then 30 s
// without a byte fails; more than 512 MiB fails. Errors:
// "Download request failed with status: {}", the HTTP client's and the
// signature check's texts.
std::expected<void, std::string> download_package(const UpdaterSettings& settings, const AvailableUpdate& update,
                                                  const std::filesystem::path& file);

}  // namespace corvane::app::update
