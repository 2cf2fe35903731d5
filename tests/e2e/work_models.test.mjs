// Work models and planning in the real window. A workspace holds a "bug" record and a folder
// whose saved view filters on "bug" while the work models are off; after a restart with work
// models and planning on, the six types are there with their icons and colours, the record is
// an issue and the view filters on "issue". The Planning surface refuses an empty title, then
// creates the milestone "M1" in a project and lists it. Screenshots land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';

const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const WITHOUT_WORK_MODELS = ['corvane.search'];
const WITH_PLANNING = ['corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.planning'];
const SURFACE = 'article[data-plugin-surface="corvane.planning"]';

const home = makeHome('work-models');
let app;

after(async () => {
  await app?.stop();
  home.remove();
});

async function call(command, args = {}) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

const textOf = (selector) => app.run(`done(document.querySelector(arguments[0])?.textContent ?? null);`, selector);

async function shot(label) {
  await app.run(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await app.screenshot(label);
}

async function select(ids) {
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(ids));
}

async function waitForText(selector, expected) {
  await waitFor(async () => (await textOf(selector)) === expected, 10_000, `${selector} did not read "${expected}"`).catch(async (error) => {
    throw new Error(`${error.message}; it reads ${JSON.stringify(await textOf(selector))}`);
  });
}

async function setField(selector, value) {
  await app.run(
    `const field = document.querySelector(arguments[0]);
     const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
     setter.call(field, arguments[1]);
     field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
     done();`,
    selector,
    value,
  );
}

async function clickButton(label) {
  const clicked = await app.run(
    `const button = [...document.querySelectorAll(arguments[1] + ' button')].find((b) => b.textContent === arguments[0]);
     button?.click();
     done(button !== undefined);`,
    label,
    SURFACE,
  );
  assert.equal(clicked, true, `no button "${label}"`);
}

test('a restart with work models on installs the six types and moves bug records and views to issues', async () => {
  app = await startApp('work-models-before', { home });
  await waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not start');
  await select(WITHOUT_WORK_MODELS);
  await app.driver.navigate().refresh();
  await waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not come back');
  await call('upsert_type', { name: 'bug', schema: '{"fields":{}}' });
  const bug = await call('create_object', { type: 'bug', title: 'Crash on save' });
  const views = [{ id: 'v1', name: 'Bugs', layout: 'list', typeFilter: 'bug', query: { kind: 'group', combinator: 'and', children: [
    { kind: 'condition', field: 'type', operator: 'equals', value: 'bug' },
    { kind: 'condition', field: 'tags', operator: 'equals', value: 'bug' },
  ] } }];
  const folder = await call('create_object', { type: 'folder', title: 'Triage', props: JSON.stringify({ _views: views }) });
  await select(WITH_PLANNING);
  await app.stop();

  app = await startApp('work-models-after', { home });
  await waitFor(async () => (await call('get_object', { id: bug.id }))?.type === 'issue', 20_000, 'the bug record was not retyped');
  const types = await call('list_types');
  const byName = new Map(types.map((type) => [type.name, type]));
  assert.deepEqual(
    ['task', 'issue', 'project', 'milestone', 'cycle', 'release'].map((name) => [name, byName.get(name)?.icon, byName.get(name)?.color]),
    [
      ['task', '✅', '#3b82f6'],
      ['issue', '🐞', '#b85c5c'],
      ['project', '📁', '#f59e0b'],
      ['milestone', '🎯', '#8b5cf6'],
      ['cycle', '🔄', '#0ea5e9'],
      ['release', '🚀', '#10b981'],
    ],
  );
  assert.deepEqual(Object.keys(JSON.parse(byName.get('issue').schema).fields).slice(0, 3), ['status', 'priority', 'severity']);
  await waitFor(async () => (await call('get_object', { id: folder.id })).props.includes('"issue"'), 10_000, 'the saved view was not rewritten');
  const [view] = JSON.parse((await call('get_object', { id: folder.id })).props)._views;
  assert.deepEqual([view.typeFilter, ...view.query.children.map((child) => child.value)], ['issue', 'issue', 'bug']);
});

test('the Planning surface refuses an empty title, then creates M1 in a project and lists it', async () => {
  const project = await call('create_object', { type: 'project', title: 'Apollo', props: '{"statusSet":"simple"}' });
  await waitFor(
    async () =>
      app.run(
        `if (document.querySelector(arguments[0])) { done(true); return; }
         window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { section: arguments[1] } }));
         setTimeout(() => done(false), 200);`,
        SURFACE,
        'plugin-view:corvane.planning:surface',
      ),
    20_000,
    'the Planning surface did not show',
  );
  await waitForText(`${SURFACE} .planning-empty`, 'No planning items yet. Create the first milestone, cycle or release.');
  await waitFor(async () => app.run(`done(document.querySelector(arguments[0] + ' [data-field="status"] select') !== null);`, SURFACE), 10_000, 'the type fields did not show');
  await shot('planning-empty');
  await clickButton('Create planning item');
  await waitForText(`${SURFACE} [role="alert"]`, 'Add a title before creating a planning item.');
  await shot('planning-no-title');

  const card = `${SURFACE} section[aria-label="New planning record"]`;
  await setField(`${card} label:nth-of-type(2) input`, 'M1');
  await setField(`${card} label:nth-of-type(3) select`, project.id);
  await clickButton('Create planning item');
  await waitForText(`${SURFACE} [role="status"]`, 'Milestone created.');
  await waitFor(async () => (await textOf(`${SURFACE} .planning-item strong`)) === 'M1', 10_000, 'M1 is not listed');
  const [made] = await call('query_objects', { parentId: project.id });
  assert.deepEqual([made.type, made.title, JSON.parse(made.props).status], ['milestone', 'M1', 'planned']);
  await shot('planning-created');
});
