// The table of outside addresses: every address the program reaches beyond
// this machine, and the HTTP client's test settings, each with its built-in
// default and the environment variable that overrides it. The shell reads the
// table once at start-up and manages it on the application handle; tests
// build their own pointing at loopback servers.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::config {

enum class Outside : std::size_t {
  AnthropicApiUrl,
  OpenAiApiUrl,
  CaFile,
  HttpConnectTo,
  GoogleAuthUrl,
  GoogleTokenUrl,
  GoogleRevokeUrl,
  PluginGoogleClientId,
  CloudGoogleClientId,
  ClaudeInstallUrl,
  CodexInstallUrl,
  UpdateEndpoint,
  UpdatePubkey,
  GoogleClientId,
  MicrosoftClientId,
  MicrosoftAuthority,
  MarketWebHost,
  MarketContentDomain,
  MarketReleaseHosts,
  MarketOwner,
  GoogleCalendarApi,
  MicrosoftGraphApi,
  IssueTrackerUrl,
  RepositoryUrl,
  PluginApiDocsUrl,
};

// The update service of the built-in configuration: the manifest's address
// and the Base64 text of the minisign public-key file that verifies every
// package. The secret half of the key is kept by whoever signs releases,
// never in this repository.
inline constexpr std::string_view kDefaultUpdateEndpoint = "https://updates.corvane.app/latest.json";
inline constexpr std::string_view kDefaultUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTg3RjY2RUJDMTI0NEVDQgpSV1RMVGlUQjYyWi9tSXE4ZmhLbk9p"
    "UGJPTTU3TFAyeVZydVNYc0VRbkF6cmRMR0IwaDY4d3BuQgo=";

struct OutsideRow {
  Outside id;
  std::string_view variable;       // CORVANE_<NAME>
  std::string_view default_value;  // empty: none
  std::string_view meaning;
};

inline constexpr std::array<OutsideRow, 25> kOutsideRows = {{
    {Outside::AnthropicApiUrl, "CORVANE_ANTHROPIC_API_URL", "https://api.anthropic.com",
     "Anthropic Messages API (direct Claude turns)"},
    {Outside::OpenAiApiUrl, "CORVANE_OPENAI_API_URL", "https://api.openai.com",
     "OpenAI Chat Completions API (direct Codex turns)"},
    {Outside::CaFile, "CORVANE_CA_FILE", "", "a PEM file of one more CA the HTTP client trusts (tests)"},
    {Outside::HttpConnectTo, "CORVANE_HTTP_CONNECT_TO", "",
     "comma-separated host:port:target:port pins to a loopback target (tests)"},
    {Outside::GoogleAuthUrl, "CORVANE_GOOGLE_AUTH_URL", "https://accounts.google.com/o/oauth2/v2/auth",
     "Google OAuth authorization page (browser sign-ins)"},
    {Outside::GoogleTokenUrl, "CORVANE_GOOGLE_TOKEN_URL", "https://oauth2.googleapis.com/token",
     "Google OAuth token endpoint (plugin sign-in, refresh)"},
    {Outside::GoogleRevokeUrl, "CORVANE_GOOGLE_REVOKE_URL", "https://oauth2.googleapis.com/revoke",
     "Google OAuth revocation endpoint (plugin sign-out)"},
    {Outside::PluginGoogleClientId, "CORVANE_PLUGIN_GOOGLE_CLIENT_ID", "",
     "Google OAuth client id of plugin sign-in (none built in yet)"},
    {Outside::CloudGoogleClientId, "CORVANE_CLOUD_GOOGLE_CLIENT_ID", "",
     "Google OAuth client id of cloud sign-in (none built in yet)"},
    {Outside::ClaudeInstallUrl, "CORVANE_CLAUDE_INSTALL_URL", "https://claude.ai/install.sh",
     "the Claude Code installer script, run in a terminal window on request"},
    {Outside::CodexInstallUrl, "CORVANE_CODEX_INSTALL_URL", "https://chatgpt.com/codex/install.sh",
     "the Codex installer script, run in a terminal window on request"},
    {Outside::UpdateEndpoint, "CORVANE_UPDATE_ENDPOINT", kDefaultUpdateEndpoint,
     "the update manifest (update check and install)"},
    {Outside::UpdatePubkey, "CORVANE_UPDATE_PUBKEY", kDefaultUpdatePubkey,
     "Base64 of the minisign public-key file that verifies update packages"},
    {Outside::GoogleClientId, "CORVANE_GOOGLE_CLIENT_ID", "",
     "Google OAuth client id of calendar sign-in (none built in yet)"},
    {Outside::MicrosoftClientId, "CORVANE_MICROSOFT_CLIENT_ID", "",
     "Microsoft OAuth client id of calendar sign-in (none built in yet)"},
    {Outside::MicrosoftAuthority, "CORVANE_MICROSOFT_AUTHORITY", "https://login.microsoftonline.com",
     "Microsoft identity platform (calendar sign-in and refresh, common tenant)"},
    {Outside::MarketWebHost, "CORVANE_MARKET_WEB_HOST", "github.com",
     "the code host's web site (market catalogues, manifests, release downloads)"},
    {Outside::MarketContentDomain, "CORVANE_MARKET_CONTENT_DOMAIN", "githubusercontent.com",
     "the code host's user-content domain: every host below it serves market files"},
    {Outside::MarketReleaseHosts, "CORVANE_MARKET_RELEASE_HOSTS",
     "objects.githubusercontent.com,release-assets.githubusercontent.com",
     "comma-separated hosts to which an official release download may redirect"},
    {Outside::MarketOwner, "CORVANE_MARKET_OWNER", "corvane",
     "the code-host account whose release downloads are official installs"},
    {Outside::GoogleCalendarApi, "CORVANE_GOOGLE_CALENDAR_API", "https://www.googleapis.com",
     "Google Calendar API (calendar listing and event fetch)"},
    {Outside::MicrosoftGraphApi, "CORVANE_MICROSOFT_GRAPH_API", "https://graph.microsoft.com",
     "Microsoft Graph (Outlook calendar listing and event fetch)"},
    {Outside::IssueTrackerUrl, "CORVANE_ISSUE_TRACKER_URL", "https://github.com/corvane/corvane/issues/new",
     "the project's new-issue page (\"Report a bug\", \"Send feedback\")"},
    {Outside::RepositoryUrl, "CORVANE_REPOSITORY_URL", "https://github.com/corvane/corvane",
     "the project's repository page"},
    {Outside::PluginApiDocsUrl, "CORVANE_PLUGIN_API_DOCS_URL", "https://corvane.app/docs/plugin-api",
     "the plugin API documentation"},
}};

class OutsideAddresses {
 public:
  using Getenv = std::function<const char*(const char*)>;

  // Every row at its default.
  OutsideAddresses();
  // Every row from its variable when set (even empty), else its default;
  // `getenv` defaults to std::getenv.
  static OutsideAddresses from_environment(const Getenv& getenv = nullptr);

  const std::string& get(Outside id) const { return values_[static_cast<std::size_t>(id)]; }
  void set(Outside id, std::string value) { values_[static_cast<std::size_t>(id)] = std::move(value); }

 private:
  std::array<std::string, kOutsideRows.size()> values_;
};

}  // namespace corvane::config
