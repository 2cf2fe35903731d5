#!/usr/bin/env bash
# The project dashboard in the real window.
#
#   bench/planning/run.sh [PATH-TO-corvane]
#
# Runs dashboard_bench.mjs in Corvane's real window (as bench/views does): a project holding
# 2,000 tasks in folders four levels deep and 30 milestones, shown in its Planning tab. Times a
# quiet reload of the dashboard, from the start of its load to the first frame painted with the
# planning board built from that load, against the same query_objects calls (the descendants
# walk, level by level) alone in the same app run. Prints both medians and their ratio; the goal
# is a ratio of at most 1.5. Then the same for the Timeline tab: a quiet reload to the first frame
# painted with its bars. PLANNING_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../lib/window_bench.sh" planning "$here/dashboard_bench.mjs" "$@"
