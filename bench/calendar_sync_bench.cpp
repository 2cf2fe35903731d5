// The project event fetch against the bare transfer and parse underneath it.
//
// Fetch: calendar_sync_project for 32 Google calendars whose keys are known,
// each answering three pages of 250 events from a loopback server on TLS
// (gate read, token from the secret store, 96 requests, every item turned into
// an event).
//
// Baseline: libcurl alone GETting the same 96 pages from the same server with
// the same trust, one easy handle per page as the program's client does, and
// parsing each body with the JSON reader. Goal: a ratio of 1.3 or less.
#include <curl/curl.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/secret_store.h"
#include "app/states.h"
#include "bench_paths.h"
#include "calendar/calendar_events.h"
#include "calendar/calendar_sources.h"
#include "common/json.h"
#include "config/outside_addresses.h"
#include "db/database.h"
#include "loopback_tls.h"
#include "ratio_reporter.h"

namespace {

namespace app = corvane::app;
namespace calendar = corvane::calendar;
namespace config = corvane::config;
namespace json = corvane::json;

// One iteration makes 32 * 3 = 96 requests and yields 96 * 250 = 24,000 events. kPages can be 10
// at most, because the server reads the page number from a single digit.
constexpr int kCalendars = 32;
constexpr int kPages = 3;
constexpr int kEventsPerPage = 250;
constexpr std::uint64_t kTokenLifetime = 24 * 3600;

// Google's page `page` (0-based) of events, with a token to the next one.
std::string events_page(int page) {
  std::string items;
  for (int i = 0; i < kEventsPerPage; ++i) {
    // The first placeholder is the comma between items, empty for item 0, and doubled braces are
    // fmt's escape for one brace. The day i % 28 + 1 stays within 1 to 28 (i = 27 gives 28, i = 28
    // gives 01), so each date exists.
    items += fmt::format(
        R"({}{{"kind":"calendar#event","id":"ev{}x{}","status":"confirmed","summary":"Planning session {}",)"
        R"("location":"Room {}","start":{{"dateTime":"2025-03-{:02}T09:00:00+01:00","timeZone":"Europe/Berlin"}},)"
        R"("end":{{"dateTime":"2025-03-{:02}T10:00:00+01:00","timeZone":"Europe/Berlin"}}}})",
        i == 0 ? "" : ",", page, i, i, i % 9, i % 28 + 1, i % 28 + 1);
  }
  // The last page carries no token, which ends the paging: page 0 names page1, page 1 names page2,
  // page 2 names none.
  const std::string next = page + 1 < kPages ? fmt::format(R"(,"nextPageToken":"page{}")", page + 1) : "";
  return fmt::format(R"({{"kind":"calendar#events","items":[{}]{}}})", items, next);
}

// Filled by prepare() before a benchmark runs. The server's handler reads `pages` without a lock,
// so they must not change once the server is up.
struct Shared {
  std::unique_ptr<corvane::bench::LoopbackTls> server;
  std::vector<std::string> pages;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  calendar::SyncRequest request;
};

Shared& shared() {
  static Shared s;
  return s;
}

bool prepare() {
  auto& s = shared();
  for (int page = 0; page < kPages; ++page) {
    s.pages.push_back(events_page(page));
  }
  s.server = std::make_unique<corvane::bench::LoopbackTls>([](httplib::SSLServer& server) {
    // One route answers each path, so all calendars get the same three pages and the time range in
    // the query has no effect.
    server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      const std::string token = req.get_param_value("pageToken");
      // The last character is the page index: "page2" gives '2' - '0' = 2. A request without a
      // token is for page 0.
      const int page = token.empty() ? 0 : token.back() - '0';
      res.set_content(shared().pages[static_cast<std::size_t>(page)], "application/json");
    });
  });
  s.handle = std::make_unique<app::AppHandle>(
      std::make_unique<corvane::bench::FixedHome>(std::filesystem::temp_directory_path()));
  auto addresses = s.server->addresses();
  addresses->set(config::Outside::GoogleCalendarApi, s.server->origin());
  s.handle->manage(addresses);
  auto secrets = std::make_shared<app::MemorySecretStore>();
  // The baseline sends the same token text in its Authorization header, so both sides' requests
  // carry the same credential.
  const calendar::StoredToken token{"bench-token", std::nullopt, calendar::now_seconds() + kTokenLifetime};
  secrets->write({std::string(calendar::kTokenService), "google"}, token.to_json_text(), [](app::SecretResult<void>) {});
  s.handle->manage<app::SecretStore>(secrets);
  auto conn = corvane::db::open_database(":memory:");
  // The short circuit matters: *conn may be used only after the open succeeded. Either failure
  // makes main exit with 1 before anything is timed.
  if (!conn || !(*conn)->execute_batch(
                   "INSERT INTO sync_state (key, value) VALUES ('calendar_sharing_allowed', 'true');")) {
    return false;
  }
  s.state = std::make_shared<app::AppState>(std::move(*conn));
  s.handle->manage(s.state);

  json::Array listed;
  s.request = {calendar::Provider::Google, {}, "2025-03-01T00:00:00+01:00", "2025-03-31T23:59:59+01:00"};
  // Each id goes into both lists, so every key in the request belongs to a calendar that
  // remember_sources is given below.
  for (int i = 0; i < kCalendars; ++i) {
    const std::string id = fmt::format("team-{}@group.calendar.example", i);
    listed.push_back(json::Value(json::Object{{"id", json::Value(id)}}));
    s.request.calendar_ids.push_back(calendar::source_key(calendar::Provider::Google, id));
  }
  calendar::remember_sources(calendar::Provider::Google, listed);
  return true;
}

void BM_SyncProject(benchmark::State& state) {
  auto& s = shared();
  for (auto _ : state) {
    auto events = calendar::calendar_sync_project(*s.handle, *s.state, s.request);
    // The count catches a sync that lost a page or a calendar, which would otherwise pass as a
    // fast run. The loop must be left after SkipWithError, as the call does not end it.
    if (!events || events->size() != static_cast<std::size_t>(kCalendars * kPages * kEventsPerPage)) {
      state.SkipWithError(events ? "events missing" : events.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(events->data());
  }
}
// Wall time is what counts here, since CPU time would leave out the waits for the server.
BENCHMARK(BM_SyncProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl delivers a body in pieces, hence the append. Returning anything but the full byte count
// would abort the transfer.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_BareCurlAndParse(benchmark::State& state) {
  const auto& s = shared();
  const std::string pin = s.server->pin();
  const std::string ca = corvane::testing::test_ca_file();
  const std::string auth = "Authorization: Bearer bench-token";
  for (auto _ : state) {
    std::size_t items = 0;
    for (int calendar = 0; calendar < kCalendars; ++calendar) {
      for (int page = 0; page < kPages; ++page) {
        // The id's "@" is written as %40 and the offset's "+" as %2B, since a bare plus in a query
        // can be read as a space. The page tokens are known beforehand, so the baseline need not
        // follow nextPageToken.
        const std::string url = fmt::format(
            "{}/calendar/v3/calendars/team-{}%40group.calendar.example/events?timeMin=2025-03-01T00%"
            "3A00%3A00%2B01%3A00&timeMax=2025-03-31T23%3A59%3A59%2B01%3A00&singleEvents=true{}",
            s.server->origin(), calendar, page == 0 ? "" : fmt::format("&pageToken=page{}", page));
        // A new easy handle has no open connection to reuse, so each page pays for its own TLS
        // handshake.
        CURL* c = curl_easy_init();
        curl_slist* pins = curl_slist_append(nullptr, pin.c_str());
        curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
        std::string body;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, pins);
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &keep);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        const CURLcode rc = curl_easy_perform(c);
        // curl does not copy the lists, so they must outlive the transfer. Freeing comes before
        // the result check so that the error return releases them too.
        curl_slist_free_all(headers);
        curl_slist_free_all(pins);
        curl_easy_cleanup(c);
        if (rc != CURLE_OK) {
          state.SkipWithError(curl_easy_strerror(rc));
          return;
        }
        auto parsed = json::parse(body);
        if (!parsed) {
          state.SkipWithError("page did not parse");
          return;
        }
        // Relies on events_page putting an "items" array in every page; the lookup is not checked.
        items += parsed->as_object().find("items")->as_array().size();
      }
    }
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_BareCurlAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!prepare()) {
    return 1;
  }
  // UseRealTime() appends "/real_time" to the reported names, so the pair has to spell it out.
  const int status = corvane::bench::run_with_ratios(
      argc, argv, {{"BM_SyncProject/real_time", "BM_BareCurlAndParse/real_time"}});
  // The client side goes before the server it talks to, and both go while the static Shared that
  // the handler reads still exists.
  shared().handle.reset();
  shared().server.reset();
  return status;
}
