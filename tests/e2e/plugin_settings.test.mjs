// Settings → Plugins in the real window. A package ZIP made here goes in through "Install .zip"
// (the file pick and the trust warning answered through the dialog queue), shows as a community
// row with its slot and detail pane, keeps a settings-form toggle across a restart, and is
// switched off and removed; a folder plugin's edited code shows after "Reload". Screenshots
// land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { makeHome, startApp, waitFor } from './lib/harness.mjs';
import { openPluginsTab } from './lib/plugins_page.mjs';

const TRUST = 'Install and run';
const ZIPPED = { id: 'e2e.zipped', name: 'Zipped Tool', version: '1.0.0', apiVersion: '1.29', entry: 'main.js', permissions: ['workspace.ui'], description: 'A tool from a ZIP.' };
const LOCAL = { id: 'e2e.local', name: 'Local Tool', version: '1.0.0', apiVersion: '1.29', entry: 'main.js', permissions: ['workspace.ui'] };

// An entry module that draws `text` in the sidebar and offers one toggle setting.
const entry = (manifest, text) => `
const manifest = ${JSON.stringify(manifest)};
export default {
  manifest,
  onload(context) {
    context.ui.registerSlot('workspace.sidebar', { id: 'side', mount: ({ container }) => { container.textContent = ${JSON.stringify(text)}; } });
    context.settings.register({ id: 'prefs', title: 'Tool settings', schema: { sections: [{ title: 'Behaviour', fields: [{ key: 'loud', label: 'Loud mode', kind: 'toggle' }] }] } });
  },
};
`;

const STUCK = { id: 'e2e.stuck', name: 'Stuck Tool', version: '1.0.0', apiVersion: '1.29', entry: 'main.js', permissions: ['workspace.ui'] };
// A plugin whose onunload never settles.
const stuckEntry = `
const manifest = ${JSON.stringify(STUCK)};
export default {
  manifest,
  onload(context) {
    context.ui.registerSlot('workspace.sidebar', { id: 'side', mount: ({ container }) => { container.textContent = 'Stuck widget'; } });
  },
  onunload() {
    return new Promise(() => {});
  },
};
`;

const home = makeHome('plugin-settings');
const work = mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-plugin-settings-'));
const zipFile = path.join(work, 'zipped.zip');
const localFolder = path.join(work, 'local-tool');
const stuckFolder = path.join(work, 'stuck-tool');
let app;

before(() => {
  const packageDir = path.join(work, 'package');
  mkdirSync(packageDir);
  writeFileSync(path.join(packageDir, 'plugin.json'), JSON.stringify(ZIPPED));
  writeFileSync(path.join(packageDir, 'main.js'), entry(ZIPPED, 'Zipped sidebar widget'));
  execFileSync('zip', ['-q', zipFile, 'plugin.json', 'main.js'], { cwd: packageDir });
  mkdirSync(localFolder);
  writeFileSync(path.join(localFolder, 'plugin.json'), JSON.stringify(LOCAL));
  writeFileSync(path.join(localFolder, 'main.js'), entry(LOCAL, 'Local widget, first edition'));
  mkdirSync(stuckFolder);
  writeFileSync(path.join(stuckFolder, 'plugin.json'), JSON.stringify(STUCK));
  writeFileSync(path.join(stuckFolder, 'main.js'), stuckEntry);
});

after(async () => {
  await app?.stop();
  home.remove();
  rmSync(work, { recursive: true, force: true });
});

const inPage = (body, ...args) => app.driver.executeScript(`return (${body})(...arguments);`, ...args);
const textOf = (selector) => inPage((s) => document.querySelector(s)?.textContent ?? null, selector);
const until = (check, message, ms = 15_000) => waitFor(async () => (await check()) === true, ms, message);
const sidebarTexts = () => inPage(() => [...document.querySelectorAll('.core-plugin-slot[data-slot="workspace.sidebar"] .core-plugin-mount')].map((e) => e.textContent));

async function shot(label) {
  await app.run(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await app.screenshot(label);
}

async function queue(...answers) {
  await app.run(`window.__CORVANE_TEST__.dialogs.queue(...arguments[0]).then(() => done());`, answers);
}

async function registry() {
  const answer = await app.invoke('list_plugin_registry');
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

const openPlugins = (tab) => openPluginsTab(app, tab);

async function clickButton(text, scope = 'body') {
  const found = await inPage(
    (label, within) => {
      const button = [...document.querySelector(within).querySelectorAll('button')].find((b) => b.textContent.trim() === label && !b.disabled);
      button?.click();
      return button !== undefined;
    },
    text,
    scope,
  );
  assert.equal(found, true, `no enabled button "${text}" in ${scope}`);
}

async function openRow(id) {
  await until(() => inPage((pluginId) => {
    document.querySelector(`.core-plugin-row[data-plugin-id="${pluginId}"] .core-plugin-row-open`)?.click();
    return document.querySelector('.core-plugins-detail-pane h3') !== null;
  }, id), `the row of ${id} did not open`);
}

const noticeShows = (text) => until(async () => (await textOf('.core-notice-text')) === text, `no notice "${text}"`);

test('install a ZIP, change its setting across a restart, reload a folder plugin, switch off and remove', async () => {
  app = await startApp('plugin-settings', { home });
  await openPlugins('Market');
  await queue(zipFile, TRUST);
  await clickButton('Install .zip');
  await noticeShows('Zipped Tool installed and activated.');
  await openPlugins('All');
  await until(async () => (await textOf('.core-plugin-row[data-plugin-id="e2e.zipped"] .core-plugin-row-note')) === 'Community · v1.0.0', 'no community row');
  await until(async () => (await sidebarTexts()).includes('Zipped sidebar widget'), 'the slot was not drawn');
  await openRow('e2e.zipped');
  assert.equal(await textOf('.core-plugins-detail-pane h3'), 'Zipped Tool');
  assert.equal(await textOf('.core-plugins-detail-pane .core-chip'), 'community');
  assert.equal(await inPage(() => document.querySelector('.core-settings-shell').getAttribute('data-plugin-open')), 'true');
  await shot('detail');

  // The settings form's toggle is stored and read back after a restart.
  const toggle = '#plugin-setting-e2e\\.zipped-loud';
  await inPage((s) => document.querySelector(s).click(), toggle);
  assert.equal(await inPage((s) => document.querySelector(s).checked, toggle), true);
  await app.stop();
  app = await startApp('plugin-settings', { home });
  await openPlugins('All');
  await openRow('e2e.zipped');
  await until(() => inPage((s) => document.querySelector(s)?.checked === true, toggle), 'the toggle was not read back');

  // A folder plugin, reloaded after its code changed (the upsert resets trust: the warning comes again).
  await openPlugins('Market');
  await queue(localFolder, TRUST);
  await clickButton('Add plugin folder');
  await noticeShows('Local Tool installed and activated.');
  await until(async () => (await sidebarTexts()).includes('Local widget, first edition'), 'the folder plugin drew nothing');
  writeFileSync(path.join(localFolder, 'main.js'), entry(LOCAL, 'Local widget, second edition'));
  await openPlugins('All');
  await openRow('e2e.local');
  await queue(TRUST);
  await clickButton('Reload', '.core-plugins-detail-pane');
  await noticeShows('Local Tool reloaded.');
  await until(async () => (await sidebarTexts()).includes('Local widget, second edition'), 'the reload did not show the edit');
  assert.equal((await sidebarTexts()).includes('Local widget, first edition'), false);
  await shot('reloaded');

  // Switching off removes the slot and stores "disabled".
  await openRow('e2e.zipped');
  await inPage(() => document.querySelector('.core-plugins-detail-pane input[role="switch"]').click());
  await until(async () => !(await sidebarTexts()).includes('Zipped sidebar widget'), 'the slot stayed');
  await until(async () => (await registry()).find((row) => row.plugin_id === 'e2e.zipped')?.state === 'disabled', 'the state was not stored');

  // "Remove" deletes the package folder and the row.
  const versionFolder = path.join(home.appData, 'plugins', 'e2e.zipped', 'versions', '1.0.0');
  assert.equal(existsSync(versionFolder), true);
  await clickButton('Remove', '.core-plugins-detail-pane');
  await noticeShows('e2e.zipped removed from Core registry.');
  assert.equal(existsSync(versionFolder), false);
  assert.deepEqual((await registry()).map((row) => row.plugin_id), ['e2e.local']);
  await shot('removed');
});

test('one click switches off a plugin whose unload never settles, for good', async () => {
  app ??= await startApp('plugin-settings', { home });
  await openPlugins('Market');
  await queue(stuckFolder, TRUST);
  await clickButton('Add plugin folder');
  await noticeShows('Stuck Tool installed and activated.');
  await until(async () => (await sidebarTexts()).includes('Stuck widget'), 'the stuck plugin drew nothing');
  await openPlugins('All');
  await openRow('e2e.stuck');
  const switchOn = () => inPage(() => document.querySelector('.core-plugins-detail-pane input[role="switch"]')?.checked ?? null);
  assert.equal(await switchOn(), true);
  await inPage(() => document.querySelector('.core-plugins-detail-pane input[role="switch"]').click());
  // Stored off at once, long before the unload's limit.
  await until(async () => (await registry()).find((row) => row.plugin_id === 'e2e.stuck')?.state === 'disabled', 'the state was not stored at once', 5_000);
  // The limit passes: the plugin is cut off, the switch is off and the page says why, once.
  const why = 'Plugin e2e.stuck did not finish unloading within 30 s';
  const shown = () => inPage((text) => [...document.querySelectorAll('[role="alert"]')].filter((e) => e.textContent.includes(text)).length, why);
  await until(async () => (await shown()) > 0, 'the page did not say why', 45_000);
  assert.equal(await shown(), 1);
  assert.equal(await switchOn(), false);
  assert.equal((await sidebarTexts()).includes('Stuck widget'), false);
  await shot('stuck-off');

  // After a restart it stays off.
  await app.stop();
  app = await startApp('plugin-settings', { home });
  await openPlugins('All');
  await openRow('e2e.stuck');
  assert.equal(await switchOn(), false);
  assert.equal((await registry()).find((row) => row.plugin_id === 'e2e.stuck')?.state, 'disabled');
  assert.equal((await sidebarTexts()).includes('Stuck widget'), false);
});
