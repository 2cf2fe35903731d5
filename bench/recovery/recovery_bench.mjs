// Recovery screen benchmark on the real window (run through bench/recovery/run.sh).
//
// Measures in the page the time from the click on the trash's "Show all" to the first frame
// painted with its rows ("painted" is the end of the second animation frame after a row is in the
// DOM): first with 50 trashed notes, the baseline, then after the same app's trash has grown to
// 5,000. Between samples the list is closed again (not timed). The report gives the medians, their
// ratio and the goal of at most 2×.
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { runLongScript } from '../lib/long_script.mjs';
import { SEED_BATCH } from '../lib/seed.mjs';

const RUNS = Number(process.env.RECOVERY_BENCH_RUNS ?? 9);
const GOAL_RATIO = 2;
const SMALL = 50;
const LARGE = 5_000;
// Makes `count` notes and trashes them, in page scripts of SEED_BATCH side-by-side calls.
async function seedTrash(app, from, count) {
  for (let start = 0; start < count; start += SEED_BATCH) {
    const titles = Array.from({ length: Math.min(SEED_BATCH, count - start) }, (_, i) => `Trashed note ${from + start + i + 1}`);
    const answer = await runLongScript(
      app,
      `const [global, titles, done] = arguments;
       const bridge = window[global];
       Promise.all(titles.map((title) =>
         bridge.invoke('create_object', { type: 'note', title, props: '{}' }).then((o) => bridge.invoke('trash_object', { id: o.id }))))
         .then(() => done({ ok: true }), (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
      testGlobal,
      titles,
    );
    if (!answer.ok) {
      throw new Error(`seeding failed: ${answer.error}`);
    }
  }
}

// Opens the recovery section afresh (the trash is read on entry) and waits for its summary.
async function openRecovery(app, count) {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 20_000);
  await app.driver.executeScript(`window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { settingsSection: 'recovery' } }))`);
  await app.driver.wait(
    async () => app.driver.executeScript(`return document.querySelector('.core-trash-all summary')?.textContent ?? ''`).then((text) => text.includes(String(count))),
    30_000,
    `the trash of ${count} did not show`,
  );
}

// One click on "Show all" to the rows painted; closes the list afterwards.
async function showAllOnce(app) {
  const answer = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const details = document.querySelector('.core-trash-all');
    if (details.open) { done({ error: 'the list is open already' }); return; }
    const rows = () => document.querySelectorAll('.core-trash-row').length > 0;
    const start = performance.now();
    let finished = false;
    const finish = () => {
      finished = true;
      observer.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - start, rows: document.querySelectorAll('.core-trash-row').length })));
    };
    const observer = new MutationObserver(() => { if (!finished && rows()) finish(); });
    observer.observe(document.body, { subtree: true, childList: true });
    details.querySelector('summary').click();
    setTimeout(() => { if (!finished) { observer.disconnect(); done({ error: 'timed out' }); } }, 20000);
  `);
  if (answer.error) {
    throw new Error(`show all: ${answer.error}`);
  }
  await app.driver.executeAsyncScript(`
    const done = arguments[0];
    document.querySelector('.core-trash-all summary').click();
    requestAnimationFrame(() => requestAnimationFrame(() => done()));
  `);
  return answer;
}

async function measure(app) {
  const samples = [];
  let rows = 0;
  for (let run = 0; run <= RUNS; run += 1) {
    const { ms, rows: shown } = await showAllOnce(app);
    rows = shown;
    if (run > 0) {
      samples.push(ms);
    }
  }
  return { samples, rows };
}

async function main() {
  const app = await startApp('recovery-bench');
  try {
    await seedTrash(app, 0, SMALL);
    await openRecovery(app, SMALL);
    const small = await measure(app);
    const seedStart = Date.now();
    await seedTrash(app, SMALL, LARGE - SMALL);
    const seedSeconds = (Date.now() - seedStart) / 1000;
    await openRecovery(app, LARGE);
    const large = await measure(app);
    await showAllOnce(app);
    await app.driver.executeScript(`document.querySelector('.core-trash-all summary').click();`);
    await app.screenshot('large-open');

    const ratio = median(large.samples) / median(small.samples);
    console.log(`recovery bench: ${RUNS} runs per size; seeded ${LARGE - SMALL} more trashed notes in ${seedSeconds.toFixed(1)} s; rows in the DOM: ${large.rows} of ${LARGE}, ${small.rows} of ${SMALL}`);
    console.log(ratioLine('"Show all" click to trash painted (median)', 44, { name: `${LARGE}`, ms: median(large.samples) }, { name: `${SMALL}`, ms: median(small.samples) }));
    console.log(`ratio ${ratio.toFixed(2)} — ${ratio <= GOAL_RATIO ? 'within' : 'over'} the goal of at most ${GOAL_RATIO}×`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`recovery bench: ${error.stack ?? error}`);
  process.exit(1);
});
