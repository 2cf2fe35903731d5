#!/usr/bin/env bash
# The automation engine's date pass.
#
#   bench/automations/run.sh [PATH-TO-corvane]
#
# First, date_pass.bench.ts with vitest bench: the scheduled pass over a workspace whose one
# project holds 5,000 children and three date rules of which none is due, against the same
# query_objects calls (the workspace, the project, its children) alone in the same run. Both
# sides decode the objects from JSON text as the page does with the back end's answers. Prints
# both medians in ms and their ratio; the goal is a ratio of at most 1.5.
#
# Then, in the real window (date_pass_window.mjs), the pass over 250 due tasks that each get a
# follow-up, against the same get_object/create_object calls issued directly through the
# bridge, on a settled page and right after a reload as the pass is. Goals: under 2 s, and at
# most 1.5 times the direct calls.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../lib/vitest_ratio.sh" "$here/vitest.config.mjs" 'automations date pass' 'query_objects calls alone' 'engine date pass' 'date pass' 1.5
"$here/../lib/window_bench.sh" automations "$here/date_pass_window.mjs" "$@"
