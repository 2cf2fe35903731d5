// Cost of the command road: dispatch_command on a command without parameters,
// and decoding/encoding a 10-key record, each against a bare function call.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/dispatcher.h"
#include "app/invoke.h"
#include "common/json.h"
#include "ratio_reporter.h"
#include "bench_paths.h"

namespace {

using namespace corvane;

// Times three loops: a trivial function kept out of line so that a real call remains, a request
// sent through dispatch_command whose responder stores the answer in a local, and a JSON parse and
// write. Each loop passes its result to DoNotOptimize so that the work cannot be dropped, and main
// pairs the second and third with the first by their registered names.
[[gnu::noinline]] json::Value bare_answer(int x) { return json::Value(x > 0); }

void BM_BareCall(benchmark::State& state) {
  int x = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    auto v = bare_answer(x);
    benchmark::DoNotOptimize(v);
  }
}

void BM_DispatchSharedAvailable(benchmark::State& state) {
  app::AppHandle handle(std::make_unique<corvane::bench::FixedHome>(), 1);
  json::Value answered;
  for (auto _ : state) {
    // dispatch_command takes the request by move, so each iteration builds a new one; that and the
    // responder's allocation are part of the measured time.
    app::Request req;
    req.name = "sandbox_shared_available";
    req.payload = json::Value(json::Object{});
    req.responder =
        std::make_shared<app::Responder>([&](app::Answer a) { answered = std::move(*a); });
    app::dispatch_command(handle, std::move(req));
    benchmark::DoNotOptimize(answered);
  }
}

// props is a string holding escaped JSON, so parsing the record unescapes it as text and does not
// descend into it.
const char* kRecord =
    R"({"id":"3f1c6a52-4b7e-4d8a-9a51-0d2b6c7e8f90","type":"task","title":"Write the report",)"
    R"("content":"# Report\n\nSome text.","props":"{\"status\":\"todo\"}","created_at":1765000000000,)"
    R"("updated_at":1765000000123,"archived_at":null,"trashed_at":null,"parent_id":null})";

void BM_JsonDecodeEncode(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::parse(kRecord);
    auto text = json::write(*v);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_BareCall);
BENCHMARK(BM_DispatchSharedAvailable);
BENCHMARK(BM_JsonDecodeEncode);

}  // namespace

int main(int argc, char** argv) {
  return corvane::bench::run_with_ratios(argc, argv,
                                         {{"BM_DispatchSharedAvailable", "BM_BareCall"},
                                          {"BM_JsonDecodeEncode", "BM_BareCall"}});
}
