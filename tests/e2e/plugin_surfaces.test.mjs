// Plugin surfaces in the real window. A registered, trusted test plugin (its warning answered
// through the dialog queue) draws a sidebar widget, a corner helper, a nav view, a tab on its own
// container type and a ribbon entry whose mount throws; it registers a view whose title is an
// object, and hotkey commands that open a notice with an action, a modal, a confirm, and one
// that throws. Screenshots land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeHome, startApp, waitFor } from './lib/harness.mjs';

const ID = 'e2e.surfaces';
const BOARD_TYPE = `${ID}.board`;
const manifest = { id: ID, name: 'Surface Tester', version: '1.0.0', apiVersion: '1.29', entry: 'main.js', permissions: ['workspace.ui', 'data.write'] };
const home = makeHome('plugin-surfaces');
let app;

const code = `
const manifest = ${JSON.stringify(manifest)};
const text = (value) => ({ container }) => { container.textContent = value; };
export default {
  manifest,
  async onload(context) {
    const { ui, views, commands } = context;
    ui.registerSlot('workspace.sidebar', { id: 'side', mount: text('Sidebar widget from the tester') });
    ui.registerSlot('workspace.corner', { id: 'corner', mount: text('Corner helper from the tester') });
    ui.registerSlot('workspace.ribbon', { id: 'broken', mount: () => { throw new Error('ribbon mount broke'); } });
    views.register({ id: 'map', title: 'Tester map', nav: true, navIcon: 'network', mount: text('The map view body') });
    views.register({ id: 'odd', title: { not: 'text' }, nav: true, mount: text('odd view') });
    views.registerObjectTab({ id: 'board', label: 'Board', objectTypes: [${JSON.stringify(BOARD_TYPE)}], mount: (element, target) => { element.textContent = 'Board tab of ' + target.objectType; } });
    commands.register({ id: 'notice', name: 'Say hello', hotkey: 'Ctrl+Alt+H', execute: () => {
      ui.notice('Hello \\u202Efrom the tester', { timeoutMs: 60000, action: { label: 'Wave', onSelect: () => { window.__e2eWaved = true; } } });
    } });
    commands.register({ id: 'modal', name: 'Show panel', hotkey: 'Ctrl+Alt+M', execute: () => {
      ui.modal({ title: 'Tester panel', mount: ({ container }) => { container.innerHTML = '<p>Inside the panel</p><button type="button">Panel button</button>'; } });
    } });
    commands.register({ id: 'confirm', name: 'Ask', hotkey: 'Ctrl+Alt+K', execute: async () => {
      window.__e2eAnswer = await ui.confirm('Throw the dice?', { title: 'Tester asks', danger: true, confirmLabel: 'Throw' });
    } });
    commands.register({ id: 'boom', name: 'Explode', hotkey: 'Ctrl+Alt+B', execute: () => { throw new Error('hotkey command broke'); } });
    await context.data.types.upsert(${JSON.stringify(BOARD_TYPE)}, '{}');
  },
};
`;

const folder = () => path.join(home.appData, 'plugins', ID);

async function ok(promise) {
  const answer = await promise;
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

const textOf = (selector) => app.run(`done(document.querySelector(arguments[0])?.textContent ?? null);`, selector);
const exists = (selector) => app.run(`done(document.querySelector(arguments[0]) !== null);`, selector);
const until = (selector, message) => waitFor(async () => (await exists(selector)) === true, 10_000, message);

// Screenshots wait for two frames, so what was just drawn is on them.
async function shot(label) {
  await app.run(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await app.screenshot(label);
}

async function press(...keys) {
  const actions = app.driver.actions({ async: true });
  const modifiers = keys.slice(0, -1);
  modifiers.forEach((key) => actions.keyDown(key));
  actions.sendKeys(keys[keys.length - 1]);
  modifiers.reverse().forEach((key) => actions.keyUp(key));
  await actions.perform();
}

after(async () => {
  await app?.stop();
  home.remove();
});

test('a plugin draws its surfaces, opens overlays from hotkeys and cannot break the page', async () => {
  mkdirSync(folder(), { recursive: true });
  writeFileSync(path.join(folder(), 'plugin.json'), JSON.stringify(manifest));
  writeFileSync(path.join(folder(), 'main.js'), code);
  app = await startApp('plugin-surfaces', { home });
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Install and run', 'Install and run').then(() => done());`);
  await ok(app.invoke('upsert_plugin_registry', { pluginId: ID, version: '1.0.0', source: 'local-file', installPath: folder(), manifest: JSON.stringify(manifest), verified: false }));
  await ok(app.invoke('grant_plugin_trust', { pluginId: ID, version: '1.0.0' }));
  await ok(app.invoke('set_plugin_registry_state', { pluginId: ID, version: '1.0.0', pluginState: 'active', lastError: null }));
  await app.stop();

  app = await startApp('plugin-surfaces', { home });
  await until('.core-sidebar-widgets', 'no sidebar widgets');
  assert.equal(await textOf('.core-plugin-slot[data-slot="workspace.sidebar"] .core-plugin-mount'), 'Sidebar widget from the tester');
  assert.equal(await textOf('.core-corner .core-plugin-mount'), 'Corner helper from the tester');
  assert.equal(await textOf('.core-corner .core-corner-caption'), 'Helper · Surface Tester, unverified (e2e.surfaces)');
  assert.equal(await textOf('.core-plugin-slot[data-slot="workspace.ribbon"] .core-plugin-surface-error'), 'This plugin surface failedribbon mount broke');
  const cards = await app.run(`done([...document.querySelectorAll('.core-plugin-nav-card')].map((c) => c.textContent));`);
  assert.deepEqual(cards, ['Tester map', 'odd']);
  await shot('sidebar');

  await app.run(`document.querySelector('.core-plugin-nav-card').click(); done();`);
  await until('.core-plugin-view-pane[data-plugin-view="e2e.surfaces:map"]', 'the view pane did not show');
  assert.equal(await textOf('.core-plugin-view-pane .core-plugin-mount'), 'The map view body');
  await shot('view');

  const board = await ok(app.invoke('create_object', { type: BOARD_TYPE, title: 'Tester board' }));
  await app.run(`window.dispatchEvent(new Event('corvane:workspace-changed')); done();`);
  await app.run(`document.querySelector('.core-nav-item').click(); done();`);
  await waitFor(
    async () => (await app.run(`const r = [...document.querySelectorAll('.core-object-row')].find((e) => e.textContent.includes('Tester board')); r?.click(); done(r !== undefined);`)) === true,
    10_000,
    'the board row did not show',
  );
  await until('.core-container-slot', 'the board tab did not show');
  assert.equal(await textOf('.core-container-slot'), `Board tab of ${BOARD_TYPE}`);
  assert.ok(board.id);

  // A notice with an action, from a hotkey; the direction override is gone.
  await press(Key.CONTROL, Key.ALT, 'h');
  await until('.core-plugin-notice', 'no notice');
  assert.equal(await textOf('.core-plugin-notice-message'), 'Hello from the tester');
  assert.equal(await textOf('.core-plugin-notice-source'), 'Surface Tester');
  await shot('notice');
  await app.driver.findElement({ css: '.core-plugin-notice-action' }).click();
  assert.equal(await app.run(`done(window.__e2eWaved === true && document.querySelector('.core-plugin-notice') === null);`), true);

  // A modal traps focus; Escape closes it and focus comes back.
  await app.run(`document.querySelector('.core-nav-item').focus(); done();`);
  await press(Key.CONTROL, Key.ALT, 'm');
  await until('.core-overlay-modal[role="dialog"]', 'no modal');
  assert.equal(await app.run(`done(document.activeElement?.closest('.core-overlay-modal') !== null);`), true);
  await shot('modal');
  await press(Key.ESCAPE);
  await waitFor(async () => (await exists('.core-overlay-modal')) === false, 5_000, 'Escape did not close the modal');
  assert.equal(await app.run(`done(document.activeElement?.classList.contains('core-nav-item'));`), true);

  // A confirm answers true on its button.
  await press(Key.CONTROL, Key.ALT, 'k');
  await until('.core-overlay-confirm', 'no confirm');
  await shot('confirm');
  await app.run(`[...document.querySelectorAll('.core-overlay-confirm button')].find((b) => b.textContent === 'Throw').click(); done();`);
  await waitFor(async () => (await app.run(`done(window.__e2eAnswer);`)) === true, 5_000, 'the confirm did not answer true');

  // A throwing hotkey command shows the banner, and the console gets one line.
  await app.run(`const original = console.error; window.__e2eLines = []; console.error = (...args) => { window.__e2eLines.push(String(args[0])); original(...args); }; done();`);
  await press(Key.CONTROL, Key.ALT, 'b');
  await waitFor(async () => (await app.run(`done(document.body.innerText.includes('hotkey command broke'));`)) === true, 5_000, 'no error banner');
  await shot('banner');
  assert.deepEqual(await app.run(`done(window.__e2eLines);`), ['[Corvane] plugin e2e.surfaces@1.0.0 command failed: hotkey command broke']);

  // Settings → Hotkeys lists the commands with their shortcuts; the corner helper steps aside.
  await app.run(`document.querySelector('.core-sidebar-utilities [data-utility="settings"]').click(); done();`);
  await until('[data-settings-section="hotkeys"]', 'settings did not open');
  await app.run(`document.querySelector('[data-settings-section="hotkeys"]').click(); done();`);
  await until('.core-plugin-shortcut', 'no plugin shortcuts');
  // The built-ins' commands are listed too; these are the test plugin's rows.
  const rows = await app.run(
    `done([...document.querySelectorAll('.core-plugin-shortcut')]
       .filter((row) => row.querySelector('.core-plugin-shortcut-name small')?.textContent === arguments[0])
       .map((row) => row.querySelector('.core-plugin-hotkey').textContent));`,
    manifest.name,
  );
  assert.deepEqual(rows, ['Ctrl+Alt+H', 'Ctrl+Alt+M', 'Ctrl+Alt+K', 'Ctrl+Alt+B']);
  assert.equal(await exists('.core-corner.is-hidden'), true);
  await shot('hotkeys');
});
