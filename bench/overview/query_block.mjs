// Query block benchmark on the real window (run through bench/overview/run.sh).
//
// A note holds one query block over 1,000 tasks ("type: task", "status: open", sorted by title,
// the first 50 shown). Each sample renames one task through the bridge so that it sorts first,
// then announces the change as the page does after changing a task; the block runs again after
// its pause. Measured in the page:
//   block      from the mark the block sets when its run leaves the queue (it then reads the
//              types and the tasks, evaluates and draws) to its table showing the renamed task;
//   baseline   the same `query_objects` call alone (type task, limit 1,000), from the call to
//              its answer, made the same pause after an announcement the block ignores (so the
//              rest of the page does the same work meanwhile), alternating with the block.
// The report gives the means without the slowest tenth (the page's clock counts whole
// milliseconds) and their ratio; the goal is a ratio of at most 1.5.
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { ratioLine, trimmedMean } from '../lib/figures.mjs';
import { createObjects } from '../lib/seed.mjs';
import { lineDocument } from '../../tests/e2e/lib/notes.mjs';

const RUNS = Number(process.env.QUERY_BENCH_RUNS ?? 25);
const TASKS = 1_000;
const GOAL_RATIO = 1.5;
const WAIT_MS = 60_000;
const NOTE = 'Bench · open tasks';
const BLOCK = '```corvane\ntype: task\nstatus: open\nsort: title\nlimit: 50\n```';
const SCHEMA = { fields: { status: { type: 'select', options: ['open', 'done'] }, due: { type: 'date' }, estimate: { type: 'number' } } };

// What the page announces after it changed a task (the renamed one, whose id the script has).
const ANNOUNCE = `window.dispatchEvent(new CustomEvent('corvane:workspace-changed'));
     window.dispatchEvent(new CustomEvent('corvane:object-event', { detail: { event: 'object.updated', payload: { id, type: 'task' } } }));`;

// The pause after which a query block runs again on a change.
const CHANGE_PAUSE_MS = 400;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function tasks() {
  return Array.from({ length: TASKS }, (_, i) => ({
    type: 'task',
    title: `Task ${String((i * 7919) % TASKS).padStart(4, '0')}`,
    props: JSON.stringify({ status: i % 3 === 0 ? 'done' : 'open', due: `2026-0${1 + (i % 9)}-1${i % 10}`, estimate: i % 13 }),
  }));
}

async function blockOnce(app, id, title) {
  const renamed = await app.invoke('update_object', { id, title });
  if (!renamed.ok) {
    throw new Error(`update_object failed: ${renamed.error}`);
  }
  const answer = await app.driver.executeAsyncScript(
    `const [title, id, done] = arguments;
     performance.clearMarks('corvane-query-block-run');
     const first = () => document.querySelector('.nq-table > .nq-row > .nq-cell')?.textContent ?? null;
     const deadline = performance.now() + 30000;
     const observer = new MutationObserver(() => {
       if (first() !== title) {
         if (performance.now() > deadline) { observer.disconnect(); done({ error: 'timed out' }); }
         return;
       }
       const end = performance.now();
       observer.disconnect();
       const mark = performance.getEntriesByName('corvane-query-block-run', 'mark').at(-1);
       done(mark === undefined ? { error: 'no run mark' } : { ms: end - mark.startTime });
     });
     observer.observe(document.querySelector('.core-editor-content'), { subtree: true, childList: true, characterData: true });
     ${ANNOUNCE}`,
    title,
    id,
  );
  if (answer.error) {
    throw new Error(`block: ${answer.error}`);
  }
  return answer.ms;
}

// The call alone, made as long after the same kind of announcement as the block's run; the
// announced object is a note, which the block does not read, so the page does all it does on a
// change but the block stays still.
async function queryOnce(app) {
  const answer = await app.driver.executeAsyncScript(
    `const [global, done] = arguments;
     window.dispatchEvent(new CustomEvent('corvane:workspace-changed'));
     window.dispatchEvent(new CustomEvent('corvane:object-event', { detail: { event: 'object.updated', payload: { id: 'elsewhere', type: 'note' } } }));
     setTimeout(() => {
       const start = performance.now();
       window[global].invoke('query_objects', { type: 'task', limit: 1000 }).then(
         (rows) => done({ ms: performance.now() - start, rows: rows.length }),
         (error) => done({ error: String(error?.message ?? error) }));
     }, ${CHANGE_PAUSE_MS});`,
    testGlobal,
  );
  if (answer.error || answer.rows !== TASKS) {
    throw new Error(`query_objects: ${answer.error ?? `${answer.rows} rows`}`);
  }
  return answer.ms;
}

async function main() {
  const app = await startApp('query-block-bench');
  try {
    const typed = await app.invoke('upsert_type', { name: 'task', schema: JSON.stringify(SCHEMA) });
    if (!typed.ok) {
      throw new Error(`upsert_type failed: ${typed.error}`);
    }
    const drafts = tasks();
    const made = await createObjects(app, drafts);
    // Only open tasks show in the block.
    const ids = made.filter((_, i) => JSON.parse(drafts[i].props).status === 'open');
    await createObjects(app, [{ type: 'note', title: NOTE, content: lineDocument(`Open work\n\n${BLOCK}\n\nEnd`) }]);
    await app.driver.executeScript(`localStorage.setItem('corvane-test-host.matrix-selection', '["corvane.queries"]')`);
    await app.driver.navigate().refresh();
    await app.driver.wait(
      async () =>
        app.driver.executeScript(
          `if (document.querySelector('.core-code-render.nq-ready .nq-table') !== null) return true;
           [...document.querySelectorAll('button.core-object-row')].find((row) => row.textContent.includes(arguments[0]))?.click();
           return false;`,
          NOTE,
        ),
      WAIT_MS,
      'the query block did not draw',
    );
    const block = [];
    const baseline = [];
    for (let run = 0; run <= RUNS; run += 1) {
      const ms = await blockOnce(app, ids[run], `AAA ${String(run).padStart(3, '0')}`);
      // Back out of the sort's top, for the next sample.
      await app.invoke('update_object', { id: ids[run], title: `Task ${run} renamed` });
      await sleep(200);
      await sleep(200);
      const alone = await queryOnce(app);
      // The first round warms the page up and is not counted.
      if (run > 0) {
        block.push(ms);
        baseline.push(alone);
      }
    }
    const summary = await app.driver.executeScript(`return document.querySelector('.nq-summary')?.textContent ?? null`);
    await app.screenshot('query-block');
    console.log(`query block bench: ${RUNS} runs over ${TASKS} tasks; the block reads "${summary}"`);
    const [blockMs, queryMs] = [trimmedMean(block), trimmedMean(baseline)];
    const line = ratioLine('block run to drawn vs query_objects (trimmed mean)', 52, { name: 'block', ms: blockMs }, { name: 'query', ms: queryMs });
    console.log(`${line}   ${blockMs / queryMs <= GOAL_RATIO ? 'within' : 'over'} the goal of <= ${GOAL_RATIO}`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`query block bench: ${error.stack ?? error}`);
  process.exit(1);
});
