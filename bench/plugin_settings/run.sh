#!/usr/bin/env bash
# Opening Settings → Plugins with installed plugins, on the real window.
#
#   bench/plugin_settings/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), measures the
# time from the click on the "Plugins" settings section until the list's first screen of rows is
# laid out (the goal's measure), and until every row is (which waits for the frame that draws the
# rest): first with only the built-ins (the baseline), then with 50 installed, trusted and active
# plugins besides them. The report prints both means (slowest tenth dropped) in ms and their ratio;
# the goal is a ratio of at most 1.3. PLUGIN_SETTINGS_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" plugin-settings "$here/plugin_settings_bench.mjs" "$@"
