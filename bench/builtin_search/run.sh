#!/usr/bin/env bash
# Search surface benchmark on the real window.
#
#   bench/builtin_search/run.sh [PATH-TO-corvane]
#
# In Corvane's real window, opens the Search surface of the built-in "Search and backlinks" and
# searches for a word every note holds, first in a workspace of 50 notes (the baseline), then in
# one of 5,000, and measures in the page: from the answer in hand to the list painted, and from
# the click on "Search" to the list painted. The report prints medians, their ratios to the
# baseline and the goal of at most 2× for the listing. BUILTIN_SEARCH_BENCH_RUNS changes the
# number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" builtin_search "$here/builtin_search_bench.mjs" "$@"
