// Work models and planning in the real window. A workspace holds a "bug" record and a folder
// whose saved view filters on "bug" while the work models are off; after a restart with work
// models and planning on, the six types are there with their icons and colours, the record is
// an issue and the view filters on "issue". The Planning surface refuses an empty title, then
// creates the milestone "M1" in a project and lists it; the Work models surface reinstalls the
// type schemas. Screenshots land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { surfaceHelpers } from './lib/surfaces.mjs';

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

const { call, textOf, shot, openSurface, setField, clickButton, waitForText } = surfaceHelpers(() => app);

async function select(ids) {
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(ids));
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
      // A new workspace already has an issue type with a colour of its own, which stays.
      ['issue', '🐞', '#dc2626'],
      ['project', '📁', '#f59e0b'],
      ['milestone', '🎯', '#8b5cf6'],
      ['cycle', '🔄', '#0ea5e9'],
      ['release', '🚀', '#10b981'],
    ],
  );
  const issueFields = JSON.parse(byName.get('issue').schema).fields;
  assert.deepEqual(issueFields.status.options, ['triage', 'open', 'assigned', 'in-progress', 'pending', 'waiting', 'blocked', 'resolved', 'closed']);
  assert.deepEqual(issueFields.severity.options, ['minor', 'moderate', 'major', 'critical']);
  await waitFor(async () => (await call('get_object', { id: folder.id })).props.includes('"issue"'), 10_000, 'the saved view was not rewritten');
  const [view] = JSON.parse((await call('get_object', { id: folder.id })).props)._views;
  assert.deepEqual([view.typeFilter, ...view.query.children.map((child) => child.value)], ['issue', 'issue', 'bug']);
});

test('the Planning surface refuses an empty title, then creates M1 in a project and lists it', async () => {
  const project = await call('create_object', { type: 'project', title: 'Apollo', props: '{"statusSet":"simple"}' });
  await openSurface('corvane.planning');
  await waitForText(`${SURFACE} .planning-empty`, 'No planning items yet. Create the first milestone, cycle or release.');
  await waitFor(async () => app.run(`done(document.querySelector(arguments[0] + ' [data-field="status"] [role="combobox"]') !== null);`, SURFACE), 10_000, 'the type fields did not show');
  await shot('planning-empty');
  await clickButton('Create planning item');
  await waitForText(`${SURFACE} [role="alert"]`, 'Add a title before creating a planning item.');
  await shot('planning-no-title');

  const card = `${SURFACE} section[aria-label="New planning record"]`;
  await setField(`${card} label:nth-of-type(2) input`, 'M1');
  await setField(`${card} label:nth-of-type(3) [role="combobox"]`, project.id);
  await clickButton('Create planning item');
  await waitForText(`${SURFACE} [role="status"]`, 'Milestone created.');
  await waitFor(async () => (await textOf(`${SURFACE} .planning-item strong`)) === 'M1', 10_000, 'M1 is not listed');
  const [made] = await call('query_objects', { parentId: project.id });
  assert.deepEqual([made.type, made.title, JSON.parse(made.props).status], ['milestone', 'M1', 'planned']);
  await shot('planning-created');
});

test('the Work models surface reinstalls the type schemas', async () => {
  await openSurface('corvane.work-models');
  const surface = 'article[data-plugin-surface="corvane.work-models"]';
  await waitForText(`${surface} .builtin-surface-intro`, 'Activates the task, issue, project, milestone, cycle and release types, editable from any project view. Records are created and managed in the workspace, not here.');
  await clickButton('Reinstall type schemas');
  await waitForText(`${surface} [role="status"]`, '6 work models ready.');
  await shot('work-models-surface');
});
