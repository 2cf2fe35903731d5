// Images in the media folder on the real window: a pasted image stored through the bridge
// renders from its asset:// URL; the sharing switch asks in a real GTK message dialog, and a
// plugin's image pick opens the real GTK image dialog. Dialogs are driven with xdotool.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, waitFor } from './lib/harness.mjs';
import { sqlite, sqlText } from './lib/workspace_sql.mjs';
import { privateDisplay, screenshotScreen, sendKeys, waitForWindow, windowsTitled } from './lib/x11.mjs';

// A 48×48 solid red-orange PNG.
const pngBase64 =
  'iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAIAAADYYG7QAAAAA3NCSVQICAjb4U/gAAAATElEQVRYhe3OMQHAIADAMEDJJOBfBZL27+nJjkRB5tnP' +
  '+JN1O/AlVISKUBEqQkWoCBWhIlSEilARKkJFqAgVoSJUhIpQESpCRagIlRfKrQGAOWMefQAAAABJRU5ErkJggg==';
const sharingTitle = 'Let plugins read pasted images?';
// xdotool matches window names as regular expressions.
const sharingWindow = sharingTitle.replace('?', '\\?');
const imageTitle = 'Open File';
const completionSettleMs = 1_500;

let app;
let stopDisplay;

before(async () => {
  stopDisplay = await privateDisplay();
  app = await startApp('media');
});

after(async () => {
  if (app) {
    await screenshotScreen('media-last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
  stopDisplay?.();
});

async function sharingRow() {
  const answer = await app.invoke('media_sharing_status');
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
}

test('a pasted image is stored and renders from the asset URL of its answer', async () => {
  const saved = await app.invoke('save_media', { dataBase64: pngBase64, ext: 'PNG' });
  assert.equal(saved.ok, true, saved.error);
  const file = saved.value;
  assert.equal(path.dirname(file), path.join(app.home.appData, 'media'));
  assert.match(path.basename(file), /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.png$/);
  assert.deepEqual(readFileSync(file), Buffer.from(pngBase64, 'base64'));

  const size = await app.run(
    `const img = document.createElement('img');
     img.id = 'media-e2e';
     img.style.cssText = 'position:fixed;left:20px;top:20px;width:192px;height:192px;z-index:99999';
     img.crossOrigin = 'anonymous';
     img.onload = () => {
       // The decoded pixels, read back: the middle one is the image's colour.
       const canvas = document.createElement('canvas');
       canvas.width = img.naturalWidth;
       canvas.height = img.naturalHeight;
       const context = canvas.getContext('2d');
       context.drawImage(img, 0, 0);
       const pixel = Array.from(context.getImageData(24, 24, 1, 1).data);
       requestAnimationFrame(() => requestAnimationFrame(() => done([img.naturalWidth, img.naturalHeight, pixel])));
     };
     img.onerror = () => done('image failed to load');
     img.src = 'asset://localhost/' + encodeURIComponent(arguments[0]);
     document.body.appendChild(img);`,
    file,
  );
  assert.deepEqual(size, [48, 48, [208, 48, 32, 255]]);
  await app.screenshot('pasted-image');
  await app.run(`document.getElementById('media-e2e').remove(); done();`);
});

test('turning sharing on asks in a message dialog: Cancel keeps it off, Allow turns it on', async () => {
  assert.equal(await sharingRow(), false);

  // The dialog's default button is Cancel: Return chooses it.
  let answer = app.invoke('set_media_sharing', { allowed: true });
  let dialog = await waitForWindow(sharingWindow);
  await screenshotScreen('media-sharing-dialog');
  await sendKeys(dialog, 'Return');
  assert.deepEqual(await answer, { ok: true, value: false });
  assert.equal(await sharingRow(), false);
  await waitFor(async () => (await windowsTitled(sharingWindow)).length === 0, 5_000, 'the dialog stayed open');

  // Closing the dialog answers its cancel button.
  answer = app.invoke('set_media_sharing', { allowed: true });
  dialog = await waitForWindow(sharingWindow);
  await sendKeys(dialog, 'Escape');
  assert.deepEqual(await answer, { ok: true, value: false });
  assert.equal(await sharingRow(), false);

  // Tab moves from Cancel to Allow.
  answer = app.invoke('set_media_sharing', { allowed: true });
  dialog = await waitForWindow(sharingWindow);
  await sendKeys(dialog, 'Tab', 'space');
  assert.deepEqual(await answer, { ok: true, value: true });
  assert.equal(await sharingRow(), true);

  // Already on: no dialog. Off: at once.
  assert.deepEqual(await app.invoke('set_media_sharing', { allowed: true }), { ok: true, value: true });
  assert.deepEqual(await windowsTitled(sharingWindow), []);
  assert.deepEqual(await app.invoke('set_media_sharing', { allowed: false }), { ok: true, value: false });
  assert.equal(await sharingRow(), false);
});

test('a queued button label answers the message dialog instead of a person', async () => {
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Allow').then(() => done());`);
  assert.deepEqual(await app.invoke('set_media_sharing', { allowed: true }), { ok: true, value: true });
  assert.deepEqual(await windowsTitled(sharingWindow), []);
  const shown = await app.run(`window.__CORVANE_TEST__.dialogs.shown().then(done, (e) => done(String(e)));`);
  assert.deepEqual(shown.at(-1).kind, 'message');
  assert.equal(shown.at(-1).title, sharingTitle);
  await app.invoke('set_media_sharing', { allowed: false });
});

test('a plugin picks an image in the real image dialog and gets its own stored copy', async () => {
  const picked = path.join(app.home.root, 'holiday photo.jpeg');
  writeFileSync(picked, Buffer.from(pngBase64, 'base64'));
  const answer = app.invoke('pick_media_image', { pluginId: 'photo.frame' });
  const dialog = await waitForWindow(imageTitle);
  await screenshotScreen('media-image-dialog');
  await sendKeys(dialog, 'ctrl+l', { type: picked });
  // A Return while the location field still completes the typed name is taken by the
  // completion: let it settle first.
  await new Promise((resolve) => setTimeout(resolve, completionSettleMs));
  await screenshotScreen('media-image-dialog-typed');
  await sendKeys(dialog, 'Return');
  const result = await answer;
  assert.equal(result.ok, true, result.error);
  assert.match(result.value, /^media\/[0-9a-f-]{36}\.png$/, 'typed by content, not by its name');
  const stored = path.join(app.home.appData, 'media', result.value.slice('media/'.length));
  assert.deepEqual(readFileSync(stored), readFileSync(picked));
  const read = await app.invoke('plugin_media_read', { pluginId: 'photo.frame', filename: path.basename(stored) });
  assert.deepEqual(read, { ok: true, value: pngBase64 });

  // Escape cancels: null, nothing stored.
  const cancelled = app.invoke('pick_media_image', { pluginId: 'photo.frame' });
  await sendKeys(await waitForWindow(imageTitle), 'Escape');
  assert.deepEqual(await cancelled, { ok: true, value: null });
  assert.equal(existsSync(stored), true);
});

test('a plugin importing an image from an http URL is refused through the asynchronous road', async () => {
  const manifest = JSON.stringify({ permissions: ['network', 'media.write'], networkHosts: ['*.example.com'] });
  sqlite(
    path.join(app.home.appData, 'corvane.db'),
    `INSERT INTO plugin_registry (plugin_id, version, source, install_path, manifest, verified, user_trusted, state,
       installed_at, updated_at) VALUES ('com.e2e.web', '1.0.0', 'package', '/p', ${sqlText(manifest)}, 0, 1, 'active', 1, 1);`,
  );
  const answer = await app.invoke('plugin_media_import_url', {
    pluginId: 'com.e2e.web',
    url: 'http://img.example.com/a.png',
  });
  assert.equal(answer.ok, false);
  assert.equal(answer.error, 'only https:// images can be imported, not http');
  const refused = await app.invoke('plugin_media_import_url', { pluginId: 'com.e2e.none', url: 'https://img.example.com/a.png' });
  assert.equal(refused.error, 'plugin is not installed, trusted and active');
});
