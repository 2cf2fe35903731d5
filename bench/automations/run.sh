#!/usr/bin/env bash
# The automation engine's date pass.
#
#   bench/automations/run.sh
#
# Runs date_pass.bench.ts with vitest bench: the scheduled pass over a workspace whose one
# project holds 5,000 children and three date rules of which none is due, against the same
# query_objects calls (the workspace, the project, its children) alone in the same run. Both
# sides decode the objects from JSON text as the page does with the back end's answers. Prints
# both medians in ms and their ratio; the goal is a ratio of at most 1.5.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="$here/../../ui"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$ui" && npx vitest bench --run --config "$here/vitest.config.mjs" --outputJson "$out/result.json" >/dev/null)
node - "$out/result.json" <<'NODE'
const fs = require('node:fs');
const result = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const benches = result.files.flatMap((file) => file.groups.flatMap((group) => group.benchmarks));
const median = (name) => benches.find((bench) => bench.name.startsWith(name)).median;
const baseline = median('query_objects calls alone');
const pass = median('engine date pass');
const ratio = pass / baseline;
console.log(`automations date pass: baseline ${baseline.toFixed(2)} ms, date pass ${pass.toFixed(2)} ms, ratio ${ratio.toFixed(2)} (goal <= 1.5)`);
NODE
