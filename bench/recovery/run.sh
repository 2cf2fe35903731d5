#!/usr/bin/env bash
# Recovery screen benchmark on the real window.
#
#   bench/recovery/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), measures in
# the page the time from the click on the trash's "Show all" to its list painted: first with 50
# trashed notes (the baseline), then, in the same app, with 5,000. The report prints both medians
# in ms and their ratio; the goal is at most 2×. RECOVERY_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" recovery "$here/recovery_bench.mjs" "$@"
