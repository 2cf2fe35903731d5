#!/usr/bin/env bash
# Editor benchmark on the real window.
#
#   bench/editor/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), opens a
# 5,000-line note and a 50-line note of the same mix of markdown and measures in the page the
# time to the content's first paint and the cost of one keystroke in the middle of the note, from
# the keydown's timestamp to the end of its handling and to the end of the next frame. The 50-line
# note is the baseline: the report prints both in ms and their ratio. The goal is a keystroke under
# 16 ms at 5,000 lines. EDITOR_BENCH_OPENS and EDITOR_BENCH_KEYS change the number of samples.
#
# The run gets its own X server (xvfb-run) and session bus (dbus-run-session), and the app its
# own temporary data folders.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

corvane="${1:-$root/build/release/corvane}"
if [ ! -x "$corvane" ]; then
  echo "editor bench: no executable at $corvane (build it first: cmake --build build/release)" >&2
  exit 1
fi
corvane="$(cd "$(dirname "$corvane")" && pwd)/$(basename "$corvane")"
if [ ! -d "$root/tests/e2e/node_modules/selenium-webdriver" ]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund)
fi

out="$root/build/bench-editor"
mkdir -p "$out"
CORVANE_BIN="$corvane" CORVANE_E2E_ARTIFACTS="$out" \
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node "$here/editor_bench.mjs"
