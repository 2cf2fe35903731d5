#!/usr/bin/env bash
# Runs one WebDriver-driven benchmark script against Corvane's real window.
#
#   bench/lib/window_bench.sh NAME SCRIPT.mjs [PATH-TO-corvane]
#
# The run gets its own X server (xvfb-run) and session bus (dbus-run-session), and the app its
# own temporary data folders; screenshots and logs go to build/bench-NAME. Mesa's shader cache
# is kept in build/bench-shader-cache across runs (below), and a window manager runs on the
# display, as on a desktop.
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
# Where the window composites with GL (a GPU's render node, or WEBKIT_FORCE_COMPOSITING_MODE set;
# under Xvfb the program paints without GL), Mesa compiles a shader the first time it is used and
# keeps it in a cache on disk. A user's cache outlasts each run of the program; the app run here
# gets a fresh cache folder (XDG_CACHE_HOME) each time, so a stall of 100-500 ms for a compile
# would land in some timed action of every run. One cache kept beside the figures lasts from run
# to run, as a user's does; only the first run on a machine fills it.
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-$root/build/bench-shader-cache}"
mkdir -p "$MESA_SHADER_CACHE_DIR"
# A desktop has a window manager; the display here gets one too (with_window_manager.sh says why).
CORVANE_BIN="$corvane" CORVANE_E2E_ARTIFACTS="$out" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  "$root/bench/lib/with_window_manager.sh" "$out/window-manager.log" dbus-run-session -- node "$script"
