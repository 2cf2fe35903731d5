// The settings screens on the real window: every section in paper, night and Polish; the theme
// and the language applying at once and after a restart; a language pack used and removed; the
// pasted-images permission answered through the dialog queue; start at login; "Report a bug"
// reaching the system's https handler; and the update check and banner against a loopback
// update server.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeHome, startApp, waitFor } from './lib/harness.mjs';
import { menuItems, startWithTray, trayMenu } from './lib/tray.mjs';
import { caFile, startUpdateServer } from './lib/update_server.mjs';

const SECTIONS = ['appearance', 'languages', 'editor', 'files', 'hotkeys', 'plugins', 'updates', 'about'];
const cleanups = [];

after(async () => {
  for (const cleanup of cleanups.reverse()) {
    await cleanup();
  }
});

async function start(name, options = {}) {
  const home = options.home ?? makeHome(name);
  const app = await startApp(name, { ...options, home });
  cleanups.push(async () => {
    await app.stop();
    if (!options.keepHome) {
      home.remove();
    }
  });
  return app;
}

// Runs `body` (a function of the page's document) in the page and returns its result.
function inPage(app, body, ...args) {
  return app.driver.executeScript(`return (${body})(...arguments);`, ...args);
}

// Clicks "Settings" in the utilities row once the frame is drawn.
async function openSettings(app) {
  await waitFor(
    () =>
      inPage(app, () => {
        const button = document.querySelector('.core-sidebar-utilities [data-utility="settings"]');
        button?.click();
        return button !== null;
      }),
    10_000,
    'the frame was not drawn',
  );
  await waitFor(() => inPage(app, () => document.querySelector('.core-settings-shell') !== null), 5_000, 'settings did not open');
}

async function openSection(app, id) {
  await inPage(app, (section) => document.querySelector(`[data-settings-section="${section}"]`).click(), id);
  await waitFor(() => inPage(app, () => document.querySelector('.core-settings-section') !== null), 5_000, `no page for ${id}`);
}

// Clicks the button whose text is `text` (inside `scope` when given).
async function press(app, text, scope = 'body') {
  const done = await inPage(
    app,
    (label, within) => {
      const button = [...document.querySelector(within).querySelectorAll('button')].find((b) => b.textContent.trim() === label);
      button?.click();
      return button !== undefined;
    },
    text,
    scope,
  );
  assert.ok(done, `no button "${text}"`);
}

// Picks `option` in the select labelled `label`.
async function choose(app, label, option) {
  await inPage(app, (l) => document.querySelector(`[role="combobox"][aria-label="${l}"]`).click(), label);
  const picked = await inPage(
    app,
    (o) => {
      const item = [...document.querySelectorAll('[role="option"]')].find((e) => e.textContent === o);
      item?.click();
      return item !== undefined;
    },
    option,
  );
  assert.ok(picked, `no option "${option}" in "${label}"`);
}

async function painted(app, label) {
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  return app.screenshot(label);
}

async function screenshotSections(app, look) {
  for (const id of SECTIONS) {
    await openSection(app, id);
    await painted(app, `${look}-${id}`);
  }
}

const rootState = (app) =>
  inPage(app, () => ({
    night: document.documentElement.classList.contains('core-night'),
    lang: document.documentElement.lang,
    heading: document.querySelector('.core-topbar-heading')?.textContent ?? null,
  }));

test('every section in paper, night and Polish; theme and language stay after a restart', async () => {
  const home = makeHome('settings-looks');
  cleanups.push(() => home.remove());
  let app = await start('settings-looks', { home, keepHome: true });
  await openSettings(app);
  assert.deepEqual(
    await inPage(app, () => [...document.querySelectorAll('.core-settings-nav-item')].map((b) => [b.dataset.settingsSection, b.title])),
    [
      ['appearance', 'Theme and density'],
      ['languages', 'Language packs'],
      ['editor', 'Writing and slash commands'],
      ['files', 'Workspace structure'],
      ['hotkeys', 'Keys for commands'],
      ['plugins', 'Enabled, catalogue, market'],
      ['recovery', 'Backups and trash'],
      ['ai-cleanup', 'Connect AI assistants, choose what they may do, review cleanup requests'],
      ['updates', 'Check and install'],
      ['about', 'Version and API'],
    ],
  );
  await screenshotSections(app, 'settings-paper');

  await openSection(app, 'appearance');
  await choose(app, 'Theme', 'Midnight');
  assert.equal((await rootState(app)).night, true);
  await screenshotSections(app, 'settings-night');

  await openSection(app, 'languages');
  await inPage(app, () => document.querySelector('.core-lang-row[data-locale="pl"] button').click());
  assert.deepEqual(await rootState(app), { night: true, lang: 'pl', heading: 'Ustawienia' });
  await screenshotSections(app, 'settings-polish');

  // Back leaves settings in one step; Ctrl+, comes back to the section shown last.
  await press(app, 'Wstecz', '.core-topbar');
  assert.equal(await inPage(app, () => document.querySelector('.core-settings-shell')), null);
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(',').keyUp(Key.CONTROL).perform();
  await waitFor(() => inPage(app, () => document.querySelector('.core-settings-shell') !== null), 5_000, 'Ctrl+, did not open settings');
  assert.equal(
    await inPage(app, () => document.querySelector('.core-settings-nav-item.is-active')?.dataset.settingsSection),
    SECTIONS.at(-1),
  );

  await app.stop();
  app = await start('settings-looks-again', { home, keepHome: true });
  await waitFor(async () => (await rootState(app)).night, 5_000, 'night mode did not come back');
  assert.equal((await rootState(app)).lang, 'pl');
});

test('"Use" on Polski changes the texts, lang and the tray menu at once', async () => {
  const tray = await startWithTray('settings-tray');
  cleanups.push(tray.stop);
  const { app, bus } = tray;
  const menu = await trayMenu(bus);
  assert.deepEqual((await menuItems(bus, menu)).map(([, label]) => label), ['Show Corvane', 'Quit']);
  await openSettings(app);
  await openSection(app, 'languages');
  await inPage(app, () => document.querySelector('.core-lang-row[data-locale="pl"] button').click());
  assert.equal((await rootState(app)).lang, 'pl');
  await waitFor(
    async () => JSON.stringify((await menuItems(bus, menu)).map(([, label]) => label)) === JSON.stringify(['Pokaż Corvane', 'Zakończ']),
    5_000,
    'the tray menu stayed in English',
  );
});

test('a pack installed, used and removed; the pasted-images permission; start at login', async () => {
  const app = await start('settings-actions');
  const pack = { locale: 'de', name: 'Deutsch', version: '1.0.0', author: 'Test', strings: { app: { Settings: 'Einstellungen', Installed: 'Installiert' } } };
  const installed = await app.invoke('install_locale', { json: JSON.stringify(pack) });
  assert.equal(installed.ok, true, installed.error);
  await openSettings(app);
  await openSection(app, 'languages');
  await waitFor(() => inPage(app, () => document.querySelector('.core-lang-row[data-locale="de"]') !== null), 5_000, 'the pack is not listed');
  await inPage(app, () => document.querySelector('.core-lang-row[data-locale="de"] button').click());
  assert.deepEqual(await rootState(app), { night: false, lang: 'de', heading: 'Einstellungen' });
  await press(app, 'Remove', '.core-lang-row[data-locale="de"]');
  await waitFor(async () => (await rootState(app)).lang === 'en', 5_000, 'English did not come back');
  assert.equal((await rootState(app)).heading, 'Settings');
  assert.equal(await inPage(app, () => document.querySelector('.core-lang-status')?.textContent), 'Removed Deutsch.');

  const imagesSwitch = () =>
    inPage(app, () => document.querySelector('input[role="switch"][aria-label="Let plugins read pasted images"]')?.checked ?? null);
  const flipImages = () => inPage(app, () => document.querySelector('input[role="switch"][aria-label="Let plugins read pasted images"]').click());
  await openSection(app, 'files');
  await waitFor(async () => (await imagesSwitch()) === false, 5_000, 'the switch did not show');
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Allow').then(() => done());`);
  await flipImages();
  await waitFor(async () => (await imagesSwitch()) === true, 5_000, 'allowing did not turn it on');
  await openSection(app, 'editor');
  await openSection(app, 'files');
  await waitFor(async () => (await imagesSwitch()) === true, 5_000, 'the page did not read it back on');
  assert.deepEqual(await app.invoke('media_sharing_status'), { ok: true, value: true });
  await flipImages();
  await waitFor(async () => (await imagesSwitch()) === false, 5_000, 'it did not turn off');
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Cancel').then(() => done());`);
  await flipImages();
  await waitFor(
    async () => (await app.run('window.__CORVANE_TEST__.dialogs.shown().then(done)')).length === 2,
    5_000,
    'the second confirmation was not asked',
  );
  assert.equal(await imagesSwitch(), false);
  assert.deepEqual(await app.invoke('media_sharing_status'), { ok: true, value: false });

  const entry = path.join(app.home.config, 'autostart', 'com.corvane.app.desktop');
  const startup = () => inPage(app, () => document.querySelector('input[role="switch"][aria-label="Launch at startup"]')?.checked ?? null);
  await openSection(app, 'updates');
  await waitFor(async () => (await startup()) === false, 5_000, 'the start-at-login switch did not show');
  await inPage(app, () => document.querySelector('input[role="switch"][aria-label="Launch at startup"]').click());
  await waitFor(async () => existsSync(entry) && (await startup()) === true, 5_000, 'no autostart entry');
  await inPage(app, () => document.querySelector('input[role="switch"][aria-label="Launch at startup"]').click());
  await waitFor(async () => !existsSync(entry) && (await startup()) === false, 5_000, 'the autostart entry stayed');
});

test('"Report a bug" hands the new-issue address to the https handler', async () => {
  const home = makeHome('settings-report');
  const urlFile = path.join(home.root, 'opened-url');
  const recorder = path.join(home.root, 'record-url');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s' "$1" > "${urlFile}"\n`);
  chmodSync(recorder, 0o755);
  mkdirSync(path.join(home.data, 'applications'), { recursive: true });
  writeFileSync(
    path.join(home.data, 'applications', 'url-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=URL recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(path.join(home.config, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=url-recorder.desktop\n');
  const app = await start('settings-report', { home, env: { CORVANE_ISSUE_TRACKER_URL: 'https://issues.example.test/corvane/new' } });
  await openSettings(app);
  await openSection(app, 'about');
  await press(app, 'Report a bug');
  // The recorder's redirect makes the file before it writes the address into it.
  await waitFor(() => existsSync(urlFile) && readFileSync(urlFile, 'utf8') !== '', 10_000, 'the handler was not started');
  const url = new URL(readFileSync(urlFile, 'utf8'));
  assert.equal(`${url.origin}${url.pathname}`, 'https://issues.example.test/corvane/new');
  assert.equal(url.searchParams.get('body'), 'App version: 0.99.0\nOS: Linux\n\n');
});

test('"Check for updates" finds the version; the banner shows and "Not now" keeps it hidden across a reload', async () => {
  const manifest = JSON.stringify({
    version: '1.0.0',
    platforms: {
      [process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64']: { url: 'https://127.0.0.1:1/none.zip', signature: 'bm9uZQ==' },
    },
  });
  const server = await startUpdateServer(() => ({ '/latest.json': manifest }));
  cleanups.push(() => {
    server.closeAllConnections();
    server.close();
  });
  const app = await start('settings-updates', {
    env: { CORVANE_CA_FILE: caFile, CORVANE_UPDATE_ENDPOINT: `https://127.0.0.1:${server.address().port}/latest.json` },
  });
  await openSettings(app);
  await openSection(app, 'updates');
  await press(app, 'Check for updates');
  await waitFor(
    () => inPage(app, () => document.querySelector('.core-update-actions')?.textContent.includes('Version 1.0.0 is available')),
    10_000,
    'the section did not find the update',
  );
  const banner = () => inPage(app, () => document.querySelector('.core-update-toast')?.textContent ?? null);
  await waitFor(async () => (await banner())?.includes('Corvane 1.0.0 is ready'), 15_000, 'the banner did not show');
  await painted(app, 'settings-update-banner');
  await inPage(app, () => document.querySelector('.core-update-toast-close').click());
  assert.equal(await banner(), null);

  await app.driver.navigate().refresh();
  await waitFor(() => inPage(app, () => typeof window.__CORVANE_TEST__?.invoke === 'function'), 15_000, 'the page did not come back');
  // The banner's first check runs 8 s after start; give it time, then it must still be hidden.
  await new Promise((resolve) => setTimeout(resolve, 10_000));
  assert.equal(await banner(), null);
  assert.deepEqual(await app.invoke('update_check'), { ok: true, value: '1.0.0' });
});
