// Project dashboard benchmark on the real window (run through bench/planning/run.sh).
//
// One project holds 2,000 tasks in folders four levels deep (5 folders, 5 in each, 4 in each of
// those, 20 tasks in each of the 100 deepest) and 30 milestones of its own. The project page
// shows the dashboard in its Planning tab. Measured in the page, alternately:
//   dashboard  from the mark the dashboard sets when a load starts to the first frame painted
//              with the planning board of that load. The load is a quiet reload started by the
//              page's workspace-changed event; before each, the first milestone is renamed
//              through the bridge (the page is not told), so its new title on the board shows
//              the board of the new load;
//   baseline   the same query_objects calls the dashboard's descendants walk makes (each parent
//              of a level in turn, 500 at most, then the next level's containers) through the
//              bridge, without anything else.
// "Painted" is the end of the second animation frame after the board is in the DOM. The report
// gives medians and their ratio; the goal is a ratio of at most 1.5. Then the Timeline tab is
// measured the same way against the same baseline (timeline_part.mjs).
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { PAINTED } from '../lib/painted.mjs';
import { createObjects } from '../lib/seed.mjs';
import { waitPage } from '../lib/wait_page.mjs';
import { timelinePart } from './timeline_part.mjs';

const RUNS = Number(process.env.PLANNING_BENCH_RUNS ?? 9);
const GOAL_RATIO = 1.5;
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.planning'];
const FANOUT = [5, 5, 4];
const TASKS_PER_FOLDER = 20;
const MILESTONES = 30;
const STATUSES = ['todo', 'in-progress', 'blocked', 'done'];
// Lets the reload's writes and events settle before the next sample.
const QUIET_MS = 800;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function seed(app) {
  const [projectId] = await createObjects(app, [{ type: 'project', title: 'Bench project', props: JSON.stringify({ statusSet: 'simple' }) }]);
  let level = [projectId];
  for (const [depth, count] of FANOUT.entries()) {
    const drafts = level.flatMap((parentId, index) =>
      Array.from({ length: count }, (_, i) => ({ type: 'folder', title: `Folder ${depth + 1}.${index}.${i}`, props: '{}', parentId })),
    );
    level = await createObjects(app, drafts);
  }
  const tasks = level.flatMap((parentId, index) =>
    Array.from({ length: TASKS_PER_FOLDER }, (_, i) => ({
      type: 'task',
      title: `Task ${index}.${i}`,
      props: JSON.stringify({ status: STATUSES[i % STATUSES.length], priority: 'medium', startDate: '2026-03-02', due: `2026-03-${String(3 + (i % 20)).padStart(2, '0')}` }),
      parentId,
    })),
  );
  await createObjects(app, tasks);
  const milestones = await createObjects(
    app,
    Array.from({ length: MILESTONES }, (_, i) => ({ type: 'milestone', title: `Gate ${String(i).padStart(2, '0')}`, props: JSON.stringify({ status: 'planned', targetDate: '2026-04-01' }), parentId: projectId })),
  );
  return { projectId, milestoneId: milestones[0], taskCount: tasks.length };
}

// Clicks the project's sidebar row, then its Planning tab, until the planning board shows.
async function openPlanningTab(app) {
  await app.driver.wait(
    async () =>
      app.driver.executeScript(
        `if (document.querySelector('.core-dashboard-planning-card') !== null) { return true; }
         const tab = [...document.querySelectorAll('.core-object-tab')].find((button) => button.textContent === 'Planning');
         if (tab !== undefined && document.querySelector('.core-title-input')?.value === 'Bench project') { tab.click(); return false; }
         [...document.querySelectorAll('button.core-object-row')].find((button) => button.textContent.includes('Bench project'))?.click();
         return false;`,
      ),
    120_000,
    'the Planning tab did not show its board',
  );
}

// Renames `objectId` to `title`, starts a quiet reload and answers the time to the first frame
// painted with an element of `shownSelector` that reads `title`.
async function dashboardOnce(app, objectId, title, shownSelector = '.core-dashboard-planning-card strong', label = 'dashboard') {
  const renamed = await app.invoke('update_object', { id: objectId, title });
  if (!renamed.ok) {
    throw new Error(`update_object failed: ${renamed.error}`);
  }
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}
     const [title, selector, done] = arguments;
     performance.clearMarks('corvane-dashboard-load-started');
     const mark = () => performance.getEntriesByName('corvane-dashboard-load-started', 'mark').at(-1)?.startTime ?? null;
     const shown = () => [...document.querySelectorAll(selector)].some((element) => element.textContent === title);
     const poll = settle(() => mark() !== null && shown(), mark, done);
     window.dispatchEvent(new CustomEvent('corvane:workspace-changed'));
     poll();`,
    title,
    shownSelector,
  );
  if (answer.error) {
    throw new Error(`${label}: ${answer.error}`);
  }
  return answer.ms;
}

async function baselineOnce(app, projectId) {
  const answer = await app.driver.executeAsyncScript(
    `const [global, projectId, done] = arguments;
     const containers = new Set(['project', 'folder', 'space', 'whiteboard']);
     (async () => {
       const start = performance.now();
       const seen = new Set([projectId]);
       let level = [projectId];
       let found = 0;
       for (let depth = 0; depth < 6 && level.length > 0; depth += 1) {
         const next = [];
         for (const parentId of level) {
           for (const child of await window[global].invoke('query_objects', { parentId, limit: 500 })) {
             if (!seen.has(child.id)) {
               seen.add(child.id);
               found += 1;
               if (containers.has(child.type)) { next.push(child.id); }
             }
           }
         }
         level = next;
       }
       done({ ms: performance.now() - start, found });
     })().catch((error) => done({ error: String(error?.message ?? error) }));`,
    testGlobal,
    projectId,
  );
  if (answer.error) {
    throw new Error(`baseline: ${answer.error}`);
  }
  return answer;
}

async function main() {
  const app = await startApp('planning-bench');
  try {
    await app.driver.executeScript(`localStorage.setItem(arguments[0], arguments[1]);`, SELECTION_KEY, JSON.stringify(SELECTION));
    await app.driver.navigate().refresh();
    await waitPage(app, `typeof window['${testGlobal}']?.invoke === 'function'`, 'the page did not start');
    const seedStart = Date.now();
    const { projectId, milestoneId, taskCount } = await seed(app);
    const seedSeconds = (Date.now() - seedStart) / 1000;
    await app.driver.executeScript(`localStorage.setItem('corvane-core-sidebar-tree-mode', 'manual'); localStorage.setItem('corvane-core-expanded', '[]');`);
    await app.driver.navigate().refresh();
    await waitPage(app, `typeof window['${testGlobal}']?.invoke === 'function'`, 'the page did not come back');
    await openPlanningTab(app);
    const dashboard = [];
    const baseline = [];
    let found = 0;
    for (let run = 0; run <= RUNS; run += 1) {
      const loaded = await dashboardOnce(app, milestoneId, `Gate renamed ${run}`);
      await sleep(QUIET_MS);
      const alone = await baselineOnce(app, projectId);
      found = alone.found;
      await sleep(QUIET_MS);
      if (run > 0) {
        dashboard.push(loaded);
        baseline.push(alone.ms);
      }
    }
    await app.screenshot('planning-board');
    console.log(`planning dashboard bench: ${RUNS} runs; seeded ${taskCount} tasks and ${MILESTONES} milestones in ${seedSeconds.toFixed(1)} s; the walk finds ${found} objects`);
    const large = median(dashboard);
    const small = median(baseline);
    const line = ratioLine('load to painted planning board (median)', 42, { name: 'dashboard', ms: large }, { name: 'query_objects alone', ms: small });
    console.log(`${line}   ${large / small <= GOAL_RATIO ? 'within' : 'over'} the goal of <= ${GOAL_RATIO}`);
    await timelinePart(app, {
      runs: RUNS,
      quietMs: QUIET_MS,
      reloadOnce: (taskId, title) => dashboardOnce(app, taskId, title, '.core-gantt-bar-title', 'timeline'),
      baselineOnce: () => baselineOnce(app, projectId),
    });
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`planning dashboard bench: ${error.stack ?? error}`);
  process.exit(1);
});
