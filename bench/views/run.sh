#!/usr/bin/env bash
# The view filter over 100,000 records, and the table layout of 5,000 records in the real window.
#
#   bench/views/run.sh [PATH-TO-corvane]
#
# Runs filter.bench.ts with vitest bench: a five-condition filter (type; status is not; an "or"
# of priority and tags; due less than; estimate greater than) compiled by the filter language
# and run over 100,000 generated records whose props were parsed once, against the same filter
# hand-written as one plain predicate over the same records in the same run. Prints both medians
# in ms and their ratio; the goal is a ratio of at most 2.
#
# Then runs table_bench.mjs in Corvane's real window (as bench/sidebar does): a folder of 5,000
# tasks shown through a table view against one of 50 in the same app run, timing the
# `query_objects` answer to the first painted frame and a header click to the sorted rows
# painted. Prints both medians and their ratios; the goal is a ratio of at most 3 for each.
# VIEWS_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../lib/vitest_ratio.sh" "$here/vitest.config.mjs" 'views filter' 'hand-written predicate' 'compiled view filter' 'view filter' 2
"$here/../lib/window_bench.sh" views "$here/table_bench.mjs" "$@"
