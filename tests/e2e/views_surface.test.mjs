// The views surface in the real window. A project with eight tasks opens its Tasks tab as a
// kanban board; cards dragged with real pointer actions land in "Done" and "No status"; a
// recurring task marked done shows its next occurrence under "Triage". In Table, a click on
// the Due header sorts with empty dates last and the sort survives a restart. A double-click
// on a calendar day with Enter makes one record. "Export CSV" writes a guarded CR LF file whose
// import into a folder gives the same titles. Screenshots of the five layouts, light and dark,
// land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { lineDocument } from './lib/notes.mjs';
import { surfaceHelpers } from './lib/surfaces.mjs';

const SURFACE = '.core-views-surface';
const LAYOUTS = ['Gallery', 'List', 'Table', 'Kanban', 'Calendar'];

const home = makeHome('views-surface');
let app;
let project;
let folder;

const { call, shot } = surfaceHelpers(() => app);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function reloadPage() {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
}

async function openByRow(title) {
  const row = By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`);
  // The sidebar may redraw between finding the row and clicking it: found and clicked again then.
  await waitFor(
    async () => {
      const rows = await app.driver.findElements(row);
      if (rows.length === 0) {
        return false;
      }
      await rows[0].click();
      return true;
    },
    15_000,
    `no sidebar row "${title}"`,
  );
  await waitFor(async () => (await app.driver.findElements(By.css(SURFACE))).length > 0, 15_000, `"${title}" shows no views surface`);
}

const cardTitles = (column) =>
  app.driver.executeScript(
    `const section = document.querySelector('section[aria-label="' + arguments[0] + '"]');
     return section === null ? null : [...section.querySelectorAll('.core-views-card .core-views-title')].map((title) => title.textContent);`,
    column,
  );

async function clickIn(label, scope = SURFACE) {
  const clicked = await app.driver.executeScript(
    `const button = [...document.querySelectorAll(arguments[1] + ' button, .core-views-menu button')].find((b) => b.textContent === arguments[0] || b.getAttribute('aria-label') === arguments[0]);
     button?.click();
     return button !== undefined;`,
    label,
    scope,
  );
  assert.equal(clicked, true, `no button "${label}"`);
}

// The layout buttons take a click once the view is read: a click made before then is made again.
async function setLayout(label) {
  const name = label.toLowerCase();
  const shown = async () => (await app.driver.findElements(By.css(`.core-views-layout.core-views-${name}`))).length > 0;
  for (let attempt = 0; attempt < 5 && !(await shown()); attempt += 1) {
    await clickIn(label, `${SURFACE} .core-views-layouts`);
    await waitFor(shown, 2_000, `no ${label} layout`).catch(() => {});
  }
  assert.equal(await shown(), true, `no ${label} layout`);
}

// A real pointer drag: press on the card and move past the threshold; then, with the board
// showing every column, bring the target column into view and release over it. The pointer
// stays pressed between the two action sequences.
async function drag(cardTitle, column) {
  const card = await app.driver.findElement(By.xpath(`//div[contains(@class,'core-views-card')][.//span[text()='${cardTitle}']]`));
  await app.driver.executeScript(`arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });`, card);
  await app.driver.actions({ async: true }).move({ origin: card }).press().move({ origin: card, x: 12, y: 6 }).perform();
  const target = await app.driver.findElement(By.css(`section[aria-label="${column}"] .core-views-column-head`));
  await app.driver.executeScript(`arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });`, target);
  await app.driver.actions({ async: true }).move({ origin: target }).release().perform();
}

const stored = async (id) => JSON.parse((await call('get_object', { id })).props);

before(async () => {
  app = await startApp('views-surface', { home });
  // As the work models' "create-project" makes them: primary statuses only.
  project = await call('create_object', { type: 'project', title: 'Apollo', content: lineDocument(''), props: '{"statusSet":"simple"}' });
  folder = await call('create_object', { type: 'folder', title: 'Inbox', content: lineDocument(''), props: '{}' });
  const tasks = [
    ['Write spec', { status: 'todo', priority: 'high', due: '2026-03-10' }],
    ['Review draft', { status: 'in-progress', priority: 'medium' }],
    ['Fix login', { status: 'blocked', priority: 'urgent', due: '2026-02-01' }],
    ['Ship beta', { status: 'todo', due: '2026-04-01', tags: ['release'] }],
    ['Water plants', { status: 'todo', recurrence: 'weekly', due: '2026-01-05' }],
    ['Loose end', { priority: 'low' }],
    ['=SUM(A1)', { status: 'todo' }],
    ['Old chore', { status: 'done', due: '2025-12-01' }],
  ];
  for (const [title, props] of tasks) {
    await call('create_object', { type: 'task', title, content: lineDocument(''), props: JSON.stringify(props), parentId: project.id });
  }
  await reloadPage();
});

after(async () => {
  await app?.stop();
  home.remove();
});

test('a project with eight tasks opens its Tasks tab as a kanban board; drags store "done" and drop the status', async () => {
  await openByRow('Apollo');
  await waitFor(async () => (await app.driver.findElements(By.css('.core-views-kanban .core-views-card'))).length === 8, 15_000, 'the board does not show eight cards');
  assert.deepEqual(await cardTitles('No status'), ['Loose end']);
  await shot('kanban-board');
  const [task] = (await call('query_objects', { parentId: project.id, limit: 50 })).filter((object) => object.title === 'Write spec');
  await waitFor(
    async () => {
      if ((await stored(task.id)).status !== 'done') {
        await drag('Write spec', 'Done');
        await sleep(300);
      }
      return (await stored(task.id)).status === 'done';
    },
    15_000,
    'the card dragged to Done did not store "done"',
  );
  await waitFor(async () => (await cardTitles('Done'))?.includes('Write spec'), 5_000, 'the card is not under Done');
  const [review] = (await call('query_objects', { parentId: project.id, limit: 50 })).filter((object) => object.title === 'Review draft');
  await waitFor(
    async () => {
      if ('status' in (await stored(review.id))) {
        await drag('Review draft', 'No status');
        await sleep(300);
      }
      return !('status' in (await stored(review.id)));
    },
    15_000,
    'the card dropped on No status kept its status',
  );
  await waitFor(async () => (await cardTitles('No status'))?.includes('Review draft'), 5_000, 'the card is not under No status');
  await shot('kanban-after-drags');
});

test('a recurring task marked done shows its next occurrence under Triage', async () => {
  const [water] = (await call('query_objects', { parentId: project.id, limit: 50 })).filter((object) => object.title === 'Water plants');
  await waitFor(
    async () => {
      if ((await stored(water.id)).status !== 'done') {
        await drag('Water plants', 'Done');
        await sleep(300);
      }
      return (await stored(water.id)).status === 'done';
    },
    15_000,
    'the recurring card dragged to Done did not store "done"',
  );
  await waitFor(async () => (await cardTitles('Triage'))?.includes('Water plants'), 15_000, 'no next occurrence under Triage');
  const occurrences = (await call('query_objects', { parentId: project.id, limit: 50 })).filter((object) => object.title === 'Water plants');
  assert.deepEqual(occurrences.map((object) => JSON.parse(object.props).status).sort(), ['done', 'triage']);
  await shot('kanban-recurring');
});

const tableTitles = () =>
  app.driver.executeScript(`return [...document.querySelectorAll('.core-views-table-row [data-column="title"]')].map((cell) => cell.textContent);`);

test('in Table a Due header click sorts with empty dates last, and the sort survives a restart', async () => {
  await setLayout('Table');
  await app.driver.findElement(By.css('.core-views-th[data-column="due"]')).click();
  const dated = ['Old chore', 'Water plants', 'Water plants', 'Fix login', 'Write spec', 'Ship beta'];
  await waitFor(async () => JSON.stringify((await tableTitles()).slice(0, 6)) === JSON.stringify(dated), 15_000, 'the rows are not sorted by due date');
  const sorted = await tableTitles();
  assert.deepEqual(sorted.slice(6).sort(), ['=SUM(A1)', 'Loose end', 'Review draft']);
  await shot('table-sorted');
  await waitFor(async () => (await stored(project.id))._views?.[0]?.columnSort?.id === 'due', 5_000, 'the sort was not stored');
  await app.stop();
  app = await startApp('views-surface-restarted', { home });
  await openByRow('Apollo');
  await waitFor(async () => (await tableTitles()).length === sorted.length, 15_000, 'the table did not come back');
  assert.deepEqual(await tableTitles(), sorted);
  assert.equal(await app.driver.findElement(By.css('.core-views-th[data-column="due"]')).getAttribute('aria-sort'), 'ascending');
});

test('a double-click on a calendar day with Enter makes exactly one record', async () => {
  await setLayout('Calendar');
  const day = await app.driver.executeScript(`return document.querySelector('.core-views-day.is-today')?.getAttribute('data-day') ?? null;`);
  assert.notEqual(day, null);
  const before = (await call('query_objects', { parentId: project.id, limit: 50 })).length;
  await waitFor(
    async () => {
      if ((await app.driver.findElements(By.css('input[aria-label^="New task on"]'))).length === 0) {
        await app.driver.actions({ async: true }).doubleClick(await app.driver.findElement(By.css('.core-views-day.is-today .core-views-day-number'))).perform();
        await sleep(200);
      }
      return (await app.driver.findElements(By.css('input[aria-label^="New task on"]'))).length === 1;
    },
    10_000,
    'the quick-create input did not open',
  );
  const input = await app.driver.findElement(By.css('input[aria-label^="New task on"]'));
  await input.sendKeys('Call the printer', Key.ENTER);
  await waitFor(async () => (await call('query_objects', { parentId: project.id, limit: 50 })).length === before + 1, 10_000, 'no record was made');
  await sleep(800);
  const made = (await call('query_objects', { parentId: project.id, limit: 50 })).filter((object) => object.title === 'Call the printer');
  assert.equal(made.length, 1);
  // The first open status of a task in a project of primary statuses.
  assert.deepEqual(JSON.parse(made[0].props), { priority: '', due: day, status: 'todo' });
  await shot('calendar-quick-create');
});

test('Export CSV guards the formula title with CR LF lines, and an import into a folder gives the same titles', async () => {
  await setLayout('Gallery');
  await clickIn('More actions');
  await clickIn('Export CSV');
  const file = path.join(home.appData, 'exports', 'Tasks.csv');
  let text = '';
  await waitFor(
    async () => {
      try {
        text = readFileSync(file, 'utf8');
        return text.length > 0;
      } catch {
        return false;
      }
    },
    10_000,
    'no export file',
  );
  const lines = text.split('\r\n');
  assert.equal(lines.at(-1), '');
  assert.equal(text.replace(/\r\n/g, '').includes('\n'), false);
  assert.ok(lines.includes("'=SUM(A1),task,todo,,,,"), `no guarded formula line in ${JSON.stringify(lines)}`);
  const exported = (await call('query_objects', { parentId: project.id, limit: 50 })).map((object) => object.title).sort();

  await openByRow('Inbox');
  await clickIn('More actions');
  await clickIn('Import CSV');
  await app.driver.executeScript(
    `const input = document.querySelector('.core-views-import input[type="file"]');
     const transfer = new DataTransfer();
     transfer.items.add(new File([arguments[0]], 'Tasks.csv', { type: 'text/csv' }));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    text,
  );
  await waitFor(async () => (await app.driver.findElements(By.xpath(`//section[contains(@class,'core-views-import')]//button[text()='Import']`))).length > 0, 10_000, 'the mapping did not show');
  await shot('csv-import-mapping');
  await app.driver.findElement(By.xpath(`//section[contains(@class,'core-views-import')]//button[text()='Import']`)).click();
  await waitFor(async () => (await call('query_objects', { parentId: folder.id, limit: 50 })).length === exported.length, 15_000, 'the import made a different count');
  const imported = (await call('query_objects', { parentId: folder.id, limit: 50 })).map((object) => object.title).sort();
  assert.deepEqual(imported, exported);
});

test('the five layouts, light and dark', async () => {
  await openByRow('Apollo');
  for (const night of [false, true]) {
    await app.driver.executeScript(
      `const root = document.documentElement;
       root.classList.toggle('core-night', arguments[0]);
       root.setAttribute('data-corvane-mode', arguments[0] ? 'dark' : 'light');`,
      night,
    );
    for (const layout of LAYOUTS) {
      await setLayout(layout);
      await shot(`${layout.toLowerCase()}-${night ? 'dark' : 'light'}`);
    }
  }
});
