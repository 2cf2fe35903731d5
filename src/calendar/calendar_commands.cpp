/*
 * Adapts the calendar functions to the dispatcher: each invoke function decodes its states and
 * arguments, rejects the request when one fails, and otherwise calls the function and answers.
 * Some answer before they return. Connecting, listing and syncing are posted to the blocking pool,
 * and the sharing switch may wait for a dialog, so these four use an answer_later callback that
 * can finish the request afterwards. calendar_commands ties the command names to the adapters.
 */
#include "calendar/calendar_commands.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "calendar/calendar_events.h"
#include "calendar/calendar_sources.h"

namespace corvane::calendar {
namespace {

// The `provider` argument: "google" or "outlook", anything else refused by
// the decoder.
struct ProviderArg {
  // Only a value to start from: an adapter whose decoding fails rejects the request, so this
  // default does not reach a command.
  Provider value = Provider::Google;

  static std::expected<ProviderArg, json::Error> from_json(const json::Value& v) {
    auto text = json::to_string(v);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    if (auto provider = provider_from_text(*text)) {
      return ProviderArg{*provider};
    }
    return std::unexpected(json::unknown_variant(*text, {"google", "outlook"}));
  }
};

// The callback is made from `req` while this function still runs, and the posted work holds only
// that callback, not `req`. `app` and `state` are held by reference and pointer, so both must
// outlive the queued work.
void invoke_calendar_connect(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  ProviderArg provider;
  if (!d.state("state", state) || !d.arg("provider", provider)) {
    return d.reject();
  }
  // The wait for the browser takes minutes: it goes to the blocking pool.
  boost::asio::post(app.blocking_pool(), [&app, state, provider, done = app::answer_later<CalendarConnectResult>(req)] {
    done(calendar_connect(app, *state, provider.value));
  });
}

void invoke_calendar_oauth_status(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  ProviderArg provider;
  if (!d.arg("provider", provider)) {
    return d.reject();
  }
  // An asynchronous command: the wait for the secret store holds a thread of
  // the pool, never the main loop.
  app::answer(req, calendar_oauth_status(app, provider.value));
}

void invoke_calendar_disconnect(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  ProviderArg provider;
  if (!d.arg("provider", provider)) {
    return d.reject();
  }
  app::answer(req, calendar_disconnect(app, provider.value));
}

void invoke_calendar_sharing_status(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) {
    return d.reject();
  }
  app::answer(req, calendar_sharing_status(*state));
}

void invoke_set_calendar_sharing(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::Dialogs* dialogs = nullptr;
  bool allowed = false;
  if (!d.state("state", state) || !d.state("dialogs", dialogs) || !d.arg("allowed", allowed)) {
    return d.reject();
  }
  // The call can return before the user has decided, so the answer travels through a callback
  // instead of a result.
  set_calendar_sharing(app, *state, *dialogs, allowed, app::answer_later<bool>(req));
}

void invoke_calendar_list_sources(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  ProviderArg provider;
  if (!d.state("state", state) || !d.arg("provider", provider)) {
    return d.reject();
  }
  // Paged answers of up to a request time-out each: the blocking pool waits.
  boost::asio::post(app.blocking_pool(),
                    [&app, state, provider, done = app::answer_later<std::vector<CalendarSource>>(req)] {
                      done(calendar_list_sources(app, *state, provider.value));
                    });
}

void invoke_calendar_sync_project(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  ProviderArg provider;
  SyncRequest request;
  if (!d.state("state", state) || !d.arg("provider", provider) || !d.arg("calendarIds", request.calendar_ids) ||
      !d.arg("timeMin", request.time_min) || !d.arg("timeMax", request.time_max)) {
    return d.reject();
  }
  request.provider = provider.value;
  // The request moves into the closure because this function's locals may be gone by the time the
  // pool runs it.
  boost::asio::post(app.blocking_pool(), [&app, state, request = std::move(request),
                                          done = app::answer_later<std::vector<CalendarEvent>>(req)] {
    done(calendar_sync_project(app, *state, request));
  });
}

}  // namespace

json::Value CalendarConnectResult::to_json() const {
  // `connected` is fixed at true because a failed sign-in comes back as an error instead of this
  // result.
  return json::Object{{"provider", json::Value(std::string(provider_text(provider)))}, {"connected", json::Value(true)}};
}

json::Value CalendarStatus::to_json() const {
  return json::Object{{"provider", json::Value(std::string(provider_text(provider)))},
                      {"configured", json::Value(configured)},
                      {"connected", json::Value(connected)}};
}

app::CommandResult<CalendarStatus> calendar_oauth_status(const app::AppHandle& app, Provider provider) {
  // A missing client is not an error here, only `configured` false, and the token is still looked
  // up.
  const bool configured = client_settings(app, provider).has_value();
  auto token = load_token(app, provider);
  if (!token) {
    return std::unexpected(std::move(token.error()));
  }
  // `token` has two layers: the outer one holds an error when loading failed, which was returned
  // above; the inner one is empty when nothing is stored, which gives `connected` false.
  return CalendarStatus{provider, configured, token->has_value()};
}

app::CommandResult<void> calendar_disconnect(const app::AppHandle& app, Provider provider) {
  // The keys go even when deleting the token fails.
  forget_sources(provider);
  return delete_token(app, provider);
}

std::span<const app::CommandEntry> calendar_commands() {
  using K = app::CommandKind;
  // Static because the returned span points into the table and must stay valid after the call.
  static constexpr app::CommandEntry kEntries[] = {
      {"calendar_connect", K::Async, &invoke_calendar_connect},
      {"calendar_oauth_status", K::Async, &invoke_calendar_oauth_status},
      {"calendar_disconnect", K::Async, &invoke_calendar_disconnect},
      {"calendar_sharing_status", K::Sync, &invoke_calendar_sharing_status},
      {"set_calendar_sharing", K::Async, &invoke_set_calendar_sharing},
      {"calendar_list_sources", K::Async, &invoke_calendar_list_sources},
      {"calendar_sync_project", K::Async, &invoke_calendar_sync_project},
  };
  return kEntries;
}

}  // namespace corvane::calendar
