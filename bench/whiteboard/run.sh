#!/usr/bin/env bash
# Whiteboard benchmark on the real window.
#
#   bench/whiteboard/run.sh [PATH-TO-corvane]
#
# On a board of 1,000 nodes and 1,000 arrows, a card is dragged: each measured pointer move runs
# from the event to the moved card laid out in its new place (the handling and the next frame's
# style and layout work). The baseline, in the same run, is the same drag on a 10-node board.
# Goals: under 16 ms a move, and at most 2 times the baseline. WHITEBOARD_BENCH_MOVES changes the
# number of measured moves per round, WHITEBOARD_BENCH_RUNS the number of rounds.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" whiteboard "$here/whiteboard_bench.mjs" "$@"
