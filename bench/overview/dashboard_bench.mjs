// Workspace dashboard benchmark on the real window (run through bench/overview/run.sh).
//
// A space of 5,000 items in 200 folders (tasks and issues with due dates from a month ago to two
// months ahead or none, a tenth done, every fifth item a note with two checklist lines), shown
// through its Overview tab. Measured in the page, in the same app run:
//   draw   from the mark the dashboard sets when a drawing starts to the first frame painted with
//          the page that drawing built. A drawing is started by showing the Overview tab again
//          after the Whiteboard tab has settled (a workspace-changed event would also reload the
//          sidebar and the object page at the same time, which the reads alone do not meet);
//          before each, one item is renamed through the bridge (the page is not told), and as
//          the newest change it heads "Recently changed", so its new title there shows the page
//          of the new drawing;
//   reads  the same descendant reads alone: `query_objects` with `parentId` and `limit` 500 for
//          the space, then for each of its folders, one after the other as the dashboard asks.
// "Painted" is the end of the second animation frame after the page is in the DOM. The report
// gives both medians and their ratio; the goal is a ratio of at most 1.5.
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { PAINTED } from '../lib/painted.mjs';
import { createObjects } from '../lib/seed.mjs';

const RUNS = Number(process.env.OVERVIEW_BENCH_RUNS ?? 9);
const GOAL_RATIO = 1.5;
const FOLDERS = 200;
const ITEMS = 5_000;
const DESCENDANT_PAGE = 500;
const CONTAINERS = ['project', 'folder', 'space', 'whiteboard'];
// Lets the Whiteboard tab finish its own loading before the Overview is shown again.
const SETTLE_MS = 1500;
// Lets the Overview's drawing end before the reads are timed.
const QUIET_MS = 600;
const STATUSES = ['triage', 'todo', 'in-progress', 'blocked', 'done', 'todo', 'open', 'todo', 'waiting', 'todo'];
const PRIORITIES = ['none', 'low', 'medium', 'high', 'urgent'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function day(offset) {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
}

function lineDocument(text) {
  return JSON.stringify({ type: 'doc', content: text.split('\n').map((line) => ({ type: 'paragraph', content: [{ type: 'text', text: line }] })) });
}

function items(folderIds) {
  return Array.from({ length: ITEMS }, (_, i) => {
    const parentId = folderIds[i % FOLDERS];
    if (i % 5 === 0) {
      return { type: 'note', title: `Note ${i}`, content: lineDocument(`Notes ${i}\n- [ ] Check ${i}\n- [ ] Follow up ${i}\n- [x] Done ${i}`), props: '{}', parentId };
    }
    const props = { status: STATUSES[i % STATUSES.length], priority: PRIORITIES[i % PRIORITIES.length] };
    if (i % 3 !== 0) {
      props.due = day((i % 90) - 30);
    }
    return { type: i % 4 === 0 ? 'issue' : 'task', title: `Item ${String((i * 7919) % ITEMS).padStart(5, '0')}`, content: lineDocument(''), props: JSON.stringify(props), parentId };
  });
}

async function openSpace(app) {
  await app.driver.wait(
    async () =>
      app.driver.executeScript(
        `if (document.querySelector('.wd-section-recent')) { return true; }
         const tab = [...document.querySelectorAll('.core-object-tab')].find((button) => button.textContent === 'Overview');
         if (tab !== undefined && document.querySelector('.core-title-input')?.value === 'Bench space') {
           tab.click();
         } else {
           [...document.querySelectorAll('button.core-object-row')].find((row) => row.textContent.trim() === 'Bench space')?.click();
         }
         return false;`,
      ),
    120_000,
    'the Overview of the bench space did not show',
  );
}

// Leaves the Overview for the space's Whiteboard tab (a light one: the Table tab would read
// every record of the space) and waits until that has settled.
async function leaveOverview(app) {
  await app.driver.wait(
    async () =>
      app.driver.executeScript(
        `if (document.querySelector('.wb-canvas') && !document.querySelector('.wd-dashboard')) { return true; }
         [...document.querySelectorAll('.core-object-tab')].find((tab) => tab.textContent === 'Whiteboard')?.click();
         return false;`,
      ),
    30_000,
    'the Whiteboard tab did not show',
  );
  await sleep(SETTLE_MS);
}

async function drawOnce(app, id, title) {
  await leaveOverview(app);
  const renamed = await app.invoke('update_object', { id, title });
  if (!renamed.ok) {
    throw new Error(`update_object failed: ${renamed.error}`);
  }
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}
     const [title, done] = arguments;
     performance.clearMarks('corvane-overview-draw-start');
     const mark = () => performance.getEntriesByName('corvane-overview-draw-start', 'mark').at(-1)?.startTime ?? null;
     const shown = () => document.querySelector('.wd-section-recent .wd-link')?.textContent === title;
     const poll = settle(() => mark() !== null && shown(), mark, done);
     [...document.querySelectorAll('.core-object-tab')].find((tab) => tab.textContent === 'Overview').click();
     poll();`,
    title,
  );
  if (answer.error) {
    throw new Error(`draw: ${answer.error}`);
  }
  return answer.ms;
}

// The descendant walk of the dashboard, with nothing else: level by level, parent by parent.
async function readsOnce(app, spaceId) {
  const answer = await app.driver.executeAsyncScript(
    `const [global, spaceId, page, containers, done] = arguments;
     const invoke = window[global].invoke;
     (async () => {
       const start = performance.now();
       const seen = new Set([spaceId]);
       let level = [spaceId];
       let found = 0;
       for (let depth = 0; depth < 6 && level.length > 0; depth += 1) {
         const next = [];
         for (const parentId of level) {
           for (const child of await invoke('query_objects', { parentId, limit: page })) {
             if (seen.has(child.id)) { continue; }
             seen.add(child.id);
             found += 1;
             if (containers.includes(child.type)) { next.push(child.id); }
           }
         }
         level = next;
       }
       done({ ms: performance.now() - start, found });
     })().catch((error) => done({ error: String(error?.message ?? error) }));`,
    testGlobal,
    spaceId,
    DESCENDANT_PAGE,
    CONTAINERS,
  );
  if (answer.error) {
    throw new Error(`reads: ${answer.error}`);
  }
  if (answer.found !== FOLDERS + ITEMS) {
    throw new Error(`reads found ${answer.found} objects, not ${FOLDERS + ITEMS}`);
  }
  return answer.ms;
}

async function main() {
  const app = await startApp('overview-bench');
  try {
    const [spaceId] = await createObjects(app, [{ type: 'space', title: 'Bench space', content: lineDocument(''), props: '{}' }]);
    const folderIds = await createObjects(
      app,
      Array.from({ length: FOLDERS }, (_, i) => ({ type: 'folder', title: `Folder ${i}`, content: lineDocument(''), props: '{}', parentId: spaceId })),
    );
    const seedStart = Date.now();
    const itemIds = await createObjects(app, items(folderIds));
    const seedSeconds = (Date.now() - seedStart) / 1000;
    // The sidebar lists the most recently changed objects: a change keeps the space among them.
    await app.invoke('update_object', { id: spaceId, title: 'Bench space' });
    await app.driver.executeScript(`localStorage.setItem('corvane-core-sidebar-tree-mode', 'manual'); localStorage.setItem('corvane-core-expanded', '[]');`);
    await app.driver.navigate().refresh();
    await openSpace(app);
    const draws = [];
    const reads = [];
    for (let run = 0; run <= RUNS; run += 1) {
      const drawn = await drawOnce(app, itemIds[ITEMS - 1 - run], `Renamed ${run}`);
      await sleep(QUIET_MS);
      const read = await readsOnce(app, spaceId);
      if (run > 0) {
        draws.push(drawn);
        reads.push(read);
      }
    }
    const shown = await app.driver.executeScript(
      `return { rows: document.querySelectorAll('.wd-dashboard li').length, checklist: document.querySelector('.wd-section-checklists .wd-count')?.textContent ?? null };`,
    );
    await app.screenshot('overview');
    console.log(
      `overview bench: ${RUNS} runs per measure; seeded ${ITEMS} items in ${FOLDERS} folders in ${seedSeconds.toFixed(1)} s; ` +
        `${shown.rows} rows drawn, ${shown.checklist} unfinished checklist items`,
    );
    const draw = median(draws);
    const read = median(reads);
    const line = ratioLine('Overview drawn vs descendant reads (median)', 46, { name: 'draw', ms: draw }, { name: 'reads', ms: read });
    console.log(`${line}   ${draw / read <= GOAL_RATIO ? 'within' : 'over'} the goal of <= ${GOAL_RATIO}`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`overview bench: ${error.stack ?? error}`);
  process.exit(1);
});
