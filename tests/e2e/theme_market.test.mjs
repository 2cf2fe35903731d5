// The market and theme packs on the real window. The Market tab lists an
// official and a community plugin; the community one meets the confirmation
// and then the native trust warning, the official one only the confirmation,
// and both run. The update server is a plain
// http loopback server (the page reads the theme catalogue itself); the code
// host is a loopback HTTPS server trusted through the test CA. A light and a
// dark theme are installed from the Themes screen and used; their images come
// inlined, and the dark one forces night over the user's paper. A pack whose
// sheet writes words shows none. Ctrl+Alt+Shift+T turns the theme off, and a
// kill -9 right after "Use" turns it off at the next start with a notice.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { codeHostPins, makeCodeHostCertificates } from './lib/code_host.mjs';
import { killApp, makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { gradientPng } from './lib/images.mjs';

const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const THEME_CHOICE_KEY = 'corvane-core-theme';
const SURFACE = 'article[data-plugin-surface="corvane.themes"]';
const OWNER = 'e2e-themes';

const PACKS = {
  'e2e.sand': {
    name: 'Sand',
    mode: 'light',
    css: ':root { --corvane-background: #efe2c4; }\n.core-sidebar { background-image: url(assets/tile.png); }\n',
    png: gradientPng([200, 150, 60]),
  },
  'e2e.deep': {
    name: 'Deep',
    mode: 'dark',
    css: ':root { --corvane-background: #0b1a33; }\n.core-sidebar { background-image: url("./assets/tile.png") !important; }\n',
    png: gradientPng([20, 40, 240]),
  },
  'e2e.words': {
    name: 'Words',
    mode: 'light',
    css: '.core-sidebar::before { CONTENT: "PAY HERE"; }\n.core-sidebar::after { quotes: "PAY" "NOW"; content: open-quote; }\n',
  },
};

const TRUST = 'Install and run';
const PLUGINS = {
  'e2e.road': { name: 'Road', repo: 'corvane/e2e-road' },
  'e2e.lane': { name: 'Lane', repo: 'someone/e2e-lane' },
};

let work;
let home;
let app;
let codeHost;
let updateServer;
const releases = new Map();

function makeRelease(id, pack) {
  const dir = mkdtempSync(path.join(work, 'pack-'));
  const manifest = {
    id,
    version: '1.0.0',
    name: pack.name,
    author: 'E2E',
    apiVersion: '1.29',
    minCoreVersion: '0.90.0',
    theme: { name: pack.name, mode: pack.mode, description: `The ${pack.name} look` },
    styles: ['theme.css'],
  };
  writeFileSync(path.join(dir, 'plugin.json'), JSON.stringify(manifest));
  writeFileSync(path.join(dir, 'theme.css'), pack.css);
  const files = ['plugin.json', 'theme.css'];
  if (pack.png) {
    mkdirSync(path.join(dir, 'assets'));
    writeFileSync(path.join(dir, 'assets', 'tile.png'), pack.png);
    files.push('assets');
  }
  execFileSync('zip', ['-q', '-r', 'package.zip', ...files], { cwd: dir });
  const base = `/${OWNER}/${id.replace('.', '-')}/releases/latest/download`;
  releases.set(`${base}/plugin.json`, Buffer.from(JSON.stringify(manifest)));
  releases.set(`${base}/${id}.zip`, readFileSync(path.join(dir, 'package.zip')));
}

// A plugin whose code shows "{name} runs" in the sidebar.
function makePluginRelease(id, { name, repo }) {
  const dir = mkdtempSync(path.join(work, 'plugin-'));
  const manifest = { id, version: '1.0.0', name, author: 'E2E', apiVersion: '1.29', minCoreVersion: '0.90.0', entry: 'main.js', permissions: ['workspace.ui'] };
  writeFileSync(path.join(dir, 'plugin.json'), JSON.stringify(manifest));
  writeFileSync(
    path.join(dir, 'main.js'),
    `export default { manifest: ${JSON.stringify(manifest)}, onload(context) {
       context.ui.registerSlot('workspace.sidebar', { id: 'side', mount: ({ container }) => { container.textContent = ${JSON.stringify(`${name} runs`)}; } });
     } };\n`,
  );
  execFileSync('zip', ['-q', 'package.zip', 'plugin.json', 'main.js'], { cwd: dir });
  releases.set(`/${repo}/releases/latest/download/plugin.json`, Buffer.from(JSON.stringify(manifest)));
  releases.set(`/${repo}/releases/latest/download/${id}.zip`, readFileSync(path.join(dir, 'package.zip')));
}

const pluginCatalogue = () =>
  JSON.stringify({
    schemaVersion: 2,
    generatedAt: '2026-12-01T00:00:00Z',
    plugins: Object.entries(PLUGINS).map(([id, plugin]) => ({
      id,
      name: plugin.name,
      author: 'E2E',
      description: `${plugin.name} from the market`,
      repo: plugin.repo,
      minCoreVersion: '0.90.0',
      apiVersion: '1.29',
    })),
  });

const catalogue = () =>
  JSON.stringify({
    schemaVersion: 1,
    themes: Object.entries(PACKS).map(([id, pack]) => ({
      id,
      name: pack.name,
      author: 'E2E',
      description: `The ${pack.name} look`,
      repo: `${OWNER}/${id.replace('.', '-')}`,
    })),
  });

before(async () => {
  work = mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-theme-market-'));
  makeCodeHostCertificates(work);
  for (const [id, pack] of Object.entries(PACKS)) {
    makeRelease(id, pack);
  }
  for (const [id, plugin] of Object.entries(PLUGINS)) {
    makePluginRelease(id, plugin);
  }
  codeHost = https.createServer(
    { key: readFileSync(path.join(work, 'server-key.pem')), cert: readFileSync(path.join(work, 'server.pem')) },
    (req, res) => {
      const body = req.headers.host === 'github.com' ? releases.get(req.url) : undefined;
      res.writeHead(body === undefined ? 404 : 200).end(body);
    },
  );
  updateServer = http.createServer((req, res) => {
    const headers = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' };
    if (req.url === '/themes/index.json') {
      res.writeHead(200, headers).end(catalogue());
    } else if (req.url === '/plugins/index.json') {
      res.writeHead(200, headers).end(pluginCatalogue());
    } else {
      res.writeHead(404, headers).end();
    }
  });
  await new Promise((resolve) => codeHost.listen(0, '127.0.0.1', resolve));
  await new Promise((resolve) => updateServer.listen(0, '127.0.0.1', resolve));
  home = makeHome('theme-market');
  app = await start();
});

after(async () => {
  await app?.stop();
  home?.remove();
  codeHost?.close();
  updateServer?.close();
  if (work) {
    rmSync(work, { recursive: true, force: true });
  }
});

function start() {
  return startApp('theme-market', {
    home,
    env: {
      CORVANE_CA_FILE: path.join(work, 'ca.pem'),
      CORVANE_HTTP_CONNECT_TO: codeHostPins(codeHost.address().port),
      CORVANE_UPDATE_ENDPOINT: `http://127.0.0.1:${updateServer.address().port}/latest.json`,
    },
  });
}

const inPage = (body, ...args) => app.run(body, ...args);

async function shot(label) {
  await inPage(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  return app.screenshot(label);
}

// Sends the navigation event until the Themes surface shows: right after a
// start the shell may not listen yet.
async function openThemes() {
  await waitFor(
    async () =>
      inPage(
        `if (document.querySelector(arguments[0])) { done(true); return; }
         window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { section: 'plugin-view:corvane.themes:surface' } }));
         setTimeout(() => done(false), 200);`,
        SURFACE,
      ),
    20_000,
    'the Themes screen did not show',
  );
}

async function clickIn(rowSelector, label) {
  await waitFor(
    async () =>
      inPage(
        `const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent === arguments[1] && !b.disabled);
         button?.click();
         done(button !== undefined);`,
        rowSelector,
        label,
      ),
    20_000,
    `no enabled "${label}" in ${rowSelector}`,
  );
}

const statusText = () => inPage(`done(document.querySelector(arguments[0] + ' [role="status"]')?.textContent ?? '');`, SURFACE);

async function waitForStatus(text) {
  await waitFor(async () => (await statusText()) === text, 30_000, `the Themes screen did not say "${text}"`).catch(async (error) => {
    const alert = await inPage(`done(document.querySelector(arguments[0] + ' [role="alert"]')?.textContent ?? '');`, SURFACE);
    throw new Error(`${error.message}; status "${await statusText()}", error "${alert}"`);
  });
}

const look = () =>
  inPage(
    `const root = document.documentElement;
     const sidebar = document.querySelector('.core-sidebar');
     done({
       theme: root.getAttribute('data-corvane-theme'),
       mode: root.getAttribute('data-corvane-mode'),
       night: root.classList.contains('core-night'),
       image: sidebar ? getComputedStyle(sidebar).backgroundImage.slice(0, 32) : null,
       before: sidebar ? getComputedStyle(sidebar, '::before').content : null,
       quotes: sidebar ? getComputedStyle(sidebar, '::after').quotes : null,
     });`,
  );

async function installAndUse(id) {
  const { name } = PACKS[id];
  await clickIn(`${SURFACE} [data-theme-available="${id}"]`, 'Install');
  await waitForStatus(`Installed ${name}.`);
  await clickIn(`${SURFACE} [data-theme-row="${id}"]`, 'Use');
  await waitFor(async () => (await look()).theme === id, 15_000, `${id} was not applied`);
}

test('the Themes screen installs and uses a light and a dark theme with their images', async () => {
  await inPage(
    `localStorage.setItem(arguments[0], arguments[1]); localStorage.setItem(arguments[2], 'paper'); done();`,
    SELECTION_KEY,
    JSON.stringify(['corvane.search', 'corvane.themes']),
    THEME_CHOICE_KEY,
  );
  await app.driver.navigate().refresh();
  await waitFor(async () => inPage(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not come back');
  await openThemes();
  await waitFor(async () => inPage(`done(document.querySelectorAll('[data-theme-available]').length === 3);`), 20_000, 'the catalogue did not show');
  await shot('available');

  await installAndUse('e2e.sand');
  const sand = await look();
  assert.equal(sand.mode, 'light');
  assert.equal(sand.night, false);
  assert.equal(sand.image, 'url("data:image/png;base64,iVBOR');
  await shot('sand');

  await installAndUse('e2e.deep');
  const deep = await look();
  assert.equal(deep.mode, 'dark', 'a dark pack forces night over the chosen paper');
  assert.equal(deep.night, true);
  assert.equal(deep.image, 'url("data:image/png;base64,iVBOR');
  assert.equal(await inPage(`done(localStorage.getItem(arguments[0]));`, THEME_CHOICE_KEY), 'paper');
  await shot('deep');
});

test('a pack that writes words shows none of them', async () => {
  await installAndUse('e2e.words');
  const words = await look();
  assert.ok(!String(words.before).includes('PAY'), `::before shows ${words.before}`);
  assert.ok(!String(words.quotes).includes('PAY'), `quotes are ${words.quotes}`);
  await shot('words');
});

test('Ctrl+Alt+Shift+T turns the theme off', async () => {
  await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).keyDown(Key.SHIFT).sendKeys('t').keyUp(Key.SHIFT).keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
  await waitFor(
    async () => inPage(`done([...document.querySelectorAll('.core-notice-text')].some((n) => n.textContent === 'Theme turned off.'));`),
    10_000,
    'no "Theme turned off." notice',
  );
  assert.equal((await look()).theme, null);
});

test('a kill -9 right after "Use" turns the theme off at the next start', async () => {
  await openThemes();
  await clickIn(`${SURFACE} [data-theme-row="e2e.deep"]`, 'Use');
  await waitFor(async () => (await look()).theme === 'e2e.deep', 15_000, 'the theme was not applied');
  // The page marks the theme as being tried once its sheets are in, which can be well after the
  // look changes on a busy machine, and clears the mark 4 s later. Page storage reaches the disk a
  // moment after it is written, so the kill comes 1.5 s after the mark is seen, and only while the
  // mark is still there.
  const pending = () => inPage(`done(localStorage.getItem('corvane-theme-pack-pending'));`);
  await waitFor(async () => (await pending()) === 'e2e.deep', 15_000, 'the theme was not marked as being tried');
  await new Promise((resolve) => setTimeout(resolve, 1_500));
  assert.equal(await pending(), 'e2e.deep', 'the mark was cleared before the kill');
  await killApp(app);
  app = await start();
  await waitFor(
    async () =>
      inPage(
        `done([...document.querySelectorAll('.core-notice-text')].some((n) => n.textContent === arguments[0]));`,
        'The theme was turned off because Corvane did not start cleanly with it.',
      ),
    20_000,
    'no recovery notice',
  );
  assert.equal((await look()).theme, null);
  await shot('recovered');
});

// Opens Settings → Plugins → Market, repeating the clicks until it shows.
async function openMarket() {
  await waitFor(
    async () =>
      inPage(
        `document.querySelector('.core-sidebar-utilities [data-utility="settings"]')?.click();
         document.querySelector('[data-settings-section="plugins"]')?.click();
         const tab = [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent === 'Market');
         tab?.click();
         done(tab?.getAttribute('aria-selected') === 'true');`,
      ),
    20_000,
    'the Market tab did not open',
  );
}

const sidebarTexts = () =>
  inPage(`done([...document.querySelectorAll('.core-plugin-slot[data-slot="workspace.sidebar"] .core-plugin-mount')].map((e) => e.textContent));`);
const dialogsShown = () => inPage(`window.__CORVANE_TEST__.dialogs.shown().then((list) => done(list.length));`);

async function installFromMarket(id) {
  const { name } = PLUGINS[id];
  await waitFor(
    async () => inPage(`document.querySelector(arguments[0] + ' .core-plugin-row-open')?.click(); done(document.querySelector(arguments[1]) !== null);`, `[data-market-id="${id}"]`, `[data-market-detail="${id}"]`),
    10_000,
    `the detail of ${id} did not open`,
  );
  await clickIn(`[data-market-detail="${id}"]`, 'Install');
  await waitFor(async () => inPage(`done(document.querySelector('.core-confirm h3')?.textContent ?? '');`).then((title) => title === `Install ${name} 1.0.0?`), 10_000, 'no confirmation');
  const dialog = await inPage(
    `done({ focused: document.activeElement?.textContent, body: document.querySelector('.core-confirm p')?.textContent });`,
  );
  assert.equal(dialog.focused, 'Cancel');
  await shot(`confirm-${name.toLowerCase()}`);
  await clickIn('.core-confirm', 'Install');
  await waitFor(async () => (await sidebarTexts()).includes(`${name} runs`), 30_000, `${name} does not run`);
  return dialog.body;
}

test('the Market tab lists an official and a community plugin, and both install and run', async () => {
  await openMarket();
  await waitFor(async () => inPage(`done(document.querySelectorAll('[data-market-id]').length === 2);`), 20_000, 'the market did not list two plugins');
  const groups = await inPage(
    `done([...document.querySelectorAll('[data-market-group]')].map((g) => [g.dataset.marketGroup, [...g.querySelectorAll('[data-market-id]')].map((r) => r.dataset.marketId)]));`,
  );
  assert.deepEqual(groups, [['official', ['e2e.road']], ['community', ['e2e.lane']]]);
  await shot('market');

  const before = await dialogsShown();
  await inPage(`window.__CORVANE_TEST__.dialogs.queue(arguments[0]).then(() => done());`, TRUST);
  const communityBody = await installFromMarket('e2e.lane');
  assert.match(communityBody, /^Published by E2E\. It is not reviewed/);
  assert.equal(await dialogsShown(), before + 1, 'the community plugin met the trust warning');

  const officialBody = await installFromMarket('e2e.road');
  assert.match(officialBody, /^Official plugin by the Corvane developer\./);
  assert.equal(await dialogsShown(), before + 1, 'the official plugin met no warning');
  assert.deepEqual((await sidebarTexts()).sort(), ['Lane runs', 'Road runs']);
  await shot('market-installed');
});
