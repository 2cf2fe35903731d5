// Table layout benchmark on the real window (run through bench/views/run.sh).
//
// Two folders in one app run, each shown through a saved table view: one holding 50 tasks (the
// baseline) and one holding 5,000. Measured in the page for each:
//   load   from the mark the views surface sets when `query_objects` has answered to the first
//          frame painted with the table built from that answer. A reload is started by the page's
//          workspace-changed event; before each, one task is renamed through the bridge (the page
//          is not told), and as the newest change it heads the unsorted table, so its new title in
//          the first row shows the table of the new answer;
//   sort   from the click on the Title header to the first frame painted with the rows sorted by
//          title (the first row holding the title that sorts first).
// "Painted" is the end of the second animation frame after the rows are in the DOM. The report
// gives medians and their ratios; the goal is a ratio of at most 3 for both.
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { PAINTED } from '../lib/painted.mjs';
import { createObjects } from '../lib/seed.mjs';

const RUNS = Number(process.env.VIEWS_BENCH_RUNS ?? 9);
const GOAL_RATIO = 3;
const SMALL = 50;
const LARGE = 5_000;
const VIEWS = JSON.stringify({ _views: [{ id: 'table', name: 'Table', layout: 'table' }] });
const STATUSES = ['triage', 'todo', 'in-progress', 'blocked', 'done'];
// Settles the saves and reloads a header click causes before the next sample.
const QUIET_MS = 1200;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The first row's title in the table.
const FIRST_TITLE = `const firstTitle = () => document.querySelector('.core-views-table-row [data-column="title"]')?.textContent ?? null;`;

function tasks(count, folderId, prefix) {
  return Array.from({ length: count }, (_, i) => ({
    type: 'task',
    // Titles in an order unlike the creation order, so that sorting moves rows.
    title: `${prefix} ${String((i * 7919) % count).padStart(5, '0')}`,
    props: JSON.stringify({ status: STATUSES[i % STATUSES.length], priority: 'medium', ...(i % 3 === 0 ? {} : { due: `2026-0${1 + (i % 9)}-1${i % 10}` }) }),
    parentId: folderId,
  }));
}

// Clicks the folder's sidebar row until its table shows all its records (right after a reload
// the sidebar may not be drawn yet).
async function openFolder(app, title, count) {
  await app.driver.wait(
    async () =>
      app.driver.executeScript(
        `const summary = document.querySelector('.core-views-summary')?.textContent ?? '';
         if (document.querySelector('.core-views-table-row') !== null && summary.replace(/[^0-9]/g, '') === String(arguments[1])
             && document.querySelector('.core-title-input')?.value === arguments[0]) {
           return true;
         }
         const row = [...document.querySelectorAll('button.core-object-row')].find((button) => button.textContent.includes(arguments[0]));
         row?.click();
         return false;`,
        title,
        count,
      ),
    60_000,
    `${title} did not show its table`,
  ).catch(async (error) => {
    await app.screenshot(`no-table-${count}`);
    const state = await app.driver.executeScript(
      `return { summary: document.querySelector('.core-views-summary')?.textContent ?? null, open: document.querySelector('.core-title-input')?.value ?? null,
                rows: document.querySelectorAll('.core-views-table-row').length, alert: document.querySelector('[role="alert"]')?.textContent ?? null };`,
    );
    throw new Error(`${error.message}: ${JSON.stringify(state)}`);
  });
}

async function loadOnce(app, id, title) {
  const renamed = await app.invoke('update_object', { id, title });
  if (!renamed.ok) {
    throw new Error(`update_object failed: ${renamed.error}`);
  }
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}${FIRST_TITLE}
     const [title, done] = arguments;
     performance.clearMarks('corvane-views-records-queried');
     const mark = () => performance.getEntriesByName('corvane-views-records-queried', 'mark').at(-1)?.startTime ?? null;
     const poll = settle(() => mark() !== null && firstTitle() === title, mark, done);
     window.dispatchEvent(new CustomEvent('corvane:workspace-changed'));
     poll();`,
    title,
  );
  if (answer.error) {
    throw new Error(`load: ${answer.error}`);
  }
  return answer.ms;
}

// One sort by title from the header click; two more clicks (descending, then none) put the
// table back unsorted, untimed.
async function sortOnce(app, expectedFirst) {
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}${FIRST_TITLE}
     const [expected, done] = arguments;
     const header = document.querySelector('.core-views-th[data-column="title"]');
     if (header === null) { done({ error: 'no header' }); return; }
     if (firstTitle() === expected) { done({ error: 'sorted already' }); return; }
     const start = performance.now();
     const poll = settle(() => firstTitle() === expected, () => start, done);
     header.click();
     poll();`,
    expectedFirst,
  );
  if (answer.error) {
    throw new Error(`sort: ${answer.error}`);
  }
  await app.driver.executeScript(`const header = document.querySelector('.core-views-th[data-column="title"]'); header.click(); header.click();`);
  await sleep(QUIET_MS);
  return answer.ms;
}

async function measure(app, { folderTitle, count, renameId, label, firstSorted }) {
  await openFolder(app, folderTitle, count);
  const load = [];
  const sort = [];
  for (let run = 0; run <= RUNS; run += 1) {
    const loaded = await loadOnce(app, renameId, `${label} renamed ${run}`);
    await sleep(QUIET_MS);
    const sorted = await sortOnce(app, firstSorted);
    if (run > 0) {
      load.push(loaded);
      sort.push(sorted);
    }
  }
  return { load, sort };
}

async function main() {
  const app = await startApp('views-bench');
  try {
    const [smallId, largeId] = await createObjects(app, [
      { type: 'folder', title: 'Bench small', props: VIEWS },
      { type: 'folder', title: 'Bench large', props: VIEWS },
    ]);
    const smallIds = await createObjects(app, tasks(SMALL, smallId, 'Small'));
    const seedStart = Date.now();
    const largeIds = await createObjects(app, tasks(LARGE, largeId, 'Large'));
    const seedSeconds = (Date.now() - seedStart) / 1000;
    // The sidebar lists the 5,000 most recently changed objects: a change to the two folders
    // keeps them among those.
    for (const [id, title] of [[smallId, 'Bench small'], [largeId, 'Bench large']]) {
      const touched = await app.invoke('update_object', { id, title });
      if (!touched.ok) {
        throw new Error(`update_object failed: ${touched.error}`);
      }
    }
    // Manual mode with nothing expanded: the two folders stay the first rows of the sidebar
    // whatever the start-up opens.
    await app.driver.executeScript(`localStorage.setItem('corvane-core-sidebar-tree-mode', 'manual'); localStorage.setItem('corvane-core-expanded', '[]');`);
    await app.driver.navigate().refresh();
    // "… 00000" sorts before every other seeded title and every renamed one.
    const baseline = await measure(app, { folderTitle: 'Bench small', count: SMALL, renameId: smallIds[SMALL - 1], label: 'Small', firstSorted: 'Small 00000' });
    const measured = await measure(app, { folderTitle: 'Bench large', count: LARGE, renameId: largeIds[LARGE - 1], label: 'Large', firstSorted: 'Large 00000' });
    const rows = await app.driver.executeScript(`return document.querySelectorAll('.core-views-table-row').length`);
    await app.screenshot('large-table');
    console.log(`views table bench: ${RUNS} runs per measure; seeded ${LARGE} tasks in ${seedSeconds.toFixed(1)} s; ${rows} table rows in the DOM for ${LARGE} records`);
    const results = [
      ['query answered to table painted (median)', median(measured.load), median(baseline.load)],
      ['header click to sorted rows painted (median)', median(measured.sort), median(baseline.sort)],
    ];
    for (const [label, large, small] of results) {
      const line = ratioLine(label, 46, { name: `${LARGE}`, ms: large }, { name: `${SMALL}`, ms: small });
      console.log(`${line}   ${large / small <= GOAL_RATIO ? 'within' : 'over'} the goal of <= ${GOAL_RATIO}`);
    }
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`views table bench: ${error.stack ?? error}`);
  process.exit(1);
});
