// The automation date pass in the real window (run through bench/automations/run.sh).
//
// A project holds 250 past-due tasks and the rule "when Due has arrived or passed: create task
// Follow-up". Baseline: the calls the pass makes for each task (get_object of the task, then
// create_object of its follow-up in the project) issued directly through the bridge from the
// page, timed there: once on a settled page, and once right after a reload, while the page is
// still starting, as it is when the pass runs. Measured: the engine's pass over a fresh project
// of the same shape, started by the plugin's activation on a reload, from its first follow-up to
// its last (the follow-ups' created_at, read from the workspace file), scaled by 250/249 for the
// one run before the first follow-up. Each round uses fresh projects; DATE_PASS_BENCH_RUNS sets
// the number of rounds, DATE_PASS_BENCH_TASKS the tasks.
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { sqlite, sqlText } from '../../tests/e2e/lib/workspace_sql.mjs';
import { median, ratioLine } from '../lib/figures.mjs';

const TASKS = Number(process.env.DATE_PASS_BENCH_TASKS ?? 250);
const RUNS = Number(process.env.DATE_PASS_BENCH_RUNS ?? 3);
const GOAL_MS = 2_000;
const GOAL_RATIO = 1.5;
const POLL_MS = 500;
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.properties', 'corvane.work-models', 'corvane.automations'];

const rule = (id) => ({
  id,
  version: 2,
  name: 'Follow up',
  enabled: true,
  trigger: { type: 'date_reached', field: 'due' },
  actions: [{ id: `${id}-action-1`, type: 'create_record', objectType: 'task', title: 'Follow-up' }],
  stopOnError: true,
});

// Makes a project (with `rules`) and its 250 past-due tasks through the bridge; answers the
// project's id and the tasks' ids.
async function seedDueTasks(app, title, rules, count = TASKS) {
  const invoke = async (command, args) => {
    const answer = await app.invoke(command, args);
    if (!answer.ok) {
      throw new Error(`${command}: ${answer.error}`);
    }
    return answer.value;
  };
  const project = await invoke('create_object', { type: 'project', title, props: JSON.stringify({ _automations: rules }) });
  const tasks = [];
  for (let index = 0; index < count; index += 1) {
    const due = `2020-02-${String((index % 28) + 1).padStart(2, '0')}`;
    tasks.push((await invoke('create_object', { type: 'task', title: `Task ${index}`, parentId: project.id, props: JSON.stringify({ status: 'todo', due }) })).id);
  }
  return { project: project.id, tasks };
}

// The pass's calls, issued directly: for each task its get_object and its follow-up's create_object.
function directCalls(app, projectId, tasks) {
  return app.run(
    `const [global, parentId, tasks] = arguments;
     const invoke = window[global].invoke;
     (async () => {
       const start = performance.now();
       for (const id of tasks) {
         await invoke('get_object', { id });
         await invoke('create_object', { type: 'task', title: 'Follow-up', parentId, props: '{}' });
       }
       done({ ms: performance.now() - start });
     })().catch((error) => done({ error: String(error) }));`,
    testGlobal,
    projectId,
    tasks,
  );
}

// The follow-ups' created_at, read from the workspace file through a connection of its own, so
// that watching the pass adds no work to the window or its page.
function followUpTimes(app, projectId) {
  const database = path.join(app.home.appData, 'corvane.db');
  const rows = sqlite(
    database,
    `SELECT o.created_at FROM objects o JOIN relations r ON r.from_id = o.id AND r.kind = 'in' WHERE r.to_id = ${sqlText(projectId)} AND o.title = 'Follow-up';`,
  );
  return rows.split('\n').filter((line) => line !== '').map(Number);
}

async function pageUp(app) {
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 30_000);
}

function checked(answer) {
  if (answer.error !== undefined) {
    throw new Error(answer.error);
  }
  return answer;
}

async function main() {
  const app = await startApp('automations-bench');
  try {
    await pageUp(app);
    // The direct calls run as one script, longer than WebDriver's usual limit.
    await app.driver.manage().setTimeouts({ script: 600_000 });
    await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(SELECTION));
    const direct = [];
    const afterReload = [];
    const pass = [];
    for (let run = 0; run <= RUNS; run += 1) {
      const baseline = await seedDueTasks(app, `Direct ${run}`, []);
      const calls = checked(await directCalls(app, baseline.project, baseline.tasks));
      // The same calls again at the moment the pass runs: right after a reload, while the page
      // is still starting.
      await app.driver.navigate().refresh();
      await pageUp(app);
      const early = checked(await directCalls(app, baseline.project, baseline.tasks));
      const due = await seedDueTasks(app, `Due ${run}`, [rule(`rule-bench-${run}`)]);
      await app.driver.navigate().refresh();
      await pageUp(app);
      let times = [];
      const deadline = Date.now() + 300_000;
      while ((times = followUpTimes(app, due.project)).length < TASKS) {
        if (Date.now() > deadline) {
          throw new Error('the date pass did not finish');
        }
        await sleep(POLL_MS);
      }
      const span = ((Math.max(...times) - Math.min(...times)) * TASKS) / (TASKS - 1);
      // The first round warms the machine's caches and is not counted.
      if (run > 0) {
        direct.push(calls.ms);
        afterReload.push(early.ms);
        pass.push(span);
      }
    }
    const passMs = median(pass);
    const directMs = median(direct);
    console.log(`automations bench: the date pass over ${TASKS} due tasks, ${RUNS} rounds (medians)`);
    console.log(ratioLine('date pass, one follow-up a task', 36, { name: 'engine pass', ms: passMs }, { name: 'direct calls', ms: directMs }));
    console.log(`goal: under ${GOAL_MS} ms — ${passMs < GOAL_MS ? 'met' : 'missed'} (${passMs.toFixed(0)} ms)`);
    console.log(`goal: at most ${GOAL_RATIO}× the direct calls — ${passMs / directMs <= GOAL_RATIO ? 'met' : 'missed'} (${(passMs / directMs).toFixed(2)})`);
    const earlyMs = median(afterReload);
    console.log(ratioLine('the same, both right after a reload', 36, { name: 'engine pass', ms: passMs }, { name: 'direct calls', ms: earlyMs }));
    console.log(`goal: at most ${GOAL_RATIO}× the direct calls right after a reload — ${passMs / earlyMs <= GOAL_RATIO ? 'met' : 'missed'} (${(passMs / earlyMs).toFixed(2)})`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`automations bench: ${error.stack ?? error}`);
  process.exit(1);
});
