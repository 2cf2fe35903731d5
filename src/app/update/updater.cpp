/*
 * Fetches the update manifest, decides whether it offers a release above the running one, and
 * downloads that release's package. check_for_update passes the body to read_manifest, whose
 * AvailableUpdate carries the platform entry that download_package later reads its url and
 * signature from. Both transfers build a client from the same settings but with different limits
 * on time and size. A downloaded file counts as usable only once download_package has returned
 * success, since the signature is checked last.
 */
#include "app/update/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/update/minisign.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "config/config.h"
#include "config/outside_addresses.h"
#include "config/version.h"

namespace corvane::app::update {
namespace {

constexpr long kFirstSuccess = 200;
constexpr long kLastSuccess = 299;
constexpr long kFirstRedirect = 300;
constexpr long kLastRedirect = 399;
constexpr std::string_view kHttpsPrefix = "https://";
// Read and write for the owner only; it applies when open creates the file, not when it truncates
// an existing one.
constexpr mode_t kPackageMode = 0600;

std::string user_agent() { return fmt::format("Corvane/{}", config::kAppVersion); }

std::unexpected<std::string> bad_manifest(std::string_view why) {
  return std::unexpected(fmt::format("The update manifest is not valid: {}", why));
}

bool is_https(std::string_view url) {
  if (url.size() < kHttpsPrefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kHttpsPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kHttpsPrefix[i]) {
      return false;
    }
  }
  return true;
}

bool is_newer(const config::SemVer& a, const config::SemVer& b) {
  // The tuples compare from left to right, so 1.2.0 is above 1.1.9: the minor number decides
  // before the patch is looked at. Equal versions are not newer.
  return std::tie(a.major, a.minor, a.patch) > std::tie(b.major, b.minor, b.patch);
}

std::expected<common::HttpClient, std::string> make_client(const UpdaterSettings& settings,
                                                           std::optional<std::chrono::milliseconds> total,
                                                           std::size_t max_body) {
  return common::HttpClient::make({
      .connect_timeout = kRequestTimeout,
      .stall_timeout = kRequestTimeout,
      .total_timeout = total,
      .max_body = max_body,
      .extra_ca_file = settings.extra_ca_file,
      .connect_to = settings.connect_to,
  });
}

bool is_success(long status) { return status >= kFirstSuccess && status <= kLastSuccess; }

// Writes every piece to the descriptor.
bool write_all(int fd, std::string_view piece) {
  // write may take less than it was given: if it takes 4 bytes of 10, the loop goes on with the
  // other 6. An interrupted call is repeated, and a result of 0 counts as failure because the loop
  // could otherwise spin without progress.
  while (!piece.empty()) {
    const ssize_t n = ::write(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    piece.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

UpdaterSettings updater_settings(const config::OutsideAddresses& addresses) {
  return {
      .endpoint = addresses.get(config::Outside::UpdateEndpoint),
      .pubkey = addresses.get(config::Outside::UpdatePubkey),
      .running_version = std::string(config::kAppVersion),
      .extra_ca_file = addresses.get(config::Outside::CaFile),
      .connect_to = common::split_pins(addresses.get(config::Outside::HttpConnectTo)),
  };
}

std::string_view platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

std::expected<std::optional<AvailableUpdate>, std::string> read_manifest(std::string_view body,
                                                                         std::string_view running_version) {
  auto parsed = json::parse(body);
  if (!parsed) {
    return bad_manifest(parsed.error().to_string());
  }
  if (!parsed->is_object()) {
    return bad_manifest("not a JSON object");
  }
  const json::Value* version = parsed->find("version");
  if (version == nullptr || !version->is_string()) {
    return bad_manifest("missing version");
  }
  auto release = config::parse_semver(version->as_string());
  auto running = config::parse_semver(running_version);
  if (!release || !running) {
    return bad_manifest(fmt::format("version {} is not MAJOR.MINOR.PATCH", version->as_string()));
  }
  // Decided before the platforms are read, so a manifest that offers nothing newer gives none even
  // when its platforms are missing or malformed.
  if (!is_newer(*release, *running)) {
    return std::nullopt;
  }
  const json::Value* platforms = parsed->find("platforms");
  if (platforms == nullptr || !platforms->is_object()) {
    return bad_manifest("missing platforms");
  }
  const json::Value* entry = platforms->find(platform_key());
  if (entry == nullptr) {
    return std::unexpected(fmt::format("No update is published for {}", platform_key()));
  }
  const json::Value* url = entry->is_object() ? entry->find("url") : nullptr;
  const json::Value* signature = entry->is_object() ? entry->find("signature") : nullptr;
  if (url == nullptr || !url->is_string() || signature == nullptr || !signature->is_string()) {
    return bad_manifest(fmt::format("the entry for {} needs url and signature", platform_key()));
  }
  if (!is_https(url->as_string())) {
    return bad_manifest("the package address is not https");
  }
  // The whole entry is kept; the checks above are what lets download_package use its url and
  // signature without testing them again.
  return AvailableUpdate{version->as_string(), *entry};
}

std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(const UpdaterSettings& settings) {
  if (!is_https(settings.endpoint)) {
    return std::unexpected(fmt::format("The update endpoint {} is not https", settings.endpoint));
  }
  auto client = make_client(settings, kRequestTimeout, kMaxManifestBytes);
  if (!client) {
    return std::unexpected(client.error());
  }
  auto response = client->send({.url = settings.endpoint,
                                .headers = {{"Accept", "application/json"}},
                                .user_agent = user_agent()});
  if (!response) {
    return std::unexpected(response.error().message);
  }
  if (!is_success(response->status)) {
    return std::unexpected(fmt::format("Update check failed with status: {}", response->status));
  }
  return read_manifest(response->body, settings.running_version);
}

std::expected<void, std::string> download_package(const UpdaterSettings& settings, const AvailableUpdate& update,
                                                  const std::filesystem::path& file) {
  // The key and the signature text are decoded before the first request, so a bad one fails
  // without a transfer.
  auto key = parse_public_key(settings.pubkey);
  if (!key) {
    return std::unexpected(key.error());
  }
  auto signature = decode_base64(update.manifest.find("signature")->as_string());
  if (!signature) {
    return std::unexpected(fmt::format("The update signature is not valid: {}", signature.error()));
  }
  auto client = make_client(settings, std::nullopt, kMaxPackageBytes);
  if (!client) {
    return std::unexpected(client.error());
  }
  std::string url = update.manifest.find("url")->as_string();
  // The counter holds the redirects already followed. With kMaxRedirects at 5, the sixth request
  // runs with a count of 5, and a redirect from it is refused. Each hop passes the https check
  // again, since a server may point anywhere.
  for (int redirects = 0;; ++redirects) {
    if (!is_https(url)) {
      return std::unexpected(fmt::format("The update download address {} is not https", url));
    }
    // Opened anew for each hop: O_TRUNC drops the bytes an earlier redirect answer wrote, which
    // must not end up in the package.
    common::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPackageMode));
    if (!fd.ok()) {
      return std::unexpected(common::os_error_text(errno));
    }
    const int out = fd.get();
    auto response = client->send({.url = url,
                                  .headers = {{"Accept", "application/octet-stream"}},
                                  .sink = [out](std::string_view piece) { return write_all(out, piece); },
                                  .user_agent = user_agent()});
    if (!response) {
      return std::unexpected(response.error().message);
    }
    // A 3xx answer without a target, such as 304, falls through to the status error below.
    if (!response->redirect_url.empty() && response->status >= kFirstRedirect && response->status <= kLastRedirect) {
      if (redirects == kMaxRedirects) {
        return std::unexpected(std::string("The update download was redirected too many times"));
      }
      url = response->redirect_url;
      continue;
    }
    if (!is_success(response->status)) {
      return std::unexpected(fmt::format("Download request failed with status: {}", response->status));
    }
    // Not flushed: the package only lives until its programs are extracted
    // and flushed, and a crash before the marker drops the staging folder.
    break;
  }
  // On a failed check the file stays where it is; removing it is left to the caller.
  return verify_file(*key, *signature, file);
}

}  // namespace corvane::app::update
