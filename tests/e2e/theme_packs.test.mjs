// Theme packs and the plugin author's starter in the real window: a theme pack goes in through
// the page's bridge, is registered and trusted without a dialog, and its image reaches the page
// as a data URL that an <img> draws; a scaffolded plugin in a linked folder, registered as a
// local folder, is imported through the `plugin` scheme.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp } from './lib/harness.mjs';
import { gradientPng, IMAGE_SIZE } from './lib/images.mjs';

const themeManifest = JSON.stringify({
  id: 'e2e.dusk',
  version: '1.0.0',
  name: 'Dusk',
  apiVersion: '1.29',
  theme: { name: 'Dusk', mode: 'dark' },
  styles: ['theme.css'],
});
let app;
let packageBase64;
let linked;
const png = gradientPng();

before(async () => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-theme-'));
  writeFileSync(path.join(work, 'plugin.json'), themeManifest);
  writeFileSync(path.join(work, 'theme.css'), ':root { --corvane-accent: #c86; }\n');
  mkdirSync(path.join(work, 'assets'));
  writeFileSync(path.join(work, 'assets', 'dusk.png'), png);
  execFileSync('zip', ['-q', '-r', 'package.zip', 'plugin.json', 'theme.css', 'assets'], { cwd: work });
  packageBase64 = readFileSync(path.join(work, 'package.zip')).toString('base64');
  rmSync(work, { recursive: true, force: true });
  app = await startApp('theme_packs');
  linked = path.join(app.home.root, 'plugins-in-progress');
  mkdirSync(linked);
  mkdirSync(app.home.appData, { recursive: true });
  writeFileSync(path.join(app.home.appData, 'linked-folders.txt'), `${linked}\n`);
});

after(async () => {
  if (app) {
    await app.stop();
    app.home.remove();
  }
});

test('a theme pack is installed, trusted without a dialog, and its image drawn by the page', async () => {
  const installed = await app.invoke('install_plugin_zip', {
    packageBase64,
    expectedId: 'e2e.dusk',
    expectedVersion: '1.0.0',
  });
  assert.equal(installed.ok, true, JSON.stringify(installed));
  const registered = await app.invoke('upsert_plugin_registry', {
    pluginId: 'e2e.dusk',
    version: '1.0.0',
    source: 'package',
    installPath: installed.value.install_path,
    manifest: installed.value.manifest,
    verified: false,
  });
  assert.equal(registered.ok, true, JSON.stringify(registered));
  const trusted = await app.invoke('grant_theme_trust', { pluginId: 'e2e.dusk', version: '1.0.0' });
  assert.equal(trusted.ok, true, JSON.stringify(trusted));
  assert.equal(trusted.value.user_trusted, true);

  const asset = await app.invoke('read_theme_asset', { pluginId: 'e2e.dusk', path: 'assets/dusk.png' });
  assert.equal(asset.ok, true, JSON.stringify(asset));
  assert.equal(asset.value, `data:image/png;base64,${png.toString('base64')}`);

  const drawn = await app.run(
    `const img = document.createElement('img');
     img.id = 'e2e-theme-asset';
     img.style.cssText = 'position:fixed;top:80px;left:80px;width:288px;height:288px;z-index:9999;border:4px solid #fff';
     img.onload = () => done({ width: img.naturalWidth, height: img.naturalHeight });
     img.onerror = () => done({ width: 0, height: 0, error: true });
     img.src = arguments[0];
     document.body.append(img);`,
    asset.value,
  );
  assert.deepEqual(drawn, { width: IMAGE_SIZE, height: IMAGE_SIZE });
  const onTop = await app.run(
    `requestAnimationFrame(() => requestAnimationFrame(() =>
       done(document.elementFromPoint(200, 200)?.id ?? null)));`,
  );
  assert.equal(onTop, 'e2e-theme-asset');
  await app.screenshot('theme-asset');

  const refused = await app.invoke('read_theme_asset', { pluginId: 'e2e.dusk', path: '../dusk.png' });
  assert.deepEqual(refused, { ok: false, error: 'that is not a path inside the theme' });
});

test('a scaffolded plugin in a linked folder loads through the plugin scheme', async () => {
  const made = await app.invoke('scaffold_plugin', { folder: linked, pluginId: 'e2e.starter' });
  const folder = path.join(linked, 'e2e.starter');
  assert.deepEqual(made, { ok: true, value: folder });
  const registered = await app.invoke('upsert_plugin_registry', {
    pluginId: 'e2e.starter',
    version: '0.1.0',
    source: 'local-file',
    installPath: folder,
    manifest: readFileSync(path.join(folder, 'plugin.json'), 'utf8'),
    verified: false,
  });
  assert.equal(registered.ok, true, JSON.stringify(registered));
  const loaded = await app.run(
    `import(arguments[0]).then(
       (module) => done({ ok: true, id: module.default.manifest.id, api: module.default.manifest.apiVersion }),
       (error) => done({ ok: false, error: String(error) }));`,
    `plugin://localhost/${encodeURIComponent(path.join(folder, 'main.js'))}`,
  );
  assert.deepEqual(loaded, { ok: true, id: 'e2e.starter', api: '1.29' });
});
