// Project Finance tab benchmark on the real window (run through bench/finance/run.sh).
//
// One project holds 5,000 finance records of its own (4,000 financial entries in two currencies'
// worth of statuses and recurrences, 1,000 time entries) and a base currency and budget. The
// project page shows the dashboard in its Finance tab. Measured in the page, alternately:
//   finance   from the mark the dashboard sets when a load starts to the first frame painted with
//             the metrics of that load. The load is a quiet reload started by the object event
//             the page hears after a plugin changed an object (the sidebar and the object page
//             do not reload on it, as they do on a workspace change); before each, one cost's
//             amount is changed through the bridge (the page is not told), so a new "Actual cost"
//             figure shows the metrics of the new load;
//   baseline  the same query_objects calls the load makes (the descendants walk of the project,
//             500 at most, and the summary's two entry queries of 5,000 at most, side by side as
//             the load runs them) through the bridge, without anything else.
// "Painted" is the end of the second animation frame after the figure is in the DOM. The report
// gives medians and their ratio; the goal is a ratio of at most 1.5.
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { PAINTED } from '../lib/painted.mjs';
import { createObjects } from '../lib/seed.mjs';
import { waitPage } from '../lib/wait_page.mjs';

const RUNS = Number(process.env.FINANCE_BENCH_RUNS ?? 9);
const GOAL_RATIO = 1.5;
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.finance'];
const FINANCIAL_ENTRIES = 4_000;
const TIME_ENTRIES = 1_000;
const STATUSES = ['paid', 'approved', 'planned', 'cancelled'];
const RECURRENCES = ['none', 'none', 'none', 'monthly', 'weekly'];
// Lets the reload's events settle before the next sample.
const QUIET_MS = 800;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function seed(app) {
  const props = { statusSet: 'simple', baseCurrency: 'USD', approvedBudget: 1_000_000, openingCash: 250_000 };
  const [projectId] = await createObjects(app, [{ type: 'project', title: 'Bench project', props: JSON.stringify(props) }]);
  const financial = await createObjects(
    app,
    Array.from({ length: FINANCIAL_ENTRIES }, (_, i) => ({
      type: 'financial_entry',
      title: `Entry ${i}`,
      props: JSON.stringify({
        kind: i % 7 === 0 ? 'income' : 'cost',
        amount: (i % 100) + 0.1,
        currency: 'USD',
        date: `2026-0${1 + (i % 9)}-${String(1 + (i % 28)).padStart(2, '0')}`,
        status: STATUSES[i % STATUSES.length],
        recurrence: RECURRENCES[i % RECURRENCES.length],
      }),
      parentId: projectId,
    })),
  );
  await createObjects(
    app,
    Array.from({ length: TIME_ENTRIES }, (_, i) => ({
      type: 'time_entry',
      title: `Work ${i}`,
      props: JSON.stringify({ person: `Person ${i % 12}`, date: '2026-03-02', hours: 1.25, billable: i % 3 !== 0, billableRate: 90, costRate: 40.5, currency: 'USD' }),
      parentId: projectId,
    })),
  );
  return { projectId, costId: financial[1] };
}

// Clicks the project's sidebar row, then its Finance tab, until the metrics show.
async function openFinanceTab(app) {
  await app.driver.wait(
    async () =>
      app.driver.executeScript(
        `if (document.querySelector('.core-finance-metric') !== null) { return true; }
         const tab = [...document.querySelectorAll('.core-object-tab')].find((button) => button.textContent === 'Finance');
         if (tab !== undefined && document.querySelector('.core-title-input')?.value === 'Bench project') { tab.click(); return false; }
         [...document.querySelectorAll('button.core-object-row')].find((button) => button.textContent.includes('Bench project'))?.click();
         return false;`,
      ),
    120_000,
    'the Finance tab did not show its metrics',
  ).catch(async (error) => {
    await app.screenshot('no-finance-tab');
    throw error;
  });
}

// Changes the cost `costId` to `amount`, starts a quiet reload and answers the time to the first
// frame painted with an "Actual cost" figure other than the one shown before.
async function financeOnce(app, costId, amount) {
  const entry = await app.invoke('get_object', { id: costId });
  const props = { ...JSON.parse(entry.value.props), amount };
  const changed = await app.invoke('update_object', { id: costId, props: JSON.stringify(props) });
  if (!changed.ok) {
    throw new Error(`update_object failed: ${changed.error}`);
  }
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}
     const [costId, done] = arguments;
     const figure = () => document.querySelector('.core-finance-metric[data-metric="actualCost"] strong')?.textContent ?? null;
     const before = figure();
     performance.clearMarks('corvane-dashboard-load-started');
     const mark = () => performance.getEntriesByName('corvane-dashboard-load-started', 'mark').at(-1)?.startTime ?? null;
     performance.clearMarks('corvane-dashboard-load-applied');
     const applied = () => performance.getEntriesByName('corvane-dashboard-load-applied', 'mark').at(-1)?.startTime ?? null;
     const poll = settle(() => mark() !== null && figure() !== before, mark, (answer) => done({ ...answer, loaded: applied() === null || mark() === null ? null : applied() - mark() }));
     window.dispatchEvent(new CustomEvent('corvane:object-event', { detail: { event: 'object.updated', payload: { id: costId } } }));
     poll();`,
    costId,
  );
  if (answer.error) {
    throw new Error(`finance: ${answer.error}`);
  }
  return answer;
}

async function baselineOnce(app, projectId) {
  const answer = await app.driver.executeAsyncScript(
    `const [global, projectId, done] = arguments;
     const invoke = window[global].invoke;
     (async () => {
       const start = performance.now();
       const lists = await Promise.all([
         invoke('query_objects', { parentId: projectId, limit: 500 }),
         invoke('query_objects', { parentId: projectId, type: 'financial_entry', limit: 5000 }),
         invoke('query_objects', { parentId: projectId, type: 'time_entry', limit: 5000 }),
       ]);
       done({ ms: performance.now() - start, found: lists.map((list) => list.length) });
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
  const app = await startApp('finance-bench');
  try {
    await app.driver.executeScript(`localStorage.setItem(arguments[0], arguments[1]);`, SELECTION_KEY, JSON.stringify(SELECTION));
    await app.driver.navigate().refresh();
    await waitPage(app, `typeof window['${testGlobal}']?.invoke === 'function'`, 'the page did not start');
    const seedStart = Date.now();
    const { projectId, costId } = await seed(app);
    const seedSeconds = (Date.now() - seedStart) / 1000;
    // The sidebar lists the most recently changed objects: a change keeps the project among them.
    await app.invoke('update_object', { id: projectId, title: 'Bench project' });
    await app.driver.executeScript(`localStorage.setItem('corvane-core-sidebar-tree-mode', 'manual'); localStorage.setItem('corvane-core-expanded', '[]');`);
    await app.driver.navigate().refresh();
    await waitPage(app, `typeof window['${testGlobal}']?.invoke === 'function'`, 'the page did not come back');
    await openFinanceTab(app);
    const finance = [];
    const applied = [];
    const baseline = [];
    let found = [];
    for (let run = 0; run <= RUNS; run += 1) {
      const loaded = await financeOnce(app, costId, 500 + run);
      await sleep(QUIET_MS);
      const alone = await baselineOnce(app, projectId);
      found = alone.found;
      await sleep(QUIET_MS);
      if (run > 0) {
        finance.push(loaded.ms);
        if (loaded.loaded !== null) {
          applied.push(loaded.loaded);
        }
        baseline.push(alone.ms);
      }
    }
    await app.screenshot('finance-tab');
    console.log(
      `finance tab bench: ${RUNS} runs; seeded ${FINANCIAL_ENTRIES} financial and ${TIME_ENTRIES} time entries in ${seedSeconds.toFixed(1)} s; ` +
        `the reads find ${found.join(' / ')} objects`,
    );
    console.log(`  of which the load until its results are applied: ${median(applied).toFixed(2)} ms (median)`);
    const large = median(finance);
    const small = median(baseline);
    const line = ratioLine('load to painted finance metrics (median)', 42, { name: 'finance', ms: large }, { name: 'query_objects alone', ms: small });
    console.log(`${line}   ${large / small <= GOAL_RATIO ? 'within' : 'over'} the goal of <= ${GOAL_RATIO}`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`finance tab bench: ${error.stack ?? error}`);
  process.exit(1);
});
