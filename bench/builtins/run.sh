#!/usr/bin/env bash
# Start-up with the default built-in plugins, on the real window.
#
#   bench/builtins/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), measures the
# time from the page's navigation start to "app.ready" (set once the built-in selection is applied
# and the installed plugins are loaded): first with an empty stored selection (the baseline), then
# with the default six built-ins. The report prints both medians in ms and their ratio; the goal is
# a ratio of at most 1.2. BUILTIN_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" builtins "$here/builtins_bench.mjs" "$@"
