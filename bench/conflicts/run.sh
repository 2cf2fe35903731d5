#!/usr/bin/env bash
# Sync conflicts benchmark on the real window.
#
#   bench/conflicts/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (WebKitGTK's JavaScript engine, on the page's thread, where the screen
# computes a comparison when a pair opens) times the comparison of two versions of a note at the
# bounds (20,000 lines, 2,000 scattered edits) and the building of the merged result, against a
# 50-line pair measured in the same run. The report prints medians in ms and their ratios; the goal
# is under 100 ms at the bounds. CONFLICTS_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" conflicts "$here/conflicts_bench.mjs" "$@"
