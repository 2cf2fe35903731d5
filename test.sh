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
  (cd ui && npm ci --no-audit --no-fund && npx vitest run)
}

# End to end: the real window of the release build (its page is built and embedded by the
# build above) under a virtual display, driven by WebKitWebDriver. Every app the suite starts
# gets a session bus of its own; screenshots and logs land in build/e2e-artifacts.
e2e_tests() {
  rm -rf build/e2e-artifacts
  (cd tests/e2e && npm ci --no-audit --no-fund &&
    CORVANE_BIN="$PWD/../../build/release/corvane" \
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node --test --test-concurrency=2 --test-timeout=600000)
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
phase ctest backend_tests
phase "release build" bash -c "cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=$release_bench >/dev/null && cmake --build build/release -j $jobs"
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
