// A plugin's road in the real window: the package goes in through the page's bridge, is
// registered, and its entry module is imported through the `plugin` scheme; once removed,
// its folder is gone and the import fails.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, waitFor } from './lib/harness.mjs';

let app;
let packageBase64;
const manifest = JSON.stringify({ id: 'e2e.road', version: '1.0.0', name: 'Road', apiVersion: '1.29', entry: 'main.js' });

before(async () => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-package-'));
  writeFileSync(path.join(work, 'plugin.json'), manifest);
  writeFileSync(path.join(work, 'main.js'), 'export const answer = 42;\n');
  execFileSync('zip', ['-q', 'package.zip', 'plugin.json', 'main.js'], { cwd: work });
  packageBase64 = readFileSync(path.join(work, 'package.zip')).toString('base64');
  rmSync(work, { recursive: true, force: true });
  app = await startApp('plugins');
});

after(async () => {
  if (app) {
    await app.stop();
    app.home.remove();
  }
});

const importAnswer = (file, reload) =>
  app.run(
    `import(arguments[0]).then(
       (module) => done({ ok: true, answer: module.answer }),
       (error) => done({ ok: false, error: String(error) }));`,
    `plugin://localhost/${encodeURIComponent(file)}?reload=${reload}`,
  );

test('an installed and registered plugin loads, and is gone once removed', async () => {
  const installed = await app.invoke('install_plugin_zip', {
    packageBase64,
    expectedId: 'e2e.road',
    expectedVersion: '1.0.0',
  });
  assert.equal(installed.ok, true, JSON.stringify(installed));
  const folder = path.join(app.home.appData, 'plugins', 'e2e.road', 'versions', '1.0.0');
  assert.deepEqual(installed.value, { plugin_id: 'e2e.road', version: '1.0.0', install_path: folder, manifest });

  const registered = await app.invoke('upsert_plugin_registry', {
    pluginId: 'e2e.road',
    version: '1.0.0',
    source: 'package',
    installPath: folder,
    manifest,
    verified: false,
  });
  assert.equal(registered.ok, true, JSON.stringify(registered));
  assert.equal(registered.value.state, 'disabled');

  const entry = path.join(folder, 'main.js');
  assert.deepEqual(await importAnswer(entry, 1), { ok: true, answer: 42 });

  assert.deepEqual(await app.invoke('remove_plugin_registry', { pluginId: 'e2e.road' }), { ok: true, value: 1 });
  assert.equal(existsSync(folder), false);
  const after = await importAnswer(entry, 2);
  assert.equal(after.ok, false, JSON.stringify(after));
  await waitFor(
    () => app.log().includes(`plugin scheme refused ${entry}: cannot access ${entry}: No such file or directory`),
    5_000,
    'the scheme did not refuse the removed entry',
  );
  assert.deepEqual(await app.invoke('list_plugin_registry'), { ok: true, value: [] });
});
