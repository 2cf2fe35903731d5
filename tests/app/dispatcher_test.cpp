/*
 * Runs dispatch_command against a small command table of its own and compares each answer in
 * printed form. A request is looked up by name, its handler pulls arguments, state or the calling
 * window out through a Decoder, and the handler then either rejects with the decoder's failure or
 * answers with a value. Most checks are rows of command, payload and expected text that share one
 * parameterised test. Separate tests cover what a row cannot express: unregistered state, a
 * request without a window, a bytes payload, overlapping asynchronous commands, and a handler that
 * throws while it holds a lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/command_harness.h"
#include "app/guarded.h"
#include "app/invoke.h"

namespace corvane {
namespace {

using app::AppHandle;
using app::Decoder;
using app::Request;
using testing::call;
using testing::make_handle;

// A record argument that fails the way nested decoding does: the error names the field or the
// type, and the decoder puts the argument and command names in front of it. Keys other than `a`
// and `b` are not looked at, so {"a":"x","zz":1} decodes and comes back as {"a":"x","b":null}.
struct Item {
  std::string a;
  std::optional<std::int64_t> b;
  static std::expected<Item, json::Error> from_json(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct Item"));
    Item item;
    const json::Value* a = v.find("a");
    // A missing `a` is an error of its own, distinct from an `a` of the wrong type, which
    // json::to_string reports below.
    if (a == nullptr) return std::unexpected(json::missing_field("a"));
    auto text = json::to_string(*a);
    if (!text) return std::unexpected(text.error());
    item.a = *text;
    // An absent `b` and a null `b` both leave the optional empty. A value that is present must
    // convert, so "2" is refused as a string where an i64 is expected.
    if (const json::Value* b = v.find("b"); b != nullptr && !b->is_null()) {
      auto n = json::to_i64(*b);
      if (!n) return std::unexpected(n.error());
      item.b = *n;
    }
    return item;
  }
  // `b` is written even when it is empty, as null, and `a` comes first. The expected texts are
  // compared character by character, so both the null and the order matter.
  json::Value to_json() const { return json::Object{{"a", a}, {"b", app::to_json(b)}}; }
};

// The state that some commands ask for. A test has to register it with handle->manage before those
// commands can find it, and the Guarded wrapper lets the tests see whether a failure under the
// lock left it poisoned.
struct Counter {
  app::Guarded<int> value{0};
};

// The simplest shape of a handler, which the others follow: decode into locals, return through
// reject() on the first failure, and answer exactly once otherwise.
void invoke_text_echo(AppHandle& h, Request& req) {
  Decoder d(h, req);
  std::string id;
  if (!d.arg("id", id)) return d.reject();
  app::answer(req, std::expected<std::string, std::string>(id));
}

// Takes a required string, an optional signed number, a required unsigned number and a boolean, so
// one command covers the range and type errors of each kind.
void invoke_mixed_args(AppHandle& h, Request& req) {
  Decoder d(h, req);
  std::string id;
  std::optional<std::int64_t> limit;
  std::uint64_t count = 0;
  bool flag = false;
  // The || chain stops at the first argument that fails, so the order here decides which error is
  // reported. With {"count":"x","flag":3} the missing `id` is named and `count` is never decoded.
  if (!d.arg("id", id) || !d.arg("limit", limit) || !d.arg("count", count) ||
      !d.arg("flag", flag)) {
    return d.reject();
  }
  // `count` stays unsigned all the way into the JSON value, so 18446744073709551615, the largest
  // 64-bit unsigned number, comes back unchanged. An empty `limit` is written as null.
  json::Value v = json::Object{{"id", id}, {"limit", app::to_json(limit)}, {"count", count},
                               {"flag", flag}};
  app::answer(req, std::expected<json::Value, std::string>(v));
}

// One bad element refuses the whole list: ["a",1] answers with the type error of the 1, under the
// argument name `tags`.
void invoke_list_echo(AppHandle& h, Request& req) {
  Decoder d(h, req);
  std::vector<std::string> tags;
  if (!d.arg("tags", tags)) return d.reject();
  app::answer(req, std::expected<std::vector<std::string>, std::string>(tags));
}

// A missing key, a null and a key in the wrong case all decode to an empty optional, which is
// answered as null. Only a present value of the wrong type, such as false, is an error.
void invoke_optional_echo(AppHandle& h, Request& req) {
  Decoder d(h, req);
  std::optional<std::string> parent;
  if (!d.arg("newParentId", parent)) return d.reject();
  app::answer(req, std::expected<std::optional<std::string>, std::string>(parent));
}

void invoke_record_echo(AppHandle& h, Request& req) {
  Decoder d(h, req);
  Item item;
  if (!d.arg("item", item)) return d.reject();
  app::answer(req, std::expected<Item, std::string>(item));
}

// Needs registered state as well as an argument, and answers with the counter after adding one, so
// the first successful call on a fresh Counter gives 1.
void invoke_state_needed(AppHandle& h, Request& req) {
  Decoder d(h, req);
  Counter* counter = nullptr;
  std::string id;
  // The state is asked for before the key. With an empty payload and no Counter registered, the
  // answer is therefore about the state and not about `id`.
  if (!d.state("state", counter) || !d.arg("id", id)) return d.reject();
  auto lock = counter->value.lock();
  ++*lock;
  app::answer(req, std::expected<std::int64_t, std::string>(*lock));
}

// Answers with the window's label and the token joined by a colon, which shows that the window
// comes from the request and not from the payload: label main and token t give main:t.
void invoke_window_needed(AppHandle& h, Request& req) {
  Decoder d(h, req);
  const app::CallingWindow* window = nullptr;
  std::string token;
  if (!d.window("window", window) || !d.arg("token", token)) return d.reject();
  app::answer(req, std::expected<std::string, std::string>(window->label + ":" + token));
}

// Reads nothing from the payload, so even a payload of null is accepted. A success without a value
// is printed as null.
void invoke_returns_nothing(AppHandle& h, Request& req) {
  Decoder d(h, req);
  app::answer(req, std::expected<void, std::string>());
}

// Sleeps for the requested time before it answers, so a test can choose which of two tasks ends
// first. The time is unsigned, so a negative one is refused before any sleep.
void invoke_async_delay(AppHandle& h, Request& req) {
  Decoder d(h, req);
  std::uint64_t ms = 0;
  if (!d.arg("ms", ms)) return d.reject();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  app::answer(req, std::expected<std::uint64_t, std::string>(ms));
}

// Throws while the guard is alive and never answers by itself. Unwinding releases the guard, which
// leaves the value poisoned, and the request still gets the exception's text as its error.
void invoke_throws_inside(AppHandle& h, Request& req) {
  Decoder d(h, req);
  Counter* counter = nullptr;
  if (!d.state("state", counter)) return d.reject();
  auto lock = counter->value.lock();
  throw std::runtime_error("task failed");
}

// Uses the lock that reports poisoning instead of ignoring it, and passes that error on as the
// command's answer.
void invoke_checked_lock(AppHandle& h, Request& req) {
  Decoder d(h, req);
  Counter* counter = nullptr;
  if (!d.state("state", counter)) return d.reject();
  auto lock = counter->value.lock_checked();
  if (!lock) return app::answer(req, std::expected<void, std::string>(std::unexpected(lock.error())));
  // The first dereference opens the checked result, the second goes through the guard to the
  // number.
  app::answer(req, std::expected<std::int64_t, std::string>(**lock));
}

// Only async_delay is asynchronous. The 26-letter name is paired in the cases below with a
// 27-letter one that starts the same, so a lookup that compared just the beginning would be
// noticed.
constexpr app::CommandEntry kTestCommands[] = {
    {"text_echo", app::CommandKind::Sync, &invoke_text_echo},
    {"mixed_args", app::CommandKind::Sync, &invoke_mixed_args},
    {"list_echo", app::CommandKind::Sync, &invoke_list_echo},
    {"optional_echo", app::CommandKind::Sync, &invoke_optional_echo},
    {"record_echo", app::CommandKind::Sync, &invoke_record_echo},
    {"state_needed", app::CommandKind::Sync, &invoke_state_needed},
    {"window_needed", app::CommandKind::Sync, &invoke_window_needed},
    {"returns_nothing", app::CommandKind::Sync, &invoke_returns_nothing},
    {"async_delay", app::CommandKind::Async, &invoke_async_delay},
    {"throws_inside", app::CommandKind::Sync, &invoke_throws_inside},
    {"checked_lock", app::CommandKind::Sync, &invoke_checked_lock},
    {"abcdefghijklmnopqrstuvwxyz", app::CommandKind::Sync, &invoke_returns_nothing},
};

// Built on the first call and kept until the program ends, so a reference to it stays valid for
// requests that are still running.
const app::CommandTable& test_table() {
  static const app::CommandTable table(kTestCommands);
  return table;
}

// `expected` is the printed answer, not the bare value: a string result carries its JSON quotes,
// and a failure starts with "error: ".
struct Case {
  const char* command;
  const char* payload;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// It makes the parameter readable in test listings and failure messages.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.command << " " << c.payload;
}

class DispatcherCases : public ::testing::TestWithParam<Case> {};

TEST_P(DispatcherCases, AnswersAsTheConventionSays) {
  auto handle = make_handle();
  // Each case gets a new handle and a new Counter, so no count carries over and state_needed can
  // expect 1 wherever it stands in the list.
  handle->manage(std::make_shared<Counter>());
  const Case& c = GetParam();
  EXPECT_EQ(call(*handle, c.command, c.payload, test_table()), c.expected)
      << c.command << " " << c.payload;
}

// Names match exactly. Another case, a space on either side, a missing letter or underscore and an
// empty name are all not found, and the text repeats the name as it was sent, which is why some
// expected texts hold two spaces.
INSTANTIATE_TEST_SUITE_P(
    Names, DispatcherCases,
    ::testing::Values(
        Case{"text_echo", R"({"id":"x"})", R"("x")"},
        Case{"Text_echo", R"({"id":"x"})", "error: Command Text_echo not found"},
        Case{" text_echo", R"({"id":"x"})", "error: Command  text_echo not found"},
        Case{"text_echo ", R"({"id":"x"})", "error: Command text_echo  not found"},
        Case{"text_ech", R"({})", "error: Command text_ech not found"},
        Case{"textecho", R"({})", "error: Command textecho not found"},
        Case{"abcdefghijklmnopqrstuvwxyz", R"({})", "null"},
        Case{"abcdefghijklmnopqrstuvwxyza", R"({})",
             "error: Command abcdefghijklmnopqrstuvwxyza not found"},
        Case{"", R"({})", "error: Command  not found"}));

// Keys are case-sensitive, unknown keys are ignored, and a payload that is not an object counts as
// lacking the key. Numbers are not converted between kinds: 5.0 is refused for an i64 although it
// is whole, and 9223372036854775808, one above the largest i64, is an invalid value rather than an
// invalid type.
INSTANTIATE_TEST_SUITE_P(
    Decoding, DispatcherCases,
    ::testing::Values(
        Case{"text_echo", R"({})",
             "error: invalid args `id` for command `text_echo`: command text_echo missing "
             "required key id"},
        Case{"text_echo", R"({"id":5})",
             "error: invalid args `id` for command `text_echo`: invalid type: integer `5`, "
             "expected a string"},
        Case{"text_echo", R"({"id":null})",
             "error: invalid args `id` for command `text_echo`: invalid type: null, expected a "
             "string"},
        Case{"text_echo", R"({"Id":"x"})",
             "error: invalid args `id` for command `text_echo`: command text_echo missing "
             "required key id"},
        Case{"text_echo", R"(["x"])",
             "error: invalid args `id` for command `text_echo`: command text_echo missing "
             "required key id"},
        Case{"text_echo", R"({"id":"x","state":1,"app":2,"other":[]})", R"("x")"},
        Case{"mixed_args", R"({"id":"a","count":1,"flag":true})",
             R"({"id":"a","limit":null,"count":1,"flag":true})"},
        Case{"mixed_args", R"({"id":"a","limit":-3,"count":0,"flag":false})",
             R"({"id":"a","limit":-3,"count":0,"flag":false})"},
        Case{"mixed_args", R"({"id":"a","limit":2.5,"count":1,"flag":true})",
             "error: invalid args `limit` for command `mixed_args`: invalid type: floating point "
             "`2.5`, expected i64"},
        Case{"mixed_args", R"({"id":"a","limit":5.0,"count":1,"flag":true})",
             "error: invalid args `limit` for command `mixed_args`: invalid type: floating point "
             "`5.0`, expected i64"},
        Case{"mixed_args", R"({"id":"a","count":-1,"flag":true})",
             "error: invalid args `count` for command `mixed_args`: invalid value: integer `-1`, "
             "expected u64"},
        Case{"mixed_args", R"({"id":"a","count":18446744073709551615,"flag":true})",
             R"({"id":"a","limit":null,"count":18446744073709551615,"flag":true})"},
        Case{"mixed_args", R"({"id":"a","limit":9223372036854775808,"count":1,"flag":true})",
             "error: invalid args `limit` for command `mixed_args`: invalid value: integer "
             "`9223372036854775808`, expected i64"},
        Case{"mixed_args", R"({"id":"a","count":1,"flag":"yes"})",
             "error: invalid args `flag` for command `mixed_args`: invalid type: string "
             "\"yes\", expected a boolean"},
        // The first failure wins: the missing id is reported, not the bad count.
        Case{"mixed_args", R"({"count":"x","flag":3})",
             "error: invalid args `id` for command `mixed_args`: command mixed_args missing "
             "required key id"},
        Case{"list_echo", R"({"tags":["a","b"]})", R"(["a","b"])"},
        Case{"list_echo", R"({"tags":[]})", R"([])"},
        Case{"list_echo", R"({"tags":["a",1]})",
             "error: invalid args `tags` for command `list_echo`: invalid type: integer `1`, "
             "expected a string"},
        Case{"list_echo", R"({"tags":"a"})",
             "error: invalid args `tags` for command `list_echo`: invalid type: string \"a\", "
             "expected a sequence"},
        Case{"optional_echo", R"({})", "null"},
        Case{"optional_echo", R"({"newParentId":null})", "null"},
        Case{"optional_echo", R"({"newparentid":"p"})", "null"},
        Case{"optional_echo", R"({"newParentId":"p"})", R"("p")"},
        Case{"optional_echo", R"({"newParentId":false})",
             "error: invalid args `newParentId` for command `optional_echo`: invalid type: "
             "boolean `false`, expected a string"},
        Case{"record_echo", R"({"item":{"a":"x","zz":1}})", R"({"a":"x","b":null})"},
        Case{"record_echo", R"({"item":{"b":2}})",
             "error: invalid args `item` for command `record_echo`: missing field `a`"},
        Case{"record_echo", R"({"item":{"a":"x","b":"2"}})",
             "error: invalid args `item` for command `record_echo`: invalid type: string "
             "\"2\", expected i64"},
        Case{"returns_nothing", R"(null)", "null"},
        Case{"state_needed", R"({"id":"x","state":"ignored"})", "1"},
        Case{"window_needed", R"({"token":"t"})", R"("main:t")"}));

// Both payloads are empty objects, so `id` and `token` are missing too. Getting the state and
// window errors instead proves that those checks come first.
TEST(Dispatcher, UnregisteredStateAndMissingWindowFailBeforeTheKeys) {
  auto handle = make_handle();  // no Counter registered
  EXPECT_EQ(call(*handle, "state_needed", "{}", test_table()),
            "error: state for `state` of command `state_needed` is not registered");

  auto sent = testing::send(*handle, "window_needed", "{}", test_table(), /*from_window=*/false);
  // A missing window does not stop the dispatch. The command is found and the failure arrives as
  // its answer, unlike an unknown name, which leaves `dispatched` false.
  ASSERT_TRUE(sent.dispatched);
  EXPECT_EQ(sent.box->wait(), "error: current webview is not a window");
}

// The request is put together by hand because the harness's send() only carries JSON payloads. The
// lambda keeps its own share of the box, so the box can be read after the request has been moved
// away.
TEST(Dispatcher, BytesPayloadIsRefusedWithItsOwnDetail) {
  auto handle = make_handle();
  auto box = std::make_shared<testing::AnswerBox>();
  Request req;
  req.name = "text_echo";
  req.payload = app::BytesPayload{{1, 2, 3}};
  req.responder = std::make_shared<app::Responder>([box](app::Answer a) { box->set(a); });
  ASSERT_TRUE(app::dispatch_command(*handle, std::move(req), test_table()));
  EXPECT_EQ(box->wait(),
            "error: invalid args `id` for command `text_echo`: command text_echo expected a value "
            "for key id but the IPC call used a bytes payload");
}

// The slow command is sent first, so answers given in the order of sending would fail here. Both
// tasks have to run at the same time for the fast one to overtake.
TEST(Dispatcher, AsyncCommandsAnswerInTheOrderTheirTasksEnd) {
  auto handle = make_handle();
  auto slow = testing::send(*handle, "async_delay", R"({"ms":300})", test_table());
  auto fast = testing::send(*handle, "async_delay", R"({"ms":1})", test_table());
  ASSERT_TRUE(slow.dispatched && fast.dispatched);
  EXPECT_EQ(fast.box->wait(), "1");
  // text() does not block, so this looks at the slow box at the moment the fast answer is in. The
  // gap between 1 and 300 milliseconds is what keeps the slow box empty until then.
  EXPECT_FALSE(slow.box->text().has_value());
  EXPECT_EQ(slow.box->wait(), "300");
  // Argument errors of asynchronous commands come from the task, with the same texts.
  auto bad = testing::send(*handle, "async_delay", R"({"ms":-1})", test_table());
  EXPECT_EQ(bad.box->wait(),
            "error: invalid args `ms` for command `async_delay`: invalid value: integer `-1`, "
            "expected u64");
}

// Uses send() rather than call() for the failing command, because the number of answers can only
// be read from the box.
TEST(Dispatcher, AFailingCommandIsAnsweredOnceAndPoisonsTheLockItHeld) {
  auto handle = make_handle();
  auto counter = std::make_shared<Counter>();
  handle->manage(counter);
  auto sent = testing::send(*handle, "throws_inside", "{}", test_table());
  EXPECT_EQ(sent.box->wait(), "error: task failed");
  // The box counts every set(), so a second answer to the same request would show up as 2 even if
  // its text were the same.
  EXPECT_EQ(sent.box->count(), 1);
  EXPECT_TRUE(counter->value.is_poisoned());
  // A checked lock refuses, an unchecked one carries on with the value as it is.
  EXPECT_EQ(call(*handle, "checked_lock", "{}", test_table()),
            "error: poisoned lock: another task failed inside");
  // The throw came before any change to the counter, so it is still 0 and this call raises it to
  // 1.
  EXPECT_EQ(call(*handle, "state_needed", R"({"id":"x"})", test_table()), "1");
}

// Checks the program's real table, not the one above: each name must be within the length limits
// and consist of lowercase letters and underscores.
TEST(Dispatcher, ProgramTableHoldsOnlyValidNames) {
  for (const auto& e : app::command_table().entries()) {
    EXPECT_GE(e.name.size(), app::kMinCommandName) << e.name;
    EXPECT_LE(e.name.size(), app::kMaxCommandName) << e.name;
    // npos means that no character outside the permitted set was found.
    EXPECT_EQ(e.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos)
        << e.name;
  }
}

}  // namespace
}  // namespace corvane
