// The automation date pass ended by kill -9 at random points: a project holds past-due tasks
// and the rule "when Due has arrived or passed: create task Follow-up". The program is killed
// while the pass creates follow-ups, started again, killed again, and at last left to finish.
// Exactly one follow-up per task must exist, and the log must name no task twice. Kills:
// CORVANE_AUTOMATION_KILLS (20 for the full campaign; 2 by default); tasks:
// CORVANE_AUTOMATION_KILL_TASKS (250 by default).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, test } from 'node:test';
import { killApp, makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { sqlite } from './lib/workspace_sql.mjs';

const KILLS = Number(process.env.CORVANE_AUTOMATION_KILLS ?? 2);
const TASKS = Number(process.env.CORVANE_AUTOMATION_KILL_TASKS ?? 250);
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.properties', 'corvane.work-models', 'corvane.automations'];
const RULE = {
  id: 'rule-follow',
  version: 2,
  name: 'Follow up',
  enabled: true,
  trigger: { type: 'date_reached', field: 'due' },
  actions: [{ id: 'rule-follow-action-1', type: 'create_record', objectType: 'task', title: 'Follow-up' }],
  stopOnError: true,
};

const home = makeHome('automations-kill');
const database = path.join(home.appData, 'corvane.db');
let app;

after(async () => {
  await app?.stop();
  home.remove();
});

function followUps() {
  const text = sqlite(database, `SELECT props FROM objects WHERE title = 'Follow-up' AND trashed_at IS NULL;`, 'json');
  return text === '' ? [] : JSON.parse(text).map((row) => JSON.parse(row.props));
}

const invoke = (command, args) => app.run(`window[arguments[0]].invoke(arguments[1], arguments[2]).then(done, (e) => done({ error: String(e) }));`, testGlobal, command, args);

async function pageUp() {
  await waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 30_000, 'the page did not start');
}

// Chooses the automations plugin (the engine starts with the page, and its first pass runs at
// once). A kill may come before page-local storage reached the disk, so each start checks.
async function chooseAutomations() {
  await pageUp();
  const chosen = await app.run(`done(localStorage.getItem(arguments[0]));`, SELECTION_KEY);
  if (chosen !== JSON.stringify(SELECTION)) {
    await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(SELECTION));
    await app.driver.navigate().refresh();
  }
}

test(`the date pass killed ${KILLS} times creates exactly one follow-up per past-due task`, async () => {
  app = await startApp('automations-kill', { home });
  await pageUp();
  // The tasks are made in one script, longer than WebDriver's usual limit.
  await app.driver.manage().setTimeouts({ script: 300_000 });
  const project = await invoke('create_object', { type: 'project', title: 'Overdue', props: JSON.stringify({ _automations: [RULE] }) });
  assert.equal(typeof project.id, 'string', JSON.stringify(project));
  const made = await app.run(
    `const [global, parentId, count] = arguments;
     (async () => {
       const ids = [];
       for (let index = 0; index < count; index += 1) {
         const task = await window[global].invoke('create_object', { type: 'task', title: 'Task ' + index, parentId, props: JSON.stringify({ status: 'todo', due: '2020-01-' + String((index % 28) + 1).padStart(2, '0') }) });
         ids.push(task.id);
       }
       done(ids);
     })().catch((e) => done(String(e)));`,
    testGlobal,
    project.id,
    TASKS,
  );
  assert.equal(made.length, TASKS, String(made));
  await chooseAutomations();

  for (let kill = 0; kill < KILLS; kill += 1) {
    const seen = followUps().length;
    const target = Math.min(TASKS - 1, seen + 1 + Math.floor(Math.random() * Math.max(1, (TASKS - seen) / 2)));
    await waitFor(() => followUps().length >= target || followUps().length >= TASKS, 300_000, `the pass did not reach ${target} follow-ups`);
    await killApp(app);
    app = await startApp('automations-kill', { home });
    await chooseAutomations();
  }
  await waitFor(() => followUps().length >= TASKS, 300_000, 'the pass did not finish');
  // A second look after the pass's writes settled: nothing more comes.
  await new Promise((resolve) => setTimeout(resolve, 2_000));
  const runs = followUps().map((props) => props._automationRun);
  assert.equal(runs.length, TASKS);
  assert.deepEqual(new Set(runs), new Set(made.map((id) => `${RULE.id}:${id}:date_reached`)));

  // The pass writes its log once it has ended, which on a busy machine can come a while after
  // its last follow-up.
  const storedLog = () => {
    const [stored] = JSON.parse(sqlite(database, `SELECT props FROM objects WHERE title = 'Overdue';`, 'json'));
    return JSON.parse(stored.props)._automationLog;
  };
  await waitFor(() => Array.isArray(storedLog()), 60_000, 'the pass stored no log');
  const log = storedLog().filter((entry) => entry.ruleId === RULE.id);
  const logged = log.map((entry) => entry.objectId);
  assert.equal(new Set(logged).size, logged.length, 'the log names a task twice');
  assert.ok(log.every((entry) => entry.status === 'success' && entry.changed === true));
  // The rule card counts the log's successes (at most the log's 200 entries; the entries of the
  // last moments before a kill are lost with it): each one stands for a follow-up that exists.
  const created = new Set(runs);
  assert.deepEqual(log.filter((entry) => !created.has(entry.executionKey)), [], 'the log counts a run that left no follow-up');
});
