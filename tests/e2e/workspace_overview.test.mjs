// A space's Overview tab in the real window, one app start. The space holds an open project
// with an overdue and a soon-due task, a completed project whose overdue task is counted
// nowhere, a note with an unticked checklist item and a loose task titled with markup. The
// Overview shows the sections (screenshot in build/e2e-artifacts), the markup title as text;
// the capture line adds a task under "No due date"; Triage moves the loose task into the project.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { lineDocument } from './lib/notes.mjs';
import { surfaceHelpers } from './lib/surfaces.mjs';

const HOSTILE = '<img src=x onerror="window.__overviewHit = 1">';
const home = makeHome('workspace-overview');
let app;
let space;
let project;

const { call, shot } = surfaceHelpers(() => app);

// A local day `offset` days from today, as the window (same machine, same zone) reads it.
function day(offset) {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
}

const make = (type, title, parentId, props = {}, text = '') =>
  call('create_object', { type, title, content: lineDocument(text), props: JSON.stringify(props), ...(parentId ? { parentId } : {}) });

const sectionTexts = (name, selector) =>
  app.run(`done([...document.querySelectorAll('.wd-section-' + arguments[0] + ' ' + arguments[1])].map((node) => node.textContent));`, name, selector);

before(async () => {
  app = await startApp('workspace-overview', { home });
  space = await make('space', 'Home', null);
  project = await make('project', 'Launch', space.id, { status: 'active', statusSet: 'simple' });
  await make('task', 'Fix login', project.id, { status: 'todo', priority: 'urgent', due: day(-1) });
  await make('task', 'Write notes', project.id, { status: 'todo', due: day(3) });
  const old = await make('project', 'Old launch', space.id, { status: 'completed' });
  await make('task', 'Forgotten chore', old.id, { status: 'todo', due: day(-1) });
  await make('note', 'Shopping', space.id, {}, 'Before Friday:\n- [ ] Buy milk\n- [x] Buy bread');
  await make('task', HOSTILE, space.id, { status: 'triage' });
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
});

after(async () => {
  await app?.stop();
  home.remove();
});

test("a space's Overview shows the sections, with a markup title as text", async () => {
  // Right after a reload the sidebar may not listen yet: click until the dashboard shows.
  await waitFor(
    async () =>
      app.run(
        `if (document.querySelector('.wd-metrics')) { done(true); return; }
         [...document.querySelectorAll('button.core-object-row')].find((row) => row.textContent.trim() === 'Home')?.click();
         setTimeout(() => done(false), 300);`,
      ),
    20_000,
    'the Overview of Home did not show',
  );
  assert.equal(await app.run(`done(document.querySelector('.core-object-tab.is-active')?.textContent ?? null);`), 'Overview');
  assert.deepEqual(await app.run(`done([...document.querySelectorAll('.wd-metric')].map((m) => m.textContent));`), ['1overdue', '0today', '1next 7 days', '1no due date']);
  assert.deepEqual(await sectionTexts('overdue', '.wd-link'), ['Fix login']);
  assert.deepEqual(await sectionTexts('next', '.wd-link'), ['Write notes']);
  assert.deepEqual(await sectionTexts('undated', '.wd-link'), [HOSTILE]);
  assert.deepEqual(await sectionTexts('triage', '.wd-link'), [HOSTILE]);
  assert.deepEqual(await sectionTexts('projects', '.wd-project-open'), ['Open: 2 (with due date: 2)']);
  await waitFor(async () => (await sectionTexts('checklists', '.wd-check-text')).join() === 'Buy milk', 10_000, 'the checklist item did not show');
  assert.equal(await app.run(`done([document.querySelectorAll('.wd-dashboard img').length, window.__overviewHit ?? null]);`).then(JSON.stringify), '[0,null]');
  await shot('overview');
});

test('the capture line adds a task under "No due date"', async () => {
  const input = await app.driver.findElement(By.css('.wd-capture-input'));
  await input.sendKeys('Call the plumber', Key.ENTER);
  await waitFor(async () => (await sectionTexts('undated', '.wd-link')).includes('Call the plumber'), 10_000, 'the captured task did not show');
  const made = (await call('query_objects', { parentId: space.id, type: 'task', limit: 50 })).filter((object) => object.title === 'Call the plumber');
  assert.equal(made.length, 1);
  assert.equal(JSON.parse(made[0].props).status, 'triage');
  assert.equal(await input.getAttribute('value'), '');
});

test('Triage moves a task into a project', async () => {
  // The capture above still redraws the page for a moment; a row it replaced is found again.
  await waitFor(
    async () => {
      const row = await app.driver.executeScript(
        `return [...document.querySelectorAll('.wd-triage-row')].find((row) => row.querySelector('.wd-link').textContent === arguments[0]) ?? null;`,
        HOSTILE,
      );
      assert.ok(row, 'no triage row for the task');
      await row.findElement(By.css('[role="combobox"][aria-label="Project"]')).click();
      return true;
    },
    10_000,
    'the project list of the triage row did not open',
  );
  await shot('overview-triage-list');
  await app.driver.findElement(By.xpath(`//*[@role='listbox']/*[@role='option'][text()='Launch']`)).click();
  await waitFor(async () => !(await sectionTexts('triage', '.wd-link')).includes(HOSTILE), 10_000, 'the task stayed in Triage');
  const moved = (await call('query_objects', { parentId: project.id, limit: 50 })).find((object) => object.title === HOSTILE);
  assert.ok(moved, 'the task is not in the project');
  assert.deepEqual(await sectionTexts('projects', '.wd-project-open'), ['Open: 3 (with due date: 2)']);
});
