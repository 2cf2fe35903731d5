// Start-up with the default built-ins against none (run through bench/builtins/run.sh).
//
// Each sample reloads the page and reads the "app.ready" performance mark: its start time is the
// time since the navigation started. The baseline stores an empty built-in selection; then the
// stored selection is removed, so the default six are applied (and stored) at every start.
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { medianReady } from '../lib/app_ready.mjs';
import { ratioLine } from '../lib/figures.mjs';

const RUNS = Number(process.env.BUILTIN_BENCH_RUNS ?? 9);
const GOAL_RATIO = 1.2;
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const DEFAULT_COUNT = 6;

async function storedSelection(app) {
  return app.driver.executeScript(`return JSON.parse(localStorage.getItem(arguments[0]) ?? 'null')`, SELECTION_KEY);
}

const app = await startApp('builtins-bench');
try {
  await app.driver.executeScript(`localStorage.setItem(arguments[0], '[]')`, SELECTION_KEY);
  const none = await medianReady(app, RUNS);
  const empty = await storedSelection(app);
  if (!Array.isArray(empty) || empty.length !== 0) {
    throw new Error(`the baseline ran with the selection ${JSON.stringify(empty)}`);
  }
  await app.driver.executeScript(`localStorage.removeItem(arguments[0])`, SELECTION_KEY);
  const six = await medianReady(app, RUNS);
  const applied = await storedSelection(app);
  if (!Array.isArray(applied) || applied.length !== DEFAULT_COUNT) {
    throw new Error(`the default start stored ${JSON.stringify(applied)}`);
  }
  const ratio = none > 0 ? six / none : Infinity;
  console.log(`navigation start to app.ready, median of ${RUNS}`);
  console.log(ratioLine('app.ready', 10, { name: 'default six built-ins', ms: six }, { name: 'none', ms: none }));
  console.log(`goal: ratio at most ${GOAL_RATIO} — ${ratio <= GOAL_RATIO ? 'met' : 'missed'}`);
} finally {
  await app.stop();
  app.home.remove();
}
