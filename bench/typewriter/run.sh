#!/usr/bin/env bash
# Typewriter manuscript benchmark on the real window.
#
#   bench/typewriter/run.sh [PATH-TO-corvane]
#
# A manuscript of 20 chapters and 500 scenes holding 200,000 words: the Manuscript tab is shown,
# from the navigation to the first frame painted with the counted total of 200,000 words. The
# baseline, in the same run, is `query_objects` of the same parts, chapters and scenes through
# the page's bridge. Goal: at most 2 times the baseline. TYPEWRITER_BENCH_RUNS changes the
# number of measured rounds.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" typewriter "$here/typewriter_bench.mjs" "$@"
