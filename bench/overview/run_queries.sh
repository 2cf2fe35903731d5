#!/usr/bin/env bash
# Query block benchmark on the real window.
#
#   bench/overview/run_queries.sh [PATH-TO-corvane]
#
# A note's query block over 1,000 tasks runs again after a workspace change; the time from its
# run leaving the queue to its table drawn is set against the same `query_objects` call alone, in
# the same app run. Prints both (means without the slowest tenth) and their ratio; the goal is a
# ratio of at most 1.5.
# QUERY_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" overview-queries "$here/query_block.mjs" "$@"
