#!/usr/bin/env bash
# The workspace dashboard (a space's Overview tab) in the real window.
#
#   bench/overview/run.sh [PATH-TO-corvane]
#
# Runs dashboard_bench.mjs in Corvane's real window (as bench/views does): a space of 5,000
# items in 200 folders shown through its Overview tab, timing a drawing from its start to the
# first painted frame, against the same descendant reads (`query_objects` for the space and
# each folder) run alone in the same app run. Prints both medians and their ratio; the goal is
# a ratio of at most 1.5. OVERVIEW_BENCH_RUNS changes the number of samples.
#
# Then runs query_block.mjs: a note's query block over 1,000 tasks runs again after a workspace
# change; the time from its run leaving the queue to its table drawn is set against the same
# `query_objects` call alone, in the same app run. Prints both (means without the slowest tenth) and
# their ratio; the goal is a ratio of at most 1.5. QUERY_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../lib/window_bench.sh" overview "$here/dashboard_bench.mjs" "$@"
"$here/../lib/window_bench.sh" overview-queries "$here/query_block.mjs" "$@"
