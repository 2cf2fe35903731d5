#!/usr/bin/env bash
# "Use" on a theme pack, on the real window.
#
#   bench/themes/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), measures the
# time from the click on a theme pack's "Use" on the Themes screen until the theme is painted: the
# pack has a 512 KiB style sheet and 24 images, so the click sanitises the sheet, reads and inlines
# every image and applies the result. The baseline applies the same finished text as a plain style
# element and waits for the same painted frame. The report prints both medians in ms and their
# ratio; the goal is a ratio of at most 1.5. THEME_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" themes "$here/theme_use_bench.mjs" "$@"
