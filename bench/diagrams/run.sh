#!/usr/bin/env bash
# Diagram benchmark on the real window.
#
#   bench/diagrams/run.sh [PATH-TO-corvane]
#
# In Corvane's real window, a note of 20 distinct flowcharts and 10 sequence diagrams is opened
# twice: the first open loads the diagram renderer's chunks and draws every diagram, the second
# (after another note) draws them from the cache. The baseline, measured in the same run after a
# reload, is the renderer's chunks loaded and the same sources drawn by calling the renderer
# directly. Goals: first open at most 1.2 times the baseline, second open under 100 ms.
# DIAGRAM_BENCH_RUNS changes the number of rounds.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" diagrams "$here/diagram_bench.mjs" "$@"
