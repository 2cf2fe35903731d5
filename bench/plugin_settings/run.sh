#!/usr/bin/env bash
# Opening Settings → Plugins with installed plugins, on the real window.
#
#   bench/plugin_settings/run.sh [PATH-TO-corvane]
#
# In Corvane's real window (driven by WebKitWebDriver, as the end-to-end tests are), measures the
# time from the click on the "Plugins" settings section until its list shows every row, laid out: first with only the built-ins (the baseline), then with 50 installed, trusted and active
# plugins besides them. The report prints both medians in ms and their ratio; the goal is a ratio
# of at most 1.3. PLUGIN_SETTINGS_BENCH_RUNS changes the number of samples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../lib/window_bench.sh" plugin-settings "$here/plugin_settings_bench.mjs" "$@"
