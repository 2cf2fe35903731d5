#!/usr/bin/env bash
# Start-up with installed plugins, on the real window.
#
#   bench/plugins/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), measures the
# time from the page's navigation start to "app.ready" (the shell's performance mark, set once the
# installed plugins are loaded): first with no plugin installed (the baseline), then with 20
# installed, trusted and active plugins, each with a style sheet and a module that registers a
# command. The report prints both medians in ms and their ratio; the goal is a ratio of at most
# 1.3. PLUGIN_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" plugins "$here/plugins_bench.mjs" "$@"
