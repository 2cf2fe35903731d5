#!/usr/bin/env bash
# Project finance and calendar tabs in the real window.
#
#   bench/finance/run.sh [PATH-TO-corvane]
#
# Runs calendar_bench.mjs in Corvane's real window: a project's Calendar tab over a month of 500
# local events against the same tab over a month of 5, in the same app run; each times loading
# the month again, from the start of its load to the first frame painted with the grid of that
# load. Prints both medians and their ratio; the goal is a ratio of at most 2.
# CALENDAR_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../lib/window_bench.sh" finance-calendar "$here/calendar_bench.mjs" "$@"
