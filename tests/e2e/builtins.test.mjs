// The built-in plugins at start-up, in the real window. A fresh start applies the default six
// and stores them as the selection. Then a package that depends on "corvane.work-models" is
// registered, trusted and switched on; at each of five restarts it must load (it counts its
// loads in its store) and its registry row must stay "active", as the installed plugins load
// only once the built-in selection has been applied.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { makeHome, startApp, waitFor } from './lib/harness.mjs';

const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const READY_MARK = 'corvane:app-ready';
const DEFAULT_SIX = [
  'corvane.editor-extensions',
  'corvane.properties',
  'corvane.search',
  'corvane.views',
  'corvane.whiteboard',
  'corvane.work-models',
];
const RESTARTS = 5;
const PLUGIN_ID = 'e2e.board';
const manifest = {
  id: PLUGIN_ID,
  name: 'Board',
  version: '1.0.0',
  apiVersion: '1.29',
  entry: 'main.js',
  dependencies: { 'corvane.work-models': '0.1.0' },
};
const code = `
export default {
  manifest: ${JSON.stringify(manifest)},
  async onload(context) {
    const loads = Number((await context.store.get('loads')) ?? '0') + 1;
    await context.store.set('loads', String(loads));
  },
};
`;

const home = makeHome('builtins');
let app;

after(async () => {
  await app?.stop();
  home.remove();
});

async function ok(promise) {
  const answer = await promise;
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

// The stored selection once the page has announced "app.ready".
async function selectionWhenReady() {
  await waitFor(
    async () => (await app.run(`done(performance.getEntriesByName(arguments[0]).length > 0);`, READY_MARK)) === true,
    20_000,
    'the page did not reach app.ready',
  );
  return app.run(`done(JSON.parse(localStorage.getItem(arguments[0]) ?? 'null'));`, SELECTION_KEY);
}

test('a fresh start enables the default six; a plugin needing one of them loads at every restart', async () => {
  app = await startApp('builtins', { home });
  const fresh = await selectionWhenReady();
  assert.deepEqual([...fresh].sort(), DEFAULT_SIX);

  const folder = path.join(home.appData, 'plugins', PLUGIN_ID);
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'plugin.json'), JSON.stringify(manifest));
  writeFileSync(path.join(folder, 'main.js'), code);
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Install and run').then(() => done());`);
  await ok(
    app.invoke('upsert_plugin_registry', {
      pluginId: PLUGIN_ID,
      version: '1.0.0',
      source: 'local-file',
      installPath: folder,
      manifest: JSON.stringify(manifest),
      verified: false,
    }),
  );
  await ok(app.invoke('grant_plugin_trust', { pluginId: PLUGIN_ID, version: '1.0.0' }));
  await ok(app.invoke('set_plugin_registry_state', { pluginId: PLUGIN_ID, version: '1.0.0', pluginState: 'active', lastError: null }));
  await app.stop();

  for (let start = 1; start <= RESTARTS; start += 1) {
    app = await startApp('builtins', { home });
    const selection = await selectionWhenReady();
    assert.ok(selection.includes('corvane.work-models'), JSON.stringify(selection));
    await waitFor(
      async () => (await ok(app.invoke('plugin_store_get_many', { pluginId: PLUGIN_ID, keys: ['loads'] })))[0] === String(start),
      10_000,
      `the plugin did not load at start ${start}`,
    );
    const rows = await ok(app.invoke('list_plugin_registry'));
    const row = rows.find((candidate) => candidate.plugin_id === PLUGIN_ID);
    assert.equal(row?.state, 'active', `start ${start}: ${row?.last_error}`);
    if (start === RESTARTS) {
      await app.screenshot('fifth-restart');
    }
    await app.stop();
    app = undefined;
  }
});
