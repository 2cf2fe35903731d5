#!/usr/bin/env bash
# Sidebar tree benchmark on the real window.
#
#   bench/sidebar/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), measures in
# the page the time from the listing of the workspace's objects to the sidebar tree painted, and
# from the click on a folder's toggle to its children painted: first in a workspace of 50 objects
# (the baseline: 2 folders, expanding one of 10), then in one of 5,000 objects in 200 folders
# (expanding one of 500). The report prints both medians in ms and their ratio; the goal is under
# 150 ms at 5,000 objects. SIDEBAR_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" sidebar "$here/sidebar_bench.mjs" "$@"
