// The project dashboard in the real window, through a project's Planning tab. A milestone kept
// two folders below the project shows on the planning board; "New planning item" creates a
// release in the project; right-clicking the milestone and choosing "Move to trash" trashes it.
// Screenshots land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startApp, waitFor } from './lib/harness.mjs';
import { chooseBuiltins, surfaceHelpers } from './lib/surfaces.mjs';

const SELECTION = ['corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.planning'];
const CARDS = '.core-dashboard-planning-card';

let app;

before(async () => {
  app = await startApp('project-dashboard');
  await chooseBuiltins(app, SELECTION);
});

after(async () => {
  await app?.stop();
  app?.home.remove();
});

const { call, shot, setField } = surfaceHelpers(() => app);
const cardTexts = () => app.run(`done([...document.querySelectorAll(arguments[0])].map((card) => card.textContent));`, CARDS);

test('the Planning tab gathers milestones from sub-folders, creates a release and trashes from the card menu', async () => {
  const project = await call('create_object', { type: 'project', title: 'Apollo', props: '{"statusSet":"simple"}' });
  const phase = await call('create_object', { type: 'folder', title: 'Phase 1', parentId: project.id });
  const sprint = await call('create_object', { type: 'folder', title: 'Sprint', parentId: phase.id });
  const beta = await call('create_object', { type: 'milestone', title: 'Beta', parentId: sprint.id, props: JSON.stringify({ status: 'planned', targetDate: '2026-04-01' }) });

  // The page learns of the new objects from the workspace-changed event; right after a start it may
  // not listen yet: click the row (or tell the page again), then the tab, until the board shows.
  await waitFor(
    async () =>
      app.run(
        `if (document.querySelector(arguments[0]) !== null) { done(true); return; }
         const tab = [...document.querySelectorAll('.core-object-tab')].find((button) => button.textContent === 'Planning');
         if (tab !== undefined && document.querySelector('.core-title-input')?.value === 'Apollo') { tab.click(); }
         else {
           const row = [...document.querySelectorAll('button.core-object-row')].find((button) => button.textContent.includes('Apollo'));
           if (row === undefined) { window.dispatchEvent(new CustomEvent('corvane:workspace-changed')); } else { row.click(); }
         }
         setTimeout(() => done(false), 200);`,
        CARDS,
      ),
    30_000,
    'the Planning tab did not show the board',
  ).catch(async (error) => {
    await app.screenshot('no-planning-board');
    const state = await app.run(
      `done({ title: document.querySelector('.core-title-input')?.value ?? null, tabs: [...document.querySelectorAll('.core-object-tab')].map((t) => t.textContent),
              dashboard: document.querySelector('.core-dashboard')?.textContent ?? null });`,
    );
    throw new Error(`${error.message}: ${JSON.stringify(state)}`);
  });
  assert.deepEqual(await cardTexts(), ['Beta2026-04-01']);
  assert.deepEqual(
    await app.run(`done([...document.querySelectorAll('.core-object-tab')].map((tab) => tab.textContent));`),
    ['Tasks', 'Timeline', 'Planning', 'Calendar'],
  );

  await app.run(`[...document.querySelectorAll('.core-dashboard button')].find((b) => b.textContent === 'New planning item').click(); done();`);
  await waitFor(async () => app.run(`done(document.querySelector('.core-dashboard-planning-form [data-field="status"]') !== null);`), 10_000, 'the form did not show its fields');
  await setField('.core-dashboard-planning-form [role="combobox"]', 'release');
  await setField('.core-dashboard-planning-form input', 'v1.0');
  await app.run(`document.querySelector('.core-dashboard-planning-form button[type="submit"]').click(); done();`);
  await waitFor(async () => (await cardTexts()).includes('v1.0No date'), 10_000, 'the release did not show');
  const [release] = (await call('query_objects', { parentId: project.id, type: 'release' }));
  assert.deepEqual([release.title, JSON.parse(release.props).status], ['v1.0', 'planned']);
  await shot('project-dashboard-planning');

  await app.run(
    `const card = [...document.querySelectorAll(arguments[0])].find((c) => c.textContent.startsWith('Beta'));
     const r = card.getBoundingClientRect();
     card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.top + 10 }));
     done();`,
    CARDS,
  );
  await app.run(`[...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent === 'Move to trash').click(); done();`);
  await waitFor(async () => (await call('get_object', { id: beta.id })).trashed_at !== null, 10_000, 'the milestone was not trashed');
  await waitFor(async () => !(await cardTexts()).some((text) => text.startsWith('Beta')), 10_000, 'the trashed milestone stayed on the board');
});
