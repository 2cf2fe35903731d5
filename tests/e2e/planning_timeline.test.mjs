// The project Timeline in the real window, started with TZ=America/New_York. A project holds
// Alpha → Beta → Gamma (finish-start) and a milestone. Alpha's bar, dragged two days later with
// real pointer actions, moves Beta and Gamma (their props read back); Gamma dragged before Beta's
// end is refused with the dependency message; the row menu adds a predecessor to the milestone and
// offers no item that would close a loop, and a link dragged from Gamma to Alpha is refused as
// circular. The 2 March bar starts on the 2 March gridline although the zone is five hours
// behind UTC. Screenshots, light and dark, land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { drag } from './lib/boards.mjs';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { surfaceHelpers } from './lib/surfaces.mjs';

const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const WITH_PLANNING = ['corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.planning'];
const MESSAGE = '.core-dashboard-message';

const home = makeHome('planning-timeline');
let app;
const ids = {};
const { call, textOf, shot } = surfaceHelpers(() => app);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const stored = async (id) => JSON.parse((await call('get_object', { id })).props);
const started = () => waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not start');

before(async () => {
  app = await startApp('planning-timeline', { home, env: { TZ: 'America/New_York' } });
  await started();
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(WITH_PLANNING));
  await app.driver.navigate().refresh();
  await started();
  await waitFor(async () => (await call('list_types')).some((type) => type.name === 'milestone'), 20_000, 'the planning types were not installed');
  const project = await call('create_object', { type: 'project', title: 'Orbit', props: JSON.stringify({ statusSet: 'simple' }) });
  const make = async (type, title, props) => (await call('create_object', { type, title, props: JSON.stringify(props), parentId: project.id })).id;
  ids.a = await make('task', 'Alpha', { status: 'in-progress', startDate: '2026-03-02', due: '2026-03-04' });
  ids.b = await make('task', 'Beta', { status: 'todo', startDate: '2026-03-04', due: '2026-03-06', deps: [{ on: ids.a, kind: 'finish-start' }] });
  ids.c = await make('task', 'Gamma', { status: 'blocked', startDate: '2026-03-06', due: '2026-03-07', deps: [{ on: ids.b, kind: 'finish-start' }] });
  ids.m = await make('milestone', 'Launch', { status: 'planned', targetDate: '2026-03-12' });
  await app.driver.navigate().refresh();
  await started();
  // The project's sidebar row, then its Timeline tab, until the chart shows its four rows.
  await waitFor(
    async () =>
      app.run(
        `if (document.querySelectorAll('[data-timeline-row]').length === 4) { done(true); return; }
         const tab = [...document.querySelectorAll('.core-object-tab')].find((b) => b.textContent === 'Timeline');
         if (tab !== undefined && document.querySelector('.core-title-input')?.value === 'Orbit') { tab.click(); }
         else { [...document.querySelectorAll('button.core-object-row')].find((b) => b.textContent.includes('Orbit'))?.click(); }
         setTimeout(() => done(false), 300);`,
      ),
    30_000,
    'the Timeline tab did not show four rows',
  );
});

after(async () => {
  await app?.stop();
  home.remove();
});

// Left edges of a bar and of a day's gridline, and the width of one day in pixels (Alpha's bar
// always lasts two days).
const geometry = (barId, day) =>
  app.run(
    `const bar = document.querySelector('[data-timeline-bar="' + arguments[0] + '"]').getBoundingClientRect();
     const line = [...document.querySelectorAll('.core-gantt-gridline')].find((element) => element.dataset.day === arguments[1]);
     const alpha = document.querySelector('[data-timeline-bar="' + arguments[2] + '"]').getBoundingClientRect();
     done({ bar: bar.left, line: line?.getBoundingClientRect().left ?? null, dayPx: alpha.width / 2 });`,
    barId,
    day,
    ids.a,
  );

async function dragBar(id, days) {
  const { dayPx } = await geometry(id, '');
  const bar = await app.driver.findElement(By.css(`[data-timeline-bar="${id}"]`));
  await drag(app, bar, { x: Math.round(days * dayPx), y: 0 }, { steps: 8 });
}

test('the 2 March bar starts on the 2 March gridline in New York', async () => {
  assert.equal(await app.run(`done(new Date(2026, 2, 2).getTimezoneOffset());`), 300);
  const { bar, line } = await geometry(ids.a, '2026-03-02');
  assert.notEqual(line, null, 'no gridline for 2 March');
  assert.ok(Math.abs(bar - line) <= 1, `the bar starts at ${bar}, the 2 March line at ${line}`);
  await shot('timeline-light');
});

test('dragging Alpha two days later moves Beta and Gamma; Gamma before Beta ends is refused', async () => {
  await waitFor(
    async () => {
      if ((await stored(ids.a)).startDate === '2026-03-02') {
        await dragBar(ids.a, 2);
        // A drop that was heard is stored within seconds even on a busy machine; only a drop
        // that was not is tried again, so Alpha never moves twice.
        const until = Date.now() + 5_000;
        while (Date.now() < until && (await stored(ids.a)).startDate === '2026-03-02') {
          await sleep(200);
        }
      }
      return (await stored(ids.a)).startDate !== '2026-03-02';
    },
    30_000,
    'the drag of Alpha stored nothing',
  );
  const moved = await stored(ids.a);
  assert.deepEqual([moved.startDate, moved.due], ['2026-03-04', '2026-03-06'], 'the drop did not move Alpha by two days');
  await waitFor(async () => (await stored(ids.c)).startDate === '2026-03-08', 10_000, 'Gamma did not move').catch(async (error) => {
    const dates = await Promise.all([ids.a, ids.b, ids.c].map(async (id) => { const p = await stored(id); return `${p.startDate}..${p.due}`; }));
    throw new Error(`${error.message}; stored ${dates.join(', ')}; message: ${JSON.stringify(await textOf(MESSAGE).catch(() => null))}`);
  });
  const [a, b, c] = [await stored(ids.a), await stored(ids.b), await stored(ids.c)];
  assert.deepEqual(
    [a.startDate, a.due, b.startDate, b.due, c.startDate, c.due],
    ['2026-03-04', '2026-03-06', '2026-03-06', '2026-03-08', '2026-03-08', '2026-03-09'],
  );
  assert.equal((await stored(ids.m)).targetDate, '2026-03-12');
  await waitFor(async () => (await geometry(ids.c, '')).bar > 0, 5_000, 'the chart did not come back');

  const refusal = '"Gamma" cannot start before 2026-03-08 — one of its dependencies requires it.';
  await waitFor(
    async () => {
      await dragBar(ids.c, -3);
      await sleep(300);
      return (await textOf(MESSAGE)) === refusal;
    },
    20_000,
    'the refusal did not show',
  );
  assert.equal((await stored(ids.c)).startDate, '2026-03-08');
  await shot('timeline-refused');
});

const menuOf = (id) =>
  app.run(
    `const row = document.querySelector('[data-timeline-row="' + arguments[0] + '"]');
     row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 200, clientY: row.getBoundingClientRect().top + 20 }));
     setTimeout(() => done(document.querySelector('.core-gantt-menu') !== null), 100);`,
    id,
  );

// Opens the flyout `label` of the open row menu and answers the candidates it lists.
const flyout = (label) =>
  app.run(
    `[...document.querySelectorAll('.core-gantt-menu button')].find((b) => b.textContent === arguments[0])?.click();
     setTimeout(() => done([...document.querySelectorAll('.core-gantt-menu [data-candidate]')].map((b) => b.textContent)), 100);`,
    label,
  );

test('the row menu adds a predecessor and offers none that closes a loop; a circular link is refused', async () => {
  await waitFor(() => menuOf(ids.m), 10_000, 'the milestone menu did not open');
  assert.deepEqual((await flyout('After it finishes ▸')).sort(), ['Alpha', 'Beta', 'Gamma']);
  await shot('timeline-menu');
  await app.run(`document.querySelector('.core-gantt-menu [data-candidate="' + arguments[0] + '"]').click(); done();`, ids.c);
  await waitFor(async () => (await stored(ids.m)).deps?.length === 1, 10_000, 'the dependency was not stored');
  assert.deepEqual((await stored(ids.m)).deps, [{ on: ids.c, kind: 'finish-start' }]);

  await waitFor(() => menuOf(ids.a), 10_000, 'the menu of Alpha did not open');
  assert.deepEqual(await flyout('When it starts ▸'), []);
  assert.equal(await textOf('.core-gantt-menu-empty'), 'Nothing else can go before this one.');
  await app.run(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); done();`);
  await waitFor(async () => (await app.run(`done(document.querySelector('.core-gantt-menu') === null);`)), 5_000, 'the menu did not close');

  await waitFor(
    async () => {
      const handle = await app.driver.findElement(By.css(`[data-timeline-bar="${ids.c}"] .core-gantt-link`));
      const target = await app.driver.findElement(By.css(`[data-timeline-row="${ids.a}"] .core-gantt-name`));
      await drag(app, handle, target);
      await sleep(300);
      return (await textOf(MESSAGE)) === 'That link would create a circular dependency.';
    },
    20_000,
    'the circular link was not refused',
  );
  assert.equal((await stored(ids.a)).deps, undefined);
});

test('the timeline in dark mode', async () => {
  await app.run(
    `const root = document.documentElement;
     root.classList.add('core-night');
     root.setAttribute('data-corvane-mode', 'dark');
     done();`,
  );
  await shot('timeline-dark');
});
