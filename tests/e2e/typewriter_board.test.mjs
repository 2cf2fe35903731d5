// The typewriter's Board and Codex tabs on the real window: a scene card dragged on the Board snaps
// to the grid and its place lands in the manuscript's props, two cards grouped make a frame, an
// arrow drawn between two cards makes a `tw.leads` relation, and a character linked as POV in the
// Codex shows on its scene's row in the Manuscript tab.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, Key, Origin } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { drag, openRow, reloadPage } from './lib/boards.mjs';
import { surfaceHelpers } from './lib/surfaces.mjs';

const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.editor-extensions', 'corvane.properties', 'corvane.search', 'corvane.views', 'corvane.whiteboard', 'corvane.work-models', 'corvane.typewriter'];
const TYPE = (kind) => `corvane.typewriter.${kind}`;

let app;
const { call, shot } = surfaceHelpers(() => app);
let manuscript;
let scenes;
const characters = {};

const manuscriptProps = async () => JSON.parse((await call('get_object', { id: manuscript.id })).props);

// Clicks the object tab `label` of the open manuscript until `ready` shows.
async function openTab(label, ready) {
  await waitFor(
    async () =>
      app.run(
        `if (document.querySelector(arguments[1])) { done(true); return; }
         [...document.querySelectorAll('.core-object-tab')].find((t) => t.textContent === arguments[0])?.click();
         setTimeout(() => done(document.querySelector(arguments[1]) !== null), 300);`,
        label,
        ready,
      ),
    15_000,
    `the ${label} tab did not show ${ready}`,
  );
}

before(async () => {
  app = await startApp('typewriter-board');
  await waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not start');
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(SELECTION));
  await reloadPage(app);
  // The types come with the plugin's activation; the set-up command waits for them.
  await waitFor(async () => (await app.invoke('list_types')).value?.some((type) => type.name === TYPE('scene')) === true, 20_000, 'the typewriter types were not installed');
  manuscript = await call('create_object', { type: TYPE('manuscript'), title: 'Harbour Lights', props: '{}' });
  const own = (extra = {}) => JSON.stringify({ 'tw.manuscriptId': manuscript.id, ...extra });
  const chapter = await call('create_object', { type: TYPE('chapter'), title: 'Arrival', props: own({ order: 100 }), parentId: manuscript.id });
  scenes = [];
  for (const [title, order] of [
    ['The pier', 100],
    ['The lighthouse', 200],
  ]) {
    scenes.push(await call('create_object', { type: TYPE('scene'), title, props: own({ order, status: 'draft' }), parentId: chapter.id }));
  }
  for (const title of ['Ann', 'Bob']) {
    characters[title] = await call('create_object', { type: TYPE('character'), title, props: own(), parentId: manuscript.id });
  }
  await reloadPage(app);
  await openRow(app, 'Harbour Lights', '.core-object-tab');
});

after(async () => {
  await app?.stop();
  app?.home.remove();
});

test('on the Board a dragged card snaps and is stored, two cards group into a frame, an arrow makes tw.leads', async () => {
  await openTab('Board', '.tw-board [data-card-id]');
  const card = (id) => app.driver.findElement(By.css(`[data-card-id="${id}"]`));
  const [pier, lighthouse] = scenes.map((scene) => scene.id);
  // The scenes were never moved: they sit on the grid and nothing is stored.
  assert.deepEqual(
    await app.driver.executeScript(`return [...document.querySelectorAll('[data-card-id]')].map((c) => [c.dataset.cardId, c.style.left, c.style.top])`),
    [
      [pier, '40px', '40px'],
      [lighthouse, '280px', '40px'],
    ],
  );
  assert.equal((await manuscriptProps())['tw.board'], undefined);

  // 97 across and 143 down snap to 100 and 140.
  await drag(app, await card(pier), { x: 97, y: 143 }, { fromOffset: { x: -60, y: 0 } });
  await waitFor(async () => (await manuscriptProps())['tw.board']?.[pier]?.y === 180, 10_000, 'the dragged card was not stored');
  assert.deepEqual((await manuscriptProps())['tw.board'], { [pier]: { x: 140, y: 180 } });

  // A band drawn over the empty board from above the lighthouse to below the pier selects both.
  const world = await (await app.driver.findElement(By.css('.tw-board-world'))).getRect();
  await app.driver
    .actions({ async: true })
    .move({ x: Math.round(world.x + 120), y: Math.round(world.y + 20), origin: Origin.VIEWPORT })
    .press()
    .move({ x: Math.round(world.x + 300), y: Math.round(world.y + 150), origin: Origin.VIEWPORT, duration: 50 })
    .move({ x: Math.round(world.x + 500), y: Math.round(world.y + 260), origin: Origin.VIEWPORT, duration: 50 })
    .release()
    .perform();
  await waitFor(async () => app.driver.executeScript(`return document.querySelectorAll('.tw-card.is-selected').length === 2`), 5_000, 'the band did not select both cards');
  await app.driver.findElement(By.xpath(`//div[contains(@class,'tw-board-toolbar')]/button[text()='Group into frame']`)).click();
  const title = await app.driver.findElement(By.css('.tw-frame .tw-rename'));
  // (Element Clear would blur the field, which ends renaming.)
  await title.sendKeys(Key.END, ...Array(5).fill(Key.BACK_SPACE), 'Act one', Key.ENTER);
  await waitFor(async () => (await manuscriptProps())['tw.frames']?.[0]?.title === 'Act one', 10_000, 'the frame was not stored').catch(async (error) => {
    await shot('typewriter-board-frame');
    throw new Error(`${error.message}; stored: ${JSON.stringify((await manuscriptProps())['tw.frames'])}`);
  });
  const [frame] = (await manuscriptProps())['tw.frames'];
  assert.match(frame.id, /^f-[0-9a-z]{7}$/);
  assert.deepEqual([...frame.members].sort(), [pier, lighthouse].sort());

  // An arrow from the pier's right dot onto the lighthouse.
  await app.driver.actions({ async: true }).move({ origin: await card(pier) }).perform();
  await drag(app, await app.driver.findElement(By.css(`[data-card-id="${pier}"] .wb-dot-right`)), await card(lighthouse));
  const leads = async () => (await call('list_relations', { objectId: pier })).filter((r) => r.kind === 'tw.leads');
  await waitFor(async () => (await leads()).length === 1, 10_000, 'no tw.leads relation was made');
  assert.equal((await leads())[0].to_id, lighthouse);
  await waitFor(async () => app.driver.executeScript(`return document.querySelectorAll('.tw-lead').length === 1`), 5_000, 'the arrow was not drawn');
  await shot('typewriter-board');
});

test('a character linked as POV in the Codex shows on its scene', async () => {
  await openRow(app, 'Harbour Lights', '.core-object-tab');
  await openTab('Codex', '.tw-codex-entry');
  await app.driver.findElement(By.css(`.tw-codex-row[data-entry-id="${characters.Ann.id}"]`)).click();
  await app.driver.findElement(By.css('[data-relation="tw.pov"] [role="combobox"]')).click();
  await app.driver.findElement(By.css(`[role="listbox"] [role="option"][data-value="${scenes[0].id}"]`)).click();
  await waitFor(
    async () => (await call('list_relations', { objectId: scenes[0].id })).some((r) => r.kind === 'tw.pov' && r.from_id === scenes[0].id),
    10_000,
    'the POV link was not made',
  );
  await waitFor(async () => app.driver.executeScript(`return document.querySelector('.tw-codex-appears')?.textContent.includes('The pier') === true`), 5_000, 'Appears in did not list the scene');
  await shot('typewriter-codex');
  await openTab('Manuscript', `.tw-row[data-id="${scenes[0].id}"]`);
  await waitFor(
    async () => app.driver.executeScript(`return document.querySelector(arguments[0])?.textContent`, `.tw-row[data-id="${scenes[0].id}"] .tw-pov`).then((text) => text === 'Ann'),
    10_000,
    'the scene row does not show its POV character',
  );
  await shot('typewriter-pov');
});
