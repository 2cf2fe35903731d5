#!/usr/bin/env bash
# Sidebar search benchmark on the real window.
#
#   bench/search/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), types a word
# key by key into the sidebar search, first in a workspace of 50 notes of about 150 words (the
# baseline), then in one of 5,000, and measures in the page: from the start of the search's load
# (the end of its 180 ms wait) to the hits painted, for a word in about 1 % and one in about 50 %
# of the notes; and from each keystroke to the field and the settings hits painted. The report
# prints the medians, their ratios to the baseline and the goal of under 50 ms at 5,000 notes.
# SEARCH_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" search "$here/search_bench.mjs" "$@"
