#!/usr/bin/env bash
# Runs one WebDriver-driven benchmark script against Corvane's real window.
#
#   bench/lib/window_bench.sh NAME SCRIPT.mjs [PATH-TO-corvane]
#
# The run gets its own X server (xvfb-run) and session bus (dbus-run-session), and the app its
# own temporary data folders; screenshots and logs go to build/bench-NAME.
set -euo pipefail
name="$1"
script="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"

corvane="${3:-$root/build/release/corvane}"
if [ ! -x "$corvane" ]; then
  echo "$name bench: no executable at $corvane (build it first: cmake --build build/release)" >&2
  exit 1
fi
corvane="$(cd "$(dirname "$corvane")" && pwd)/$(basename "$corvane")"
if [ ! -d "$root/tests/e2e/node_modules/selenium-webdriver" ]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund)
fi

out="$root/build/bench-$name"
mkdir -p "$out"
CORVANE_BIN="$corvane" CORVANE_E2E_ARTIFACTS="$out" \
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node "$script"
