#!/usr/bin/env bash
# Runs a vitest bench and prints one measured median against a baseline median of the same run.
#
#   bench/lib/vitest_ratio.sh CONFIG LABEL BASELINE MEASURED MEASURED-TEXT GOAL
#
# CONFIG is the bench's vitest config; BASELINE and MEASURED are the starts of the two benchmark
# names. Prints "LABEL: baseline X ms, MEASURED-TEXT Y ms, ratio R (goal <= GOAL)".
set -euo pipefail
config="$1"
ui="$(cd "$(dirname "$0")/../../ui" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$ui" && npx vitest bench --run --config "$config" --outputJson "$out/result.json" >/dev/null)
node - "$out/result.json" "${@:2}" <<'NODE'
const fs = require('node:fs');
const [file, label, baselineName, measuredName, measuredText, goal] = process.argv.slice(2);
const result = JSON.parse(fs.readFileSync(file, 'utf8'));
const benches = result.files.flatMap((entry) => entry.groups.flatMap((group) => group.benchmarks));
const median = (name) => {
  const bench = benches.find((candidate) => candidate.name.startsWith(name));
  if (bench === undefined) {
    throw new Error(`no benchmark named "${name}…" in the run`);
  }
  return bench.median;
};
const baseline = median(baselineName);
const measured = median(measuredName);
const ratio = measured / baseline;
console.log(`${label}: baseline ${baseline.toFixed(2)} ms, ${measuredText} ${measured.toFixed(2)} ms, ratio ${ratio.toFixed(2)} (goal <= ${goal})`);
NODE
