/*
 * Turns client settings, secret-store entries and token-endpoint answers into typed values, and
 * reports failures as texts. Tokens are small JSON records: read_record checks both the stored
 * form and the endpoint's answer, and post_token_form sends a form and passes the reply to
 * parse_token_response. Secret-store calls answer through a callback, so they go through
 * wait_secret, which blocks the caller up to the configured time. store_token and delete_token
 * take the provider's entry lock and then call the _locked functions; code already holding that
 * lock must call those directly, because std::mutex is not recursive.
 */
#include "calendar/calendar_oauth.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "calendar/calendar_internal.h"
#include "common/duration_text.h"
#include "common/json.h"
#include "common/text.h"
#include "config/outside_addresses.h"
#include "sync/cloud_oauth.h"

namespace corvane::calendar {
namespace {

constexpr std::string_view kGoogleScope = "https://www.googleapis.com/auth/calendar.readonly";
// Microsoft issues a refresh token only when offline_access is among the requested scopes; without
// it the connection would end with the first access token.
constexpr std::string_view kOutlookScope = "offline_access https://graph.microsoft.com/Calendars.Read";
constexpr std::string_view kOutlookAuthorizePath = "/common/oauth2/v2.0/authorize";
constexpr std::string_view kOutlookTokenPath = "/common/oauth2/v2.0/token";
constexpr const char* kSecretVariable = "CORVANE_GOOGLE_CLIENT_SECRET";
constexpr std::string_view kClientService = "com.corvane.calendar.client";
constexpr std::string_view kClientSecretAccount = "google_client_secret";
constexpr std::string_view kStoreUnavailable = "secure token store unavailable: ";
// Seconds taken off a reported lifetime, so that a token handed out just before its limit still
// has time to be used.
constexpr std::uint64_t kExpirySlack = 60;
// Lifetime in seconds when the answer has no expires_in. It is used as it is: kExpirySlack is not
// taken off again.
constexpr std::uint64_t kLifetimeWithoutExpiry = 3540;
constexpr long kFirstSuccess = 200;
constexpr long kLastSuccess = 299;

// Indexes the two-element mutex arrays below, so the enum values must stay 0 and 1; another
// provider needs larger arrays.
std::size_t index_of(Provider provider) { return static_cast<std::size_t>(provider); }

// Waits for one secret-store call, at most the configured time. A store that
// does not answer in time counts as unavailable; its late answer is dropped.
template <class T>
app::SecretResult<T> wait_secret(const app::AppHandle& app,
                                 const std::function<void(std::function<void(app::SecretResult<T>)>)>& call) {
  // Shared with the callback because that may run after this function has timed out and returned.
  // std::function also needs a copyable callable, which a lambda owning a std::promise directly
  // would not be.
  auto answer = std::make_shared<std::promise<app::SecretResult<T>>>();
  auto future = answer->get_future();
  // The callback may run only once, as a second set_value throws. If it is dropped without being
  // called, the local `answer` still keeps the promise alive, so the wait ends in a time-out and
  // not in a broken-promise exception.
  call([answer](app::SecretResult<T> r) { answer->set_value(std::move(r)); });
  const auto wait = calendar_timeouts(app).secret_store;
  if (future.wait_for(wait) != std::future_status::ready) {
    return std::unexpected(app::SecretError{
        app::SecretError::Kind::Unavailable,
        fmt::format("the Secret Service did not answer within {} ms", wait.count())});
  }
  return future.get();
}

// Null when the handle manages no store.
app::SecretStore* secret_store(const app::AppHandle& app) { return app.try_state<app::SecretStore>(); }

// One member of a flat record.
enum class Field { Text, OptionalText, Count, OptionalCount };

// A field's position in its array is also the index of its slot in read_record's result.
struct FieldSpec {
  std::string_view name;
  Field kind;
};

// The listed members' values, none for an absent or null member.
template <std::size_t N>
using Slots = std::array<std::optional<json::Value>, N>;

std::unexpected<std::string> fail_at(std::string_view text, std::size_t offset, const json::Error& error) {
  return std::unexpected(json::error_at(text, offset, error.message).to_string());
}

// A null is accepted here only for the optional kinds; for a required member it goes on to the
// conversion like any other value, whose error is then reported.
std::optional<json::Error> check_field(Field kind, const json::Value& value) {
  const bool optional = kind == Field::OptionalText || kind == Field::OptionalCount;
  if (optional && value.is_null()) {
    return std::nullopt;
  }
  if (kind == Field::Text || kind == Field::OptionalText) {
    if (auto s = json::to_string(value); !s) {
      return s.error();
    }
    return std::nullopt;
  }
  if (auto n = json::to_u64(value); !n) {
    return n.error();
  }
  return std::nullopt;
}

// Reads a JSON object whose listed members are checked and placed in slots
// (absent or null members stay null); unlisted members are ignored. Errors
// sit where the reader would place them: a repeated key at its end, a wrong
// value at its end, a missing required member at the end of the object.
template <std::size_t N>
std::expected<Slots<N>, std::string> read_record(std::string_view text, std::string_view record,
                                                 const std::array<FieldSpec, N>& fields) {
  json::Layout layout;
  // Parses only the leading value. Text after it is checked last, so a fault in the record is
  // reported first: "{} x" read as a StoredToken complains of the missing access_token, not of the
  // "x".
  auto value = json::parse_prefix(text, layout);
  if (!value) {
    return std::unexpected(value.error().to_string());
  }
  if (!value->is_object()) {
    return fail_at(text, layout.end, json::invalid_type(*value, fmt::format("struct {}", record)));
  }
  Slots<N> slots{};
  std::array<bool, N> seen{};
  std::size_t k = 0;
  for (const auto& [key, member] : value->as_object()) {
    // The layout lists the members in the object's order, so k must advance for unlisted members
    // too; otherwise later errors would point at the wrong place.
    const json::Layout::Member& place = layout.members[k++];
    for (std::size_t f = 0; f < N; ++f) {
      if (key != fields[f].name) {
        continue;
      }
      // Tested before the value is checked, so a repeated key is reported as such even when its
      // second value also has the wrong type.
      if (seen[f]) {
        return fail_at(text, place.key_end, json::duplicate_field(key));
      }
      if (auto e = check_field(fields[f].kind, member)) {
        return fail_at(text, place.value_end, *e);
      }
      // Kept apart from the slots because a null member leaves its slot empty and yet counts as
      // present: a null refresh_token followed by a second refresh_token is still a duplicate.
      seen[f] = true;
      if (!member.is_null()) {
        slots[f] = member;
      }
    }
  }
  // Missing members are reported in the order of `fields`, so an empty object read as a
  // StoredToken names access_token and not expires_at.
  for (std::size_t f = 0; f < N; ++f) {
    const bool required = fields[f].kind == Field::Text || fields[f].kind == Field::Count;
    if (required && !seen[f]) {
      return fail_at(text, layout.end, json::missing_field(fields[f].name));
    }
  }
  if (auto end = json::check_end(text, layout.end); !end) {
    return std::unexpected(end.error().to_string());
  }
  return slots;
}

// value() throws on a failed conversion, so this is only for slots that check_field has already
// passed as text; count_of has the same rule for numbers.
std::optional<std::string> text_of(const std::optional<json::Value>& v) {
  return v ? std::optional<std::string>(json::to_string(*v).value()) : std::nullopt;
}
std::optional<std::uint64_t> count_of(const std::optional<json::Value>& v) {
  return v ? std::optional<std::uint64_t>(json::to_u64(*v).value()) : std::nullopt;
}

// Says "Outlook" where token_service_name says "Microsoft": this text names the calendar product,
// the other the owner of the token endpoint.
std::string not_set_up(Provider provider) {
  return fmt::format("{} calendar sign-in is not set up in this build",
                     provider == Provider::Google ? "Google" : "Outlook");
}

// The caller's prefix is used only when the store did answer. With the default 30 s, a read that
// times out gives "secure token store unavailable: the Secret Service did not answer within 30000
// ms", without the "read failed" prefix.
std::string store_error(std::string_view failed_prefix, const app::SecretError& error) {
  if (error.kind == app::SecretError::Kind::Unavailable) {
    return std::string(kStoreUnavailable) + error.message;
  }
  return std::string(failed_prefix) + error.message;
}

}  // namespace

// Also the account name of the stored token, so changing a text here would leave tokens already
// saved under the old name unfound.
std::string_view provider_text(Provider provider) { return provider == Provider::Google ? "google" : "outlook"; }

std::optional<Provider> provider_from_text(std::string_view text) {
  if (text == "google") {
    return Provider::Google;
  }
  if (text == "outlook") {
    return Provider::Outlook;
  }
  return std::nullopt;
}

CalendarTimeouts calendar_timeouts(const app::AppHandle& app) {
  if (const auto* managed = app.try_state<CalendarTimeouts>()) {
    return *managed;
  }
  return {};
}

std::expected<common::HttpClient, std::string> calendar_http_client(const app::AppHandle& app) {
  const config::OutsideAddresses addresses = sync::sign_in_addresses(app);
  const CalendarTimeouts timeouts = calendar_timeouts(app);
  // The stall limit equals the total one, so a quiet connection is never cut off before the whole
  // request's time is up.
  return common::HttpClient::make({
      .connect_timeout = timeouts.connect,
      .stall_timeout = timeouts.request,
      .total_timeout = timeouts.request,
      .max_body = kMaxCalendarBody,
      .extra_ca_file = addresses.get(config::Outside::CaFile),
      .connect_to = common::split_pins(addresses.get(config::Outside::HttpConnectTo)),
  });
}

std::string authorization_endpoint(const app::AppHandle& app, Provider provider) {
  const config::OutsideAddresses addresses = sync::sign_in_addresses(app);
  if (provider == Provider::Google) {
    return addresses.get(config::Outside::GoogleAuthUrl);
  }
  // Microsoft's row holds only the authority, to which the path is added as it stands; Google's
  // row is the complete URL. token_endpoint follows the same pattern.
  return addresses.get(config::Outside::MicrosoftAuthority) + std::string(kOutlookAuthorizePath);
}

std::string token_endpoint(const app::AppHandle& app, Provider provider) {
  const config::OutsideAddresses addresses = sync::sign_in_addresses(app);
  if (provider == Provider::Google) {
    return addresses.get(config::Outside::GoogleTokenUrl);
  }
  return addresses.get(config::Outside::MicrosoftAuthority) + std::string(kOutlookTokenPath);
}

std::string_view provider_scope(Provider provider) {
  return provider == Provider::Google ? kGoogleScope : kOutlookScope;
}

std::string_view token_service_name(Provider provider) {
  return provider == Provider::Google ? "Google" : "Microsoft";
}

std::string token_transport_error(const app::AppHandle& app, Provider provider, common::HttpError&& error) {
  if (error.timed_out == common::HttpError::TimeOut::None) {
    return std::move(error.message);
  }
  // With the default 10 s to connect and 30 s per request, a connect time-out names 10 s. With the
  // request limit set to 5 s it names 5 s, because that limit runs out first.
  const CalendarTimeouts timeouts = calendar_timeouts(app);
  // The whole-request limit also bounds connecting.
  const auto limit = error.timed_out == common::HttpError::TimeOut::Connect
                         ? std::min(timeouts.connect, timeouts.request)
                         : timeouts.request;
  return fmt::format("{} did not answer within {}.", token_service_name(provider), common::duration_text(limit));
}

std::optional<std::string> usable_setting(const char* value) {
  // Null comes first because std::getenv returns it for an unset variable. Trimming only decides
  // whether the value counts; the untrimmed text is returned.
  if (value == nullptr || !common::is_valid_utf8(value) || common::trim(value).empty()) {
    return std::nullopt;
  }
  return std::string(value);
}

app::CommandResult<std::string> client_id(const app::AppHandle& app, Provider provider) {
  const config::OutsideAddresses addresses = sync::sign_in_addresses(app);
  const auto row = provider == Provider::Google ? config::Outside::GoogleClientId : config::Outside::MicrosoftClientId;
  // usable_setting copies the text, so the result does not depend on how long the pointer from
  // c_str() stays valid.
  if (auto id = usable_setting(addresses.get(row).c_str())) {
    return std::move(*id);
  }
  return std::unexpected(not_set_up(provider));
}

std::optional<std::string> client_secret(const app::AppHandle& app, Provider provider) {
  if (provider == Provider::Outlook) {
    return std::nullopt;
  }
  // The variable wins over the store, which is asked only when the variable is unset or unusable;
  // a blank variable therefore falls through to the stored secret.
  if (auto secret = usable_setting(std::getenv(kSecretVariable))) {
    return secret;
  }
  auto* store = secret_store(app);
  if (store == nullptr) {
    return std::nullopt;
  }
  const app::SecretEntry entry{std::string(kClientService), std::string(kClientSecretAccount)};
  auto secret = wait_secret<std::string>(app, [&](auto done) { store->read(entry, std::move(done)); });
  // Each read failure, a time-out included, counts as having no secret, so client_settings then
  // reports the provider as not set up and the store's own text is lost.
  if (!secret) {
    return std::nullopt;
  }
  return usable_setting(secret->c_str());
}

app::CommandResult<ClientSettings> client_settings(const app::AppHandle& app, Provider provider) {
  // Checked first, so a missing identifier fails at once without waiting for the secret store.
  auto id = client_id(app, provider);
  if (!id) {
    return std::unexpected(std::move(id.error()));
  }
  ClientSettings settings{std::move(*id), client_secret(app, provider)};
  if (provider == Provider::Google && !settings.secret) {
    return std::unexpected(not_set_up(provider));
  }
  return settings;
}

// OAuth wants the same redirect_uri in the authorization request and in the code exchange, so both
// must be built with the same port.
std::string redirect_uri(Provider provider, std::uint16_t port) {
  return fmt::format("http://{}:{}", provider == Provider::Google ? "127.0.0.1" : "localhost", port);
}

std::string StoredToken::to_json_text() const {
  json::Object out;
  out.push_back("access_token", json::Value(access_token));
  // Written as null, not left out; from_json_text reads either form back as no refresh token.
  out.push_back("refresh_token", refresh_token ? json::Value(*refresh_token) : json::Value(nullptr));
  out.push_back("expires_at", json::Value(expires_at));
  return json::write(json::Value(std::move(out)));
}

std::expected<StoredToken, std::string> StoredToken::from_json_text(std::string_view text) {
  static constexpr std::array<FieldSpec, 3> kFields = {{
      {"access_token", Field::Text},
      {"refresh_token", Field::OptionalText},
      {"expires_at", Field::Count},
  }};
  auto slots = read_record(text, "StoredToken", kFields);
  if (!slots) {
    return std::unexpected(std::move(slots.error()));
  }
  // Slots 0 and 2 are dereferenced unchecked because read_record has refused a record without
  // them. The indices follow kFields, so reordering that table means changing this line too.
  return StoredToken{*text_of((*slots)[0]), text_of((*slots)[1]), *count_of((*slots)[2])};
}

std::expected<TokenResponse, std::string> TokenResponse::from_json_text(std::string_view text) {
  static constexpr std::array<FieldSpec, 3> kFields = {{
      {"access_token", Field::Text},
      {"expires_in", Field::OptionalCount},
      {"refresh_token", Field::OptionalText},
  }};
  auto slots = read_record(text, "TokenResponse", kFields);
  if (!slots) {
    return std::unexpected(std::move(slots.error()));
  }
  // Here refresh_token is slot 2 and expires_in slot 1, unlike in StoredToken.
  return TokenResponse{*text_of((*slots)[0]), count_of((*slots)[1]), text_of((*slots)[2])};
}

// Success also means that a store exists, which is why the callers use secret_store(app)
// afterwards without a null check.
app::CommandResult<app::SecretEntry> token_entry(const app::AppHandle& app, Provider provider) {
  if (secret_store(app) == nullptr) {
    return std::unexpected(std::string(kStoreUnavailable) + "no secret store");
  }
  return app::SecretEntry{std::string(kTokenService), std::string(provider_text(provider))};
}

// Takes no lock, so it can be called while entry_mutex is held; a caller that reads and then
// writes must hold that mutex across both steps.
app::CommandResult<std::optional<StoredToken>> load_token(const app::AppHandle& app, Provider provider) {
  auto entry = token_entry(app, provider);
  if (!entry) {
    return std::unexpected(std::move(entry.error()));
  }
  auto* store = secret_store(app);
  auto secret = wait_secret<std::string>(app, [&](auto done) { store->read(*entry, std::move(done)); });
  if (!secret) {
    if (secret.error().kind == app::SecretError::Kind::NoEntry) {
      return std::optional<StoredToken>();
    }
    return std::unexpected(store_error("secure token read failed: ", secret.error()));
  }
  auto token = StoredToken::from_json_text(*secret);
  // An entry that cannot be read as a token is an error, not "no token", and it is left in the
  // store.
  if (!token) {
    return std::unexpected("invalid secure token: " + token.error());
  }
  return std::optional<StoredToken>(std::move(*token));
}

app::CommandResult<void> store_token(const app::AppHandle& app, Provider provider, const StoredToken& token) {
  std::lock_guard lock(internal::entry_mutex(provider));
  return internal::store_token_locked(app, provider, token);
}

app::CommandResult<void> delete_token(const app::AppHandle& app, Provider provider) {
  std::lock_guard lock(internal::entry_mutex(provider));
  return internal::delete_token_locked(app, provider);
}

app::CommandResult<TokenResponse> parse_token_response(Provider provider, const common::HttpResponse& response) {
  if (response.status >= kFirstSuccess && response.status <= kLastSuccess) {
    auto parsed = TokenResponse::from_json_text(response.body);
    if (!parsed) {
      return std::unexpected("OAuth token response was invalid: " + parsed.error());
    }
    return std::move(*parsed);
  }
  // Defaults for an answer that is not the usual OAuth error object. A 400 from Google with only
  // an "error" member of invalid_grant gives that code in the brackets and the whole trimmed body
  // as the description.
  std::string error = "token_exchange_failed";
  std::string description(common::trim(response.body));
  if (auto body = json::parse(response.body); body && body->is_object()) {
    if (const auto* e = body->find("error"); e != nullptr && e->is_string()) {
      error = e->as_string();
    }
    if (const auto* d = body->find("error_description"); d != nullptr && d->is_string()) {
      description = d->as_string();
    }
  }
  // Reached with an empty body or an empty error_description; a bare 503 then reads
  // "(token_exchange_failed): 503".
  if (description.empty()) {
    description = fmt::format("{:03}", response.status);
  }
  return std::unexpected(fmt::format("{} rejected the OAuth token exchange ({}): {}", token_service_name(provider),
                                     error, description));
}

std::uint64_t now_seconds() {
  // The wall clock, because expires_at is stored and must keep its meaning after a restart, which
  // a steady clock's count would not.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A negative count cast to unsigned would become a huge time and make stored tokens look
  // expired.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t expires_at_for(std::optional<std::uint64_t> expires_in, std::uint64_t now) {
  // At now = 1000, an expires_in of 3600 gives 1000 + 3540 = 4540. One of 45 gives 1000, so the
  // token already counts as expired; the test before the subtraction keeps 45 - 60 from wrapping
  // round.
  const std::uint64_t lifetime =
      expires_in ? (*expires_in > kExpirySlack ? *expires_in - kExpirySlack : 0) : kLifetimeWithoutExpiry;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  // Compares with the room left above `now`, since now + lifetime could itself wrap to a small
  // number and turn a very long lifetime into an expired one.
  return lifetime > kLargest - now ? kLargest : now + lifetime;
}

namespace internal {

std::mutex& entry_mutex(Provider provider) {
  // A function-local static is created once, thread-safely, on first use. Each provider has its
  // own mutex, so a slow store call for one does not hold up the other.
  static std::array<std::mutex, 2> mutexes;
  return mutexes[index_of(provider)];
}

std::mutex& refresh_mutex(Provider provider) {
  // Separate from the entry locks, so that delete_token, which takes only the entry lock, need not
  // wait for a refresh's network request.
  static std::array<std::mutex, 2> mutexes;
  return mutexes[index_of(provider)];
}

app::CommandResult<void> store_token_locked(const app::AppHandle& app, Provider provider, const StoredToken& token) {
  auto entry = token_entry(app, provider);
  if (!entry) {
    return std::unexpected(std::move(entry.error()));
  }
  auto* store = secret_store(app);
  // wait_secret does not cancel a call that times out, so an error here does not prove that the
  // entry is unchanged.
  auto written = wait_secret<void>(
      app, [&](auto done) { store->write(*entry, token.to_json_text(), std::move(done)); });
  if (!written) {
    return std::unexpected(store_error("secure token write failed: ", written.error()));
  }
  return {};
}

app::CommandResult<void> delete_token_locked(const app::AppHandle& app, Provider provider) {
  auto entry = token_entry(app, provider);
  if (!entry) {
    return std::unexpected(std::move(entry.error()));
  }
  auto* store = secret_store(app);
  auto removed = wait_secret<void>(app, [&](auto done) { store->remove(*entry, std::move(done)); });
  // An entry that is already gone is the wanted result, so deleting twice succeeds.
  if (!removed && removed.error().kind != app::SecretError::Kind::NoEntry) {
    // No prefix: unless the store is unavailable, its own text is passed on alone.
    return std::unexpected(store_error("", removed.error()));
  }
  return {};
}

}  // namespace internal

app::CommandResult<TokenResponse> internal::post_token_form(const app::AppHandle& app, Provider provider,
                                                            const common::FormFields& form) {
  // Built anew for each call, so it follows the current time-outs and addresses; a faulty setting
  // ends the call before anything is sent.
  auto client = calendar_http_client(app);
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  auto response = client->send({.method = "POST",
                                .url = token_endpoint(app, provider),
                                .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                .body = common::form_encode(form)});
  // Only a failure to get an answer ends here. A refusal by the provider arrives as a response,
  // and parse_token_response turns its status and body into the error text.
  if (!response) {
    return std::unexpected(token_transport_error(app, provider, std::move(response.error())));
  }
  return parse_token_response(provider, *response);
}

}  // namespace corvane::calendar
