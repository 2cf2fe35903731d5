// Captures the manual's stills and clips from our own window (run through scripts/help-media,
// which provides the X server, the session bus and the paths). For each theme it seeds a small
// workspace once, then takes:
//   containers-tree  the sidebar with a space, a project and folders opened
//   plus-menu        the "+" menu open over the sidebar
//   help-search      the sidebar search with hits for a word
//   project-board    a project page with the planning tabs and its task board
//   move-to          a clip: a note moved into a folder with "Move to…" from its row menu
//   slash-menu       a clip: "/" typed in a note, the menu filtered to the headings, one picked
//   whiteboard-drag  a clip: a card dragged across a whiteboard, lining up with its neighbours
// HELP_MEDIA_ONLY (names joined by commas) captures only those.
// Stills are PNG screenshots cropped and encoded by cwebp; the clip is the window's screen area
// recorded by ffmpeg (x11grab, VP9). Dark variants get ".dark" before the extension.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startApp, testGlobal } from '../tests/e2e/lib/harness.mjs';

// WebDriver's key codes, from the end-to-end tests' own modules.
const { Key } = createRequire(new URL('../tests/e2e/package.json', import.meta.url))('selenium-webdriver');

const OUT = path.resolve(process.argv[2] ?? 'ui/public/help');
const THEME_KEY = 'corvane-core-theme';
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
// The default built-ins with Planning, whose tabs the project board still shows.
const SELECTION = ['corvane.properties', 'corvane.search', 'corvane.whiteboard', 'corvane.views', 'corvane.work-models', 'corvane.editor-extensions', 'corvane.planning'];
const WEBP_QUALITY = 72;
// Room left around the cropped elements, in page pixels.
const CROP_PAD = 8;
// Where a PNG file's header holds the width (the height follows it).
const PNG_WIDTH_AT = 16;
const CLIP_FPS = 12;
const CLIP_CRF = 44;
const CLIP_SCALE = 0.75;
// Pauses that let a viewer follow the clip.
const STEP_MS = 500;
const KEY_MS = 140;
const THEMES = [
  { mode: 'paper', suffix: '' },
  { mode: 'night', suffix: '.dark' },
];

const ONLY = (process.env.HELP_MEDIA_ONLY ?? '').split(',').filter((name) => name !== '');
const wanted = (name) => ONLY.length === 0 || ONLY.includes(name);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function lineDocument(text) {
  return JSON.stringify({ type: 'doc', content: text.split('\n').map((line) => ({ type: 'paragraph', content: [{ type: 'text', text: line }] })) });
}

async function waitPage(app, expression, message, ms = 10_000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await app.driver.executeScript(`return Boolean(${expression})`)) {
      return;
    }
    await sleep(50);
  }
  throw new Error(message);
}

async function create(app, type, title, parentId, text = '', props = {}) {
  const args = { type, title, props: JSON.stringify(props), content: lineDocument(text) };
  if (parentId !== null) {
    args.parentId = parentId;
  }
  const answer = await app.invoke('create_object', args);
  if (!answer.ok) {
    throw new Error(`create_object: ${answer.error}`);
  }
  return answer.value;
}

async function seed(app) {
  const home = await create(app, 'space', 'Home', null);
  const garden = await create(app, 'folder', 'Garden', home.id);
  await create(app, 'note', 'Seed order', garden.id, 'Tomatoes, beans and two kinds of basil.');
  await create(app, 'note', 'Watering plan', garden.id, 'Water the tomato beds every evening in July.');
  await create(app, 'folder', 'Recipes', home.id);
  const site = await create(app, 'project', 'Website relaunch', null);
  await create(app, 'note', 'Launch checklist', site.id, 'Check every link before the launch.');
  const board = [
    ['Draft the landing copy', { status: 'todo', priority: 'high', due: '2026-03-12' }],
    ['Write the press note', { status: 'todo', priority: 'medium' }],
    ['Pick hero images', { status: 'in-progress', priority: 'medium', due: '2026-03-09' }],
    ['Set up redirects', { status: 'blocked', priority: 'urgent', due: '2026-03-05' }],
    ['Choose the domain', { status: 'done', priority: 'low' }],
  ];
  for (const [title, props] of board) {
    await create(app, 'task', title, site.id, '', props);
  }
  await create(app, 'note', 'Tomato soup', null, 'Roast the tomatoes first, then blend with stock.');
  await create(app, 'note', 'Pea soup', null, 'Fresh peas, mint and a little cream.');
  await create(app, 'note', 'Kitchen notes', null, 'Things to try this summer.');
}

async function reload(app) {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
  await waitPage(app, `document.querySelector('.core-sidebar-tree-scroll .core-object-row')`, 'the tree did not show');
}

async function click(app, selector, label = null) {
  const done = await app.driver.executeScript(
    `const e = [...document.querySelectorAll(arguments[0])].find((x) => arguments[1] === null || x.textContent.trim().startsWith(arguments[1]));
     if (!e) { return false; }
     e.click();
     return true;`,
    selector,
    label,
  );
  if (!done) {
    throw new Error(`nothing to click at ${selector} ${label ?? ''}`);
  }
}

// Opens a container's row unless it is open already (the tree keeps that across reloads).
async function expand(app, title) {
  await app.driver.executeScript(`document.querySelector('.core-tree-toggle[aria-label="Expand ' + arguments[0] + '"]')?.click()`, title);
  await waitPage(app, `document.querySelector('.core-tree-toggle[aria-label="Collapse ${title}"]')`, `${title} did not open`);
}

async function painted(app) {
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
}

// The union of the rectangles of `selectors` (those present), in page pixels.
async function area(app, selectors) {
  return app.driver.executeScript(
    `const rects = arguments[0].flatMap((s) => [...document.querySelectorAll(s)]).map((e) => e.getBoundingClientRect()).filter((r) => r.width > 0);
     const left = Math.min(...rects.map((r) => r.left)), top = Math.min(...rects.map((r) => r.top));
     const right = Math.max(...rects.map((r) => r.right)), bottom = Math.max(...rects.map((r) => r.bottom));
     const ratio = devicePixelRatio, pad = arguments[1];
     const x = Math.max(0, left - pad), y = Math.max(0, top - pad);
     return { x: Math.floor(x * ratio), y: Math.floor(y * ratio), w: Math.ceil((right + pad - x) * ratio), h: Math.ceil((bottom + pad - y) * ratio) };`,
    selectors,
    CROP_PAD,
  );
}

function run(program, args) {
  const result = spawnSync(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  if (result.status !== 0) {
    throw new Error(`${program} failed: ${result.stderr}`);
  }
}

async function still(app, name, selectors, work) {
  if (!wanted(name.replace(/\.dark$/, ''))) {
    return;
  }
  await painted(app);
  const png = path.join(work, `${name}.png`);
  const shot = Buffer.from(await app.driver.takeScreenshot(), 'base64');
  writeFileSync(png, shot);
  // A box reaching past the window (a wide board) is cut at its edges: cwebp refuses such a crop.
  const box = await area(app, selectors);
  box.w = Math.min(box.w, shot.readUInt32BE(PNG_WIDTH_AT) - box.x);
  box.h = Math.min(box.h, shot.readUInt32BE(PNG_WIDTH_AT + 4) - box.y);
  const file = path.join(OUT, `${name}.webp`);
  run('cwebp', ['-quiet', '-q', String(WEBP_QUALITY), '-crop', String(box.x), String(box.y), String(box.w), String(box.h), png, '-o', file]);
  console.log(`${file}: ${statSync(file).size} bytes`);
}

// Records the window's screen area while `act` runs.
async function clip(app, name, act) {
  if (!wanted(name.replace(/\.dark$/, ''))) {
    return;
  }
  const view = await app.driver.executeScript(
    'return { x: screenX + Math.round((outerWidth - innerWidth) / 2), y: screenY + outerHeight - innerHeight, w: innerWidth, h: innerHeight }',
  );
  const width = view.w - (view.w % 2);
  const height = view.h - (view.h % 2);
  const file = path.join(OUT, `${name}.webm`);
  const recorder = spawn(
    'ffmpeg',
    ['-y', '-loglevel', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-framerate', String(CLIP_FPS), '-video_size', `${width}x${height}`, '-i', `${process.env.DISPLAY}+${view.x},${view.y}`,
      '-vf', `scale=trunc(iw*${CLIP_SCALE}/2)*2:-2`, '-c:v', 'libvpx-vp9', '-b:v', '0', '-crf', String(CLIP_CRF), '-row-mt', '1', '-deadline', 'good', '-cpu-used', '4', '-an', file],
    { stdio: ['pipe', 'inherit', 'inherit'] },
  );
  const ended = new Promise((resolve, reject) => {
    recorder.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`ffmpeg ended with ${code}`))));
  });
  await sleep(STEP_MS * 2);
  await act();
  await sleep(STEP_MS * 2);
  recorder.stdin.end('q');
  await ended;
  console.log(`${file}: ${statSync(file).size} bytes`);
}

async function capture(app, theme, work) {
  await app.driver.executeScript('localStorage.setItem(arguments[0], arguments[1])', THEME_KEY, theme.mode);
  await reload(app);
  await expand(app, 'Home');
  await expand(app, 'Garden');
  await expand(app, 'Website relaunch');
  await click(app, '.core-sidebar-tree-scroll .core-object-row', 'Watering plan');
  await waitPage(app, `document.querySelector('.core-title-input')?.value === 'Watering plan'`, 'the note did not open');
  await still(app, `containers-tree${theme.suffix}`, ['.core-sidebar-actions', '.core-nav', '.core-object-tree-row'], work);

  await click(app, '.core-new-button');
  await waitPage(app, `document.querySelector('.core-create-menu')`, 'the + menu did not open');
  await still(app, `plus-menu${theme.suffix}`, ['.core-sidebar-actions', '.core-create-menu', '.core-object-tree-row'], work);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitPage(app, `!document.querySelector('.core-create-menu')`, 'the + menu did not close');

  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
  await waitPage(app, `document.activeElement?.classList.contains('core-search-input')`, 'the search did not open');
  await (await app.driver.switchTo().activeElement()).sendKeys('tomato');
  await waitPage(app, `document.querySelectorAll('.core-search-hits .core-search-hit').length >= 3`, 'no search hits');
  await still(app, `help-search${theme.suffix}`, ['.core-sidebar-actions', '.core-search', '.core-search-hit-item'], work);
  await (await app.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);

  await click(app, '.core-sidebar-tree-scroll .core-object-row', 'Website relaunch');
  await waitPage(app, `document.querySelectorAll('.core-views-board .core-views-card').length === 5 && document.querySelectorAll('.core-object-tab').length >= 4`, 'the project board did not show');
  await still(app, `project-board${theme.suffix}`, ['.core-object-tabbar', '.core-views-toolbar', '.core-views-board'], work);

  await slashClip(app, theme);
  await whiteboardClip(app, theme);

  // Each theme's clip moves another soup into Recipes.
  const soup = theme.mode === 'paper' ? 'Tomato soup' : 'Pea soup';
  await clip(app, `move-to${theme.suffix}`, async () => {
    await app.driver.executeScript(
      `const row = [...document.querySelectorAll('.core-sidebar-tree-scroll .core-object-row')].find((e) => e.textContent.trim() === arguments[0]);
       const r = row.getBoundingClientRect();
       row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 40, clientY: r.top + r.height / 2 }));`,
      soup,
    );
    await sleep(STEP_MS * 2);
    await click(app, '[role="menuitem"]', 'Move to');
    await waitPage(app, `document.querySelector('.core-move-filter')`, 'the move dialog did not open');
    await sleep(STEP_MS);
    const filter = await app.driver.findElement({ css: '.core-move-filter' });
    for (const key of 'Recipes') {
      await filter.sendKeys(key);
      await sleep(KEY_MS);
    }
    await sleep(STEP_MS * 2);
    await filter.sendKeys(Key.ENTER);
    await sleep(STEP_MS * 2);
  });
}

// Types `text` a key at a time, at a pace a viewer can follow.
async function typeSlowly(app, text) {
  for (const key of text) {
    await app.driver.actions().sendKeys(key).perform();
    await sleep(KEY_MS);
  }
}

async function slashClip(app, theme) {
  await click(app, '.core-sidebar-tree-scroll .core-object-row', 'Kitchen notes');
  await waitPage(app, `document.querySelector('.core-title-input')?.value === 'Kitchen notes'`, 'the note did not open');
  const content = await app.driver.findElement({ css: '.core-note-editor [contenteditable="true"]' });
  await content.click();
  await content.sendKeys(Key.chord(Key.CONTROL, Key.END));
  await clip(app, `slash-menu${theme.suffix}`, async () => {
    await content.sendKeys(Key.ENTER);
    await typeSlowly(app, '/');
    await sleep(STEP_MS * 2);
    await typeSlowly(app, 'head');
    await sleep(STEP_MS);
    await app.driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    await sleep(STEP_MS * 2);
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await sleep(STEP_MS);
    await typeSlowly(app, theme.mode === 'paper' ? 'Salads' : 'Soups');
  });
}

// A board of four cards: one is dragged from the left to line up under the others.
const CLIP_BOARD = JSON.stringify({
  version: 1,
  nodes: [
    { id: 'node_help_a', kind: 'card', x: 60, y: 60, width: 220, height: 140, text: 'Sign-up form', color: 'blue' },
    { id: 'node_help_b', kind: 'card', x: 360, y: 60, width: 220, height: 140, text: 'Billing', color: 'amber' },
    { id: 'node_help_c', kind: 'shape', x: 660, y: 70, width: 180, height: 120, shape: 'rounded', text: 'Invoices', color: 'green' },
    { id: 'node_help_d', kind: 'card', x: 90, y: 330, width: 220, height: 140, text: 'Email receipts', color: 'violet' },
  ],
  edges: [
    { id: 'edge_help_ab', from: 'node_help_a', to: 'node_help_b' },
    { id: 'edge_help_bc', from: 'node_help_b', to: 'node_help_c' },
    { id: 'edge_help_bd', from: 'node_help_b', to: 'node_help_d' },
  ],
  viewport: { x: 0, y: 0, zoom: 1 },
});

async function whiteboardClip(app, theme) {
  if (!wanted('whiteboard-drag')) {
    return;
  }
  const title = theme.mode === 'paper' ? 'Sign-up flow' : 'Sign-up flow (night)';
  const answer = await app.invoke('create_object', { type: 'whiteboard', title, content: CLIP_BOARD, props: '{}' });
  if (!answer.ok) {
    throw new Error(`create_object: ${answer.error}`);
  }
  await reload(app);
  await click(app, '.core-sidebar-tree-scroll .core-object-row', title);
  await waitPage(app, `document.querySelectorAll('.wb-node').length === 4`, 'the board did not draw');
  const card = await app.driver.findElement({ css: '[data-node-id="node_help_d"]' });
  const r = await card.getRect();
  const sx = Math.round(r.x + 30);
  const sy = Math.round(r.y + 12);
  await clip(app, `whiteboard-drag${theme.suffix}`, async () => {
    // Move slowly to under "Billing": the card snaps to its left edge on the way.
    let actions = app.driver.actions({ async: true }).move({ x: sx, y: sy, origin: 'viewport' }).press();
    const steps = 24;
    for (let i = 1; i <= steps; i += 1) {
      actions = actions.move({ x: sx + Math.round((272 * i) / steps), y: sy + Math.round((-4 * i) / steps), origin: 'viewport', duration: 60 });
    }
    await actions.pause(STEP_MS).release().perform();
    await sleep(STEP_MS * 2);
  });
}

async function main() {
  mkdirSync(OUT, { recursive: true });
  const work = mkdtempSync(path.join(os.tmpdir(), 'corvane-help-media-'));
  const app = await startApp('help-media');
  try {
    await app.driver.executeScript('localStorage.setItem(arguments[0], arguments[1])', SELECTION_KEY, JSON.stringify(SELECTION));
    await seed(app);
    for (const theme of THEMES) {
      await capture(app, theme, work);
    }
  } finally {
    await app.stop();
    app.home.remove();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
