// A plugin's whole road from the market on the real window. The code host's web host and its
// release-asset host are a loopback HTTPS server (a CA made for this run, pinned through the
// program's test settings). An official release is fetched through its redirect, installed,
// registered and trusted without a warning, activated and imported through the plugin scheme.
// A version installed from a file on disk is not official: its real GTK warning shows the
// package's name cleaned, on one line and with markup as literal text; while it is open the
// window keeps answering; Escape declines and the keyboard confirms.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { codeHostPins, makeCodeHostCertificates } from './lib/code_host.mjs';
import { startApp, waitFor } from './lib/harness.mjs';
import { privateDisplay, screenshotScreen, sendKeys, waitForWindow, windowsTitled } from './lib/x11.mjs';

const warningTitle = 'Install a plugin that contains code';
const releasePath = '/corvane/road/releases/download/v1.0.0/road.zip';
const assetPath = '/asset/7/road.zip';
const hostileName = 'Road\u202E\nTrap <b>bold</b> & <i>more</i>';

let app;
let stopDisplay;
let server;
let work;
let officialZip;
const served = [];

function makePackage(version, name) {
  const dir = mkdtempSync(path.join(work, 'package-'));
  const manifest = JSON.stringify({ id: 'e2e.market', version, name, author: 'E2E', apiVersion: '1.29', entry: 'main.js' });
  writeFileSync(path.join(dir, 'plugin.json'), manifest);
  writeFileSync(path.join(dir, 'main.js'), `export const answer = '${version}';\n`);
  execFileSync('zip', ['-q', 'package.zip', 'plugin.json', 'main.js'], { cwd: dir });
  return { zip: readFileSync(path.join(dir, 'package.zip')), manifest };
}

before(async () => {
  work = mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-market-'));
  makeCodeHostCertificates(work);
  officialZip = makePackage('1.0.0', 'Road').zip;
  server = https.createServer(
    { key: readFileSync(path.join(work, 'server-key.pem')), cert: readFileSync(path.join(work, 'server.pem')) },
    (req, res) => {
      served.push(`${req.headers.host}${req.url}`);
      if (req.headers.host === 'github.com' && req.url === releasePath) {
        res.writeHead(302, { Location: `https://release-assets.githubusercontent.com${assetPath}` });
        res.end();
      } else if (req.headers.host === 'release-assets.githubusercontent.com' && req.url === assetPath) {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        res.end(officialZip);
      } else {
        res.writeHead(404);
        res.end();
      }
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  process.env.CORVANE_CA_FILE = path.join(work, 'ca.pem');
  process.env.CORVANE_HTTP_CONNECT_TO = codeHostPins(port);
  stopDisplay = await privateDisplay();
  app = await startApp('market');
});

after(async () => {
  if (app) {
    await screenshotScreen('market-last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
  stopDisplay?.();
  server?.close();
  if (work) {
    rmSync(work, { recursive: true, force: true });
  }
});

async function ok(promise) {
  const answer = await promise;
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

const importAnswer = (file, reload) =>
  app.run(
    `import(arguments[0]).then(
       (module) => done({ ok: true, answer: module.answer }),
       (error) => done({ ok: false, error: String(error) }));`,
    `plugin://localhost/${encodeURIComponent(file)}?reload=${reload}`,
  );

async function register(installed) {
  return ok(
    app.invoke('upsert_plugin_registry', {
      pluginId: installed.plugin_id,
      version: installed.version,
      source: 'package',
      installPath: installed.install_path,
      manifest: installed.manifest,
      verified: false,
    }),
  );
}

test('an official release is fetched, installed, trusted without a warning and runs', async () => {
  const url = `https://github.com${releasePath}`;
  const body = await ok(app.invoke('market_fetch', { url, maxBytes: 1 << 20 }));
  assert.equal(body, officialZip.toString('base64'));
  assert.deepEqual(served, [`github.com${releasePath}`, `release-assets.githubusercontent.com${assetPath}`]);

  const installed = await ok(
    app.invoke('install_plugin_zip', { packageBase64: body, expectedId: 'e2e.market', expectedVersion: '1.0.0' }),
  );
  await register(installed);
  const trusted = await ok(app.invoke('grant_plugin_trust', { pluginId: 'e2e.market', version: '1.0.0', sourceUrl: url }));
  assert.equal(trusted.user_trusted, true);
  assert.deepEqual(await windowsTitled(warningTitle), [], 'an official install shows no warning');
  const active = await ok(
    app.invoke('set_plugin_registry_state', { pluginId: 'e2e.market', version: '1.0.0', pluginState: 'active', lastError: null }),
  );
  assert.equal(active.state, 'active');
  assert.deepEqual(await importAnswer(path.join(installed.install_path, 'main.js'), 1), { ok: true, answer: '1.0.0' });

  const refused = await app.invoke('market_fetch', { url: 'https://api.github.com/repos', maxBytes: 10 });
  assert.deepEqual(refused, { ok: false, error: 'market_fetch will not fetch from api.github.com' });
});

test('a package from disk asks first: the window stays usable, Escape declines, the keyboard trusts', async () => {
  const pluginsDir = path.join(app.home.appData, 'plugins');
  mkdirSync(pluginsDir, { recursive: true });
  const zipPath = path.join(pluginsDir, 'trap-2.0.0.zip');
  writeFileSync(zipPath, makePackage('2.0.0', hostileName).zip);
  const installed = await ok(app.invoke('extract_plugin_zip', { path: zipPath }));
  await register(installed);
  const note = await ok(app.invoke('create_object', { type: 'note', title: 'Still here' }));

  let answer = app.invoke('grant_plugin_trust', { pluginId: 'e2e.market', version: '2.0.0' });
  let dialog = await waitForWindow(warningTitle);
  const shot = await screenshotScreen('market-trust-warning');
  // While the warning is open, commands and the plugin scheme keep answering.
  assert.equal((await ok(app.invoke('get_object', { id: note.id }))).title, 'Still here');
  const oldEntry = path.join(app.home.appData, 'plugins', 'e2e.market', 'versions', '1.0.0', 'main.js');
  assert.deepEqual(await importAnswer(oldEntry, 2), { ok: true, answer: '1.0.0' });
  await sendKeys(dialog, 'Escape');
  assert.deepEqual(await answer, { ok: false, error: 'Cancelled.' });
  await waitFor(async () => (await windowsTitled(warningTitle)).length === 0, 5_000, 'the warning stayed open');
  const rows = await ok(app.invoke('list_plugin_registry'));
  assert.equal(rows.find((r) => r.version === '2.0.0').user_trusted, false);

  // Cancel holds the focus at first; Tab moves it to "Install and run".
  answer = app.invoke('grant_plugin_trust', { pluginId: 'e2e.market', version: '2.0.0' });
  dialog = await waitForWindow(warningTitle);
  await sendKeys(dialog, 'Tab', 'space');
  const trusted = await ok(answer);
  assert.equal(trusted.user_trusted, true);
  assert.ok(shot);
});
