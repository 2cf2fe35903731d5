#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup

jobs=$(nproc)

# Back-end tests run in a sanitizer build.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# The release build must compile too (benchmarks included).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF
cmake --build build/release -j "$jobs"

if [ -f ui/package.json ]; then
  (cd ui && npm ci --no-audit --no-fund && npx vitest run)
fi
# End to end: the real window of the release build (its page is built and embedded by the
# build above) under a virtual display, driven by WebKitWebDriver. Every app the suite starts
# gets a session bus of its own; screenshots and logs land in build/e2e-artifacts.
rm -rf build/e2e-artifacts
(cd tests/e2e && npm ci --no-audit --no-fund &&
  CORVANE_BIN="$PWD/../../build/release/corvane" \
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node --test --test-concurrency=2 --test-timeout=120000)
# Benchmarks of the real window (start-up against a bare WebKitGTK window, the editor on a
# 5,000-line note against a 50-line one and a 1 MB paste against a full rebuild, the sidebar tree of 5,000 objects against one of 50, a
# conflict comparison of 20,000 lines against one of 50, start-up to "app.ready" with 20 installed
# plugins against none, search in 5,000 notes against 50, the trash's "Show all" at 5,000 against 50,
# start-up to "app.ready" with the default six built-ins against none, the built-in Search surface
# listing 5,000 results against 50, Settings → Plugins with 50 installed plugins against none,
# "Use" on a theme pack with a 512 KiB sheet and 24 images against the same text as a plain style element,
# a five-condition view filter over 100,000 records against the same filter as one hand-written predicate,
# the views table of 5,000 records against one of 50 (query answered to painted, header click to sorted),
# a note of 30 diagrams opened cold and from the cache against the renderer called directly,
# the automation date pass over 5,000 children with three date rules, none due, against the same
# query_objects calls alone, the project dashboard over 2,000 tasks four levels deep, load to the
# painted planning board and to the painted timeline bars against the same query_objects calls alone,
# one pointer move of a dragged card on a whiteboard of 1,000 nodes and 1,000 arrows against a 10-node board,
# a query block over 1,000 tasks run after a workspace change against its query_objects call alone,
# the typewriter's Manuscript tab of 500 scenes and 200,000 words to its counted total against
# query_objects of the same objects through the bridge,
# a space's Overview of 5,000 items in 200 folders drawn against the same descendant reads alone,
# a project's Calendar tab over a month of 500 local events against one of 5,
# a project's Finance tab over 5,000 entries, load to the painted metrics against the same
# query_objects calls alone)
# print figures and ratios; they are not tests, so they run only when asked:
# CORVANE_RUN_BENCH=1 ./test.sh.
if [ "${CORVANE_RUN_BENCH:-0}" = 1 ]; then
  bench/startup/run.sh build/release/corvane
  bench/editor/run.sh build/release/corvane
  bench/sidebar/run.sh build/release/corvane
  bench/conflicts/run.sh build/release/corvane
  bench/plugins/run.sh build/release/corvane
  bench/search/run.sh build/release/corvane
  bench/recovery/run.sh build/release/corvane
  bench/builtins/run.sh build/release/corvane
  bench/builtin_search/run.sh build/release/corvane
  bench/plugin_settings/run.sh build/release/corvane
  bench/themes/run.sh build/release/corvane
  bench/views/run.sh build/release/corvane
  bench/diagrams/run.sh build/release/corvane
  bench/automations/run.sh
  bench/whiteboard/run.sh build/release/corvane
  bench/planning/run.sh build/release/corvane
  bench/typewriter/run.sh build/release/corvane
  bench/overview/run.sh build/release/corvane
  bench/finance/run.sh build/release/corvane
fi
echo "test.sh: all tests passed"
