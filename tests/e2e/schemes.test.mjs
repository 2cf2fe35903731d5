// The schemes that serve files from disk to the page: `plugin` (plugin scripts, from the
// plugins folder and registered install paths only) and `asset` (the workspace's media only).
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp } from './lib/harness.mjs';

let app;
let files;

const pluginUrl = (file) => `plugin://localhost/${encodeURIComponent(file)}`;
const assetUrl = (file) => `asset://localhost/${encodeURIComponent(file)}`;

before(async () => {
  app = await startApp('schemes');
  const appData = app.home.appData;
  const plugin = path.join(appData, 'plugins', 'e2e-plugin', '1.0.0');
  const media = path.join(appData, 'media');
  files = {
    module: path.join(plugin, 'main.js'),
    style: path.join(plugin, 'style.css'),
    missing: path.join(plugin, 'missing.js'),
    stray: path.join(appData, 'stray.js'),
    clip: path.join(media, 'e2e', 'clip.png'),
    outside: path.join(appData, 'outside.txt'),
    escape: path.join(media, 'escape.txt'),
  };
  mkdirSync(plugin, { recursive: true });
  mkdirSync(path.dirname(files.clip), { recursive: true });
  writeFileSync(files.module, 'export const answer = 42;\n');
  writeFileSync(files.style, 'body { color: red; }\n');
  writeFileSync(files.stray, 'export const answer = 7;\n');
  writeFileSync(files.clip, '0123456789');
  writeFileSync(files.outside, 'not media');
  symlinkSync(files.outside, files.escape);
});

after(async () => {
  if (app) {
    await app.stop();
    app.home.remove();
  }
});

const importModule = (url) =>
  app.run(
    `import(arguments[0]).then(
       (module) => done({ ok: true, answer: module.answer }),
       (error) => done({ ok: false, error: String(error) }));`,
    url,
  );

// The scheme tells why it refused a path on stderr only; the page sees a failed import.
async function waitForLogLine(line) {
  const deadline = Date.now() + 5_000;
  while (!app.log().includes(line)) {
    if (Date.now() > deadline) {
      assert.fail(`no line "${line}" in ${app.logPath}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('a plugin module under the plugins folder is imported', async () => {
  // The page appends a reload counter; the scheme ignores the query.
  assert.deepEqual(await importModule(`${pluginUrl(files.module)}?reload=1`), { ok: true, answer: 42 });
});

test('the plugin scheme refuses other files', async () => {
  const cases = [
    [files.style, 'plugin scripts must be .js or .mjs'],
    [files.missing, `cannot access ${files.missing}: No such file or directory`],
    [files.stray, 'path is outside every folder you have linked'],
  ];
  for (const [file, reason] of cases) {
    const result = await importModule(pluginUrl(file));
    assert.equal(result.ok, false, file);
    await waitForLogLine(`plugin scheme refused ${file}: ${reason}`);
  }
});

const fetchAsset = (url, headers = {}) =>
  app.run(
    `fetch(arguments[0], { headers: arguments[1] }).then(
       async (response) => done({
         status: response.status,
         type: response.headers.get('Content-Type'),
         range: response.headers.get('Content-Range'),
         body: await response.text(),
       }),
       (error) => done({ error: String(error) }));`,
    url,
    headers,
  );

test('asset files in the media folder are served, ranges included', async () => {
  const whole = await fetchAsset(assetUrl(files.clip));
  assert.equal(whole.status, 200, JSON.stringify(whole));
  assert.deepEqual([whole.type, whole.body], ['image/png', '0123456789']);
  const part = await fetchAsset(assetUrl(files.clip), { Range: 'bytes=2-5' });
  assert.deepEqual([part.status, part.range, part.body], [206, 'bytes 2-5/10', '2345']);
});

test('asset files outside the media folder are refused', async () => {
  const refused = [files.outside, files.escape, path.join(app.home.appData, 'media', '..', 'outside.txt')];
  for (const file of refused) {
    const answer = await fetchAsset(assetUrl(file));
    assert.deepEqual([answer.status, answer.body], [403, 'asset path is outside the media folder'], file);
  }
  const missing = await fetchAsset(assetUrl(path.join(app.home.appData, 'media', 'missing.png')));
  assert.equal(missing.status, 404);
});
