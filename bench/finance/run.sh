#!/usr/bin/env bash
# The project Finance and Calendar tabs in the real window.
#
#   bench/finance/run.sh [PATH-TO-corvane]
#
# Runs finance_bench.mjs in Corvane's real window (as bench/planning does): a project holding
# 5,000 finance records (4,000 financial entries, 1,000 time entries), shown in its Finance tab.
# Times a quiet reload of the dashboard, from the start of its load to the first frame painted with
# the metrics of that load, against the same query_objects calls (the descendants read and the
# summary's two entry queries) alone in the same app run. Prints both medians and their ratio; the
# goal is a ratio of at most 1.5. FINANCE_BENCH_RUNS changes the number of samples.
#
# Then runs calendar_bench.mjs: a project's Calendar tab over a month of 500 local events against
# the same tab over a month of 5, in the same app run; each times loading the month again, from the
# start of its load to the first frame painted with the grid of that load. Prints both medians and
# their ratio; the goal is a ratio of at most 2. CALENDAR_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../lib/window_bench.sh" finance "$here/finance_bench.mjs" "$@"
"$here/../lib/window_bench.sh" finance-calendar "$here/calendar_bench.mjs" "$@"
