#!/usr/bin/env bash
# Editor benchmark on the real window.
#
#   bench/editor/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), opens a
# 5,000-line note and a 50-line note of the same mix of markdown and measures in the page the
# time to the content's first paint (goal: within 2× the 50-line note and under 300 ms), the work
# of the frames that build the rest and the longest wait for a frame meanwhile, and the cost of
# one keystroke in the middle of the note, from the keydown's timestamp to the end of its handling
# and to the end of the next frame. The 50-line note is the baseline: the report prints both in ms
# and their ratio. The goals at 5,000 lines are a keystroke under 8 ms of work, its next frame
# under 20 ms and within 1.3× the 50-line note's.
# It also pastes 1 MB of markdown and a 1 MB HTML page into a 50-line note (paste event to next
# frame) against a full rebuild of the same final text: goals 1.5× and 2×, and 1.5 s and 2.5 s.
# The keystroke is measured again in the 5,000-line note with 20 diagrams and with eight live query
# blocks over 200 tasks (which must not draw again while typing): goal 16 ms for both.
# It is measured once more in a 5,000-line typewriter scene, whose prose profile draws page
# rules and offers focus mode (with and without it): goal 16 ms as well, and in focus mode within
# 1.2× the small note. Picks from the slash menu at 5,000 lines: under 50 ms and within 1.2× the
# 50-line note; keys with a menu open: within 1.2× the same keys with it closed.
# EDITOR_BENCH_OPENS, EDITOR_BENCH_KEYS and EDITOR_BENCH_PASTES change the number of samples;
# EDITOR_BENCH_PICKS the number of picks, and EDITOR_BENCH_SHOW_PICKS=1 prints every pick.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" editor "$here/editor_bench.mjs" "$@"
