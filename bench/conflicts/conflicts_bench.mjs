// Sync conflicts benchmark on the real window (run through bench/conflicts/run.sh).
//
// The screen's comparison code (line form, line difference, result building) is bundled from the
// page's sources and run in the real window, so the figures are the engine's that ships. Two
// pairs, each the original's and the copy's stored content:
//   large  20,000 short lines (the stored form stays under its 2,000,000 characters); every tenth of the first 10,000 lines changed: 1,000 replaced lines, or
//          2,000 edits, the most a comparison allows, scattered over the note;
//   small  50 lines with 5 lines changed the same way (the baseline).
//   over   the large pair with one more replaced line (2,002 edits): no comparison, found only
//          after the search's last round, so only "compare" is timed.
// Measured per pair: "compare" (both line forms and the difference, what opening a pair costs),
// "result" (building the merged text with every hunk chosen "both" and its stored form, what
// applying costs), and the two together. The pairs alternate so that the machine's slow moments
// fall on both; the report gives medians and ratios against the small pair and the goal.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { runLongScript } from '../lib/long_script.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.CONFLICTS_BENCH_RUNS ?? 15);
const WARM_RUNS = 3;
const GOAL_MS = 100;
// The page's clock ticks in whole milliseconds: a sample of the small pair times `repeat` passes
// and is divided by it.
const LARGE = { lines: 20_000, every: 10, changed: 1_000, repeat: 1 };
const SMALL = { lines: 50, every: 10, changed: 5, repeat: 500 };
// One replaced line past the bound: the search runs all 2,000 rounds and gives up.
const OVER = { lines: 20_000, every: 10, changed: 1_001, repeat: 1 };

// The comparison code as one script that sets `window.__conflictsBench`.
async function pageCode() {
  const { rolldown } = await import(path.join(here, '../../ui/node_modules/rolldown/dist/index.mjs'));
  const bundle = await rolldown({ input: path.join(here, 'page_entry.ts'), logLevel: 'silent' });
  const { output } = await bundle.generate({ format: 'iife', name: '__conflictsBench' });
  await bundle.close();
  return `${output[0].code}\nwindow.__conflictsBench = __conflictsBench;`;
}

// Runs in the page: builds both pairs, checks the large one's shape, then times `runs` rounds.
const MEASURE = `
const [pairs, runs, warm, done] = arguments;
const b = window.__conflictsBench;
const lines = (count, tag) => Array.from({ length: count }, (_, i) => 'Line ' + i + ' of notes' + tag);
const stored = (list) => b.toLineDocument(list.join('\\n'));
const made = pairs.map(({ lines: count, every, changed, repeat }) => {
  const original = lines(count, '');
  const copy = original.map((line, i) => (i % every === 0 && i / every < changed ? line + ' (edited)' : line));
  return { original: stored(original), copy: stored(copy), repeat };
});
const compare = (pair) => {
  const current = b.lineForm(pair.original);
  const saved = b.lineForm(pair.copy);
  return b.lineDifference(current, saved);
};
const shape = made.map((pair) => {
  const c = compare(pair);
  return c === null ? null : c.hunks.length;
});
const times = made.map(() => ({ compare: [], result: [] }));
for (let round = 0; round < runs + warm; round++) {
  made.forEach((pair, k) => {
    let c = null;
    const t0 = performance.now();
    for (let r = 0; r < pair.repeat; r++) {
      c = compare(pair);
    }
    const t1 = performance.now();
    let content = c === null ? 'none' : '';
    for (let r = 0; c !== null && r < pair.repeat; r++) {
      content = b.toLineDocument(b.buildResult(c.current, c.hunks, c.hunks.map(() => 'both')));
    }
    const t2 = performance.now();
    if (content.length === 0) throw new Error('empty result');
    if (round >= warm) {
      times[k].compare.push((t1 - t0) / pair.repeat);
      times[k].result.push((t2 - t1) / pair.repeat);
    }
  });
}
done({ shape, times });`;

async function main() {
  const code = await pageCode();
  const app = await startApp('conflicts-bench');
  try {
    await app.driver.executeScript(code);
    const { shape, times } = await runLongScript(app, MEASURE, [LARGE, SMALL, OVER], RUNS, WARM_RUNS);
    if (shape[0] !== LARGE.changed || shape[1] !== SMALL.changed || shape[2] !== null) {
      throw new Error(`unexpected comparisons: ${JSON.stringify(shape)} hunks`);
    }
    const [large, small, over] = times.map((t) => ({
      compare: median(t.compare),
      result: median(t.result),
      total: median(t.compare.map((ms, i) => ms + t.result[i])),
    }));
    console.log(`large: ${LARGE.lines} lines, ${LARGE.changed * 2} edits in ${LARGE.changed} hunks; small: ${SMALL.lines} lines, ${SMALL.changed} hunks (${SMALL.repeat} passes a sample); ${RUNS} runs each`);
    for (const key of ['compare', 'result', 'total']) {
      console.log(ratioLine(`${key} (median)`, 18, { name: 'large', ms: large[key] }, { name: 'small', ms: small[key] }));
    }
    console.log(ratioLine('past the bound', 18, { name: 'large', ms: over.compare }, { name: 'small', ms: small.compare }));
    console.log(`compare and result at the bounds: ${large.total.toFixed(2)} ms — ${large.total < GOAL_MS ? 'within' : 'over'} the goal of under ${GOAL_MS} ms`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

await main();
