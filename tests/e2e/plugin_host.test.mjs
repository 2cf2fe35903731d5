// Installed plugins at start-up, in the real window. Two packages sit in the plugins folder;
// both are registered and trusted (the native warning answered through the dialog queue) and
// switched on. At the next start the page loads them: one colours the sidebar, creates a note
// on "app.ready" and counts its starts in its store; the other throws in `onload` and its row
// becomes "failed" with the message. When "Midnight" is chosen in the settings, a
// "theme.changed" handler that throws keeps neither the later handlers nor the page from
// working, and the store's count survives a restart.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { makeHome, startApp, waitFor } from './lib/harness.mjs';

const SIDEBAR_RGB = 'rgb(12, 110, 64)';
const NOTE_TITLE = 'Made by a start-up plugin';
const home = makeHome('plugin-host');
let app;

const manifests = {
  'e2e.colour': {
    id: 'e2e.colour',
    name: 'Colour',
    version: '1.0.0',
    apiVersion: '1.29',
    entry: 'main.js',
    styles: ['sidebar.css'],
    permissions: ['data.write'],
  },
  'e2e.broken': { id: 'e2e.broken', name: 'Broken', version: '1.0.0', apiVersion: '1.29', entry: 'main.js' },
};

const colourCode = `
const manifest = ${JSON.stringify(manifests['e2e.colour'])};
export default {
  manifest,
  onload(context) {
    context.events.on('theme.changed', () => {
      throw new Error('theme handler broke');
    });
    context.events.on('theme.changed', (payload) => {
      void context.store.set('theme-heard', payload.mode);
    });
    context.events.on('app.ready', async () => {
      const starts = Number((await context.store.get('starts')) ?? '0') + 1;
      await context.store.set('starts', String(starts));
      if (starts === 1) {
        await context.data.objects.create({ type: 'note', title: ${JSON.stringify(NOTE_TITLE)} });
      }
    });
  },
};
`;

const brokenCode = `
export default {
  manifest: ${JSON.stringify(manifests['e2e.broken'])},
  onload() {
    throw new Error('broken on purpose');
  },
};
`;

function folderOf(id) {
  return path.join(home.appData, 'plugins', id);
}

function writePackages() {
  for (const [id, manifest] of Object.entries(manifests)) {
    mkdirSync(folderOf(id), { recursive: true });
    writeFileSync(path.join(folderOf(id), 'plugin.json'), JSON.stringify(manifest));
  }
  writeFileSync(path.join(folderOf('e2e.colour'), 'main.js'), colourCode);
  writeFileSync(path.join(folderOf('e2e.colour'), 'sidebar.css'), `.core-sidebar { background: ${SIDEBAR_RGB} !important; }\n`);
  writeFileSync(path.join(folderOf('e2e.broken'), 'main.js'), brokenCode);
}

async function ok(promise) {
  const answer = await promise;
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

const storeValues = async (keys) => ok(app.invoke('plugin_store_get_many', { pluginId: 'e2e.colour', keys }));

after(async () => {
  await app?.stop();
  home.remove();
});

test('registered, trusted plugins load at start-up; a failing one is marked, the store lasts', async () => {
  writePackages();
  app = await startApp('plugin-host', { home });
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Install and run', 'Install and run').then(() => done());`);
  for (const [id, manifest] of Object.entries(manifests)) {
    await ok(
      app.invoke('upsert_plugin_registry', {
        pluginId: id,
        version: '1.0.0',
        source: 'local-file',
        installPath: folderOf(id),
        manifest: JSON.stringify(manifest),
        verified: false,
      }),
    );
    const trusted = await ok(app.invoke('grant_plugin_trust', { pluginId: id, version: '1.0.0' }));
    assert.equal(trusted.user_trusted, true, JSON.stringify(trusted));
    await ok(app.invoke('set_plugin_registry_state', { pluginId: id, version: '1.0.0', pluginState: 'active', lastError: null }));
  }
  await app.stop();

  app = await startApp('plugin-host', { home });
  await waitFor(
    async () => (await app.run(`done(document.body.innerText.includes(arguments[0]));`, NOTE_TITLE)) === true,
    15_000,
    'the note the plugin created did not show',
  );
  const sidebar = await app.run(`done(getComputedStyle(document.querySelector('.core-sidebar')).backgroundColor);`);
  assert.equal(sidebar, SIDEBAR_RGB);
  const styles = await app.run(
    `done([...document.head.querySelectorAll('style[data-corvane-plugin]')].map((s) => s.dataset.corvanePlugin + ' ' + s.dataset.corvaneStyle));`,
  );
  assert.deepEqual(styles, ['e2e.colour sidebar.css']);
  await app.screenshot('coloured-sidebar');

  const rows = await ok(app.invoke('list_plugin_registry'));
  const byId = Object.fromEntries(rows.map((row) => [row.plugin_id, row]));
  assert.equal(byId['e2e.broken'].state, 'failed');
  assert.equal(byId['e2e.broken'].last_error, 'broken on purpose');
  assert.equal(byId['e2e.colour'].state, 'active');

  // "Midnight" in Settings → Appearance: the shell's own theme switch emits "theme.changed".
  // "Settings" is the last button of the utilities row (after "Help").
  await app.run(`[...document.querySelectorAll('.core-sidebar-utilities button')].at(-1).click(); done();`);
  await waitFor(async () => (await app.run(`done(document.querySelector('[data-settings-section="appearance"]') !== null);`)) === true, 5_000, 'settings did not open');
  await app.run(`document.querySelector('[data-settings-section="appearance"]').click(); done();`);
  await waitFor(async () => (await app.run(`done(document.querySelector('[role="combobox"][aria-label="Theme"]') !== null);`)) === true, 5_000, 'no Theme select');
  await app.run(`document.querySelector('[role="combobox"][aria-label="Theme"]').click(); done();`);
  const picked = await app.run(`const o = [...document.querySelectorAll('[role="option"]')].find((e) => e.textContent === 'Midnight'); o?.click(); done(o !== undefined);`);
  assert.equal(picked, true, 'no "Midnight" choice');
  await waitFor(async () => (await storeValues(['theme-heard']))[0] === 'night', 5_000, 'the second theme handler was not reached');
  assert.equal(await app.run(`done(document.documentElement.classList.contains('core-night'));`), true);
  assert.deepEqual(await storeValues(['starts']), ['1']);
  const page = await app.run(
    `done({ text: document.body.innerText, sidebar: document.querySelector('.core-sidebar') !== null });`,
  );
  assert.equal(page.sidebar, true);
  assert.equal(page.text.includes('This view could not be displayed'), false);
  await app.stop();

  app = await startApp('plugin-host', { home });
  await waitFor(async () => (await storeValues(['starts']))[0] === '2', 15_000, 'the store did not keep its count across the restart');
  const notes = await ok(app.invoke('find_objects_by_title', { query: NOTE_TITLE, exact: true }));
  assert.equal(notes.length, 1);
});
