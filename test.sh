#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
# Each phase prints its own time, so a slow one shows in every log.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
started=$SECONDS

phase() {
  local name="$1"
  shift
  local from=$SECONDS
  echo "test.sh: $name ..."
  "$@"
  echo "test.sh: $name took $((SECONDS - from)) s"
}

backend_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"
}

ui_tests() {
  (cd ui && npm ci --no-audit --no-fund && npx vitest run --maxWorkers="$jobs")
}

# End to end: the real window of the release build (its page is built and embedded by the
# build above) under a virtual display, driven by WebKitWebDriver. Every app the suite starts
# gets a session bus of its own; screenshots and logs land in build/e2e-artifacts.
# -noreset: an X server resets when its last client leaves and drops a client whose connection
# it took meanwhile, so a program started just as another ended could not open the display.
e2e_tests() {
  rm -rf build/e2e-artifacts
  (cd tests/e2e && npm ci --no-audit --no-fund &&
    CORVANE_BIN="$PWD/../../build/release/corvane" \
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- node --test --test-concurrency=2 --test-timeout=600000)
}

# The benchmarks compile in the sanitizer tree (they are not run there); the release tree holds
# them only when they are to be run.
run_bench="${CORVANE_RUN_BENCH:-0}"
release_bench=OFF
if [ "$run_bench" = 1 ]; then release_bench=ON; fi

phase set-up scripts/setup
# Line tables are enough for the sanitizers' stack traces and cost far less to compile and link
# than full debug information.
phase "sanitizer build" bash -c "cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=ON >/dev/null && cmake --build build/asan -j $jobs"
# The release tree builds while ctest runs, at the lowest priority: the suites spend much of
# their time waiting on children, files and sockets, and a compiler at nice 19 takes only the
# time they leave. Its output goes to build/release-build.log, shown if it fails.
release_build() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF \
    -DCORVANE_BENCH="$release_bench" >/dev/null && cmake --build build/release -j "$jobs"
}
mkdir -p build
rm -f build/release-build.status build/release-build.end
# The build runs in a process group of its own (job control is on while it starts), so that
# leaving early stops that group and nothing else: not another checkout's build, not another
# run's. Ninja ends the compilers it started (each in a group of its own) when it is stopped.
release_pid=
stop_release_build() {
  if [ -n "$release_pid" ] && [ ! -f build/release-build.status ]; then
    kill -TERM -- "-$release_pid" 2>/dev/null || true
    local tries=0
    while kill -0 -- "-$release_pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
  fi
}
trap stop_release_build EXIT
release_from=$SECONDS
echo "test.sh: release build ... (beside ctest, at nice 19)"
export -f release_build
export jobs release_bench
set -m
(
  status=0
  nice -n 19 bash -c release_build >build/release-build.log 2>&1 || status=$?
  echo "$status" >build/release-build.status
  echo "$SECONDS" >build/release-build.end
) &
release_pid=$!
set +m
phase ctest backend_tests
wait "$release_pid"
if [ "$(cat build/release-build.status)" != 0 ]; then
  cat build/release-build.log
  echo "test.sh: release build failed"
  exit 1
fi
echo "test.sh: release build took $(($(cat build/release-build.end) - release_from)) s (beside ctest)"
phase vitest ui_tests
phase e2e e2e_tests

# The benchmarks (README's Benchmarks section lists them with their goals) print figures and
# ratios; they are not tests, so they run only when asked: CORVANE_RUN_BENCH=1 ./test.sh.
if [ "$run_bench" = 1 ]; then
  for bench in startup editor sidebar conflicts plugins search recovery builtins builtin_search \
    plugin_settings themes views diagrams whiteboard planning typewriter overview finance; do
    phase "bench/$bench" "bench/$bench/run.sh" build/release/corvane
  done
  phase bench/automations bench/automations/run.sh build/release/corvane
fi
echo "test.sh: all tests passed in $((SECONDS - started)) s"
