#!/usr/bin/env bash
# Editor benchmark on the real window.
#
#   bench/editor/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), opens a
# 5,000-line note and a 50-line note of the same mix of markdown and measures in the page the
# time to the content's first paint and the cost of one keystroke in the middle of the note, from
# the keydown's timestamp to the end of its handling and to the end of the next frame. The 50-line
# note is the baseline: the report prints both in ms and their ratio. The goal is a keystroke under
# 16 ms at 5,000 lines. It also pastes 1 MB of markdown and a 1 MB HTML page into a 50-line note
# (paste event to next frame) against a full rebuild of the same final text: goals 1.5× and 2×.
# The keystroke is measured again in the 5,000-line note with 20 diagrams and with eight live query
# blocks over 200 tasks (which must not draw again while typing): goal 16 ms for both.
# It is measured once more in a 5,000-line typewriter scene, whose prose profile draws page
# rules and offers focus mode (with and without it): goal 16 ms as well.
# EDITOR_BENCH_OPENS, EDITOR_BENCH_KEYS and EDITOR_BENCH_PASTES change the number of samples;
# EDITOR_BENCH_PICKS the number of picks, and EDITOR_BENCH_SHOW_PICKS=1 prints every pick.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" editor "$here/editor_bench.mjs" "$@"
