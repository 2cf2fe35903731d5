// Saving an export where the user chooses: save_export_binary_as opens the real GTK save dialog
// over the window, driven here with xdotool, and answers once the dialog closes; under
// automation the page's test global can queue the dialog's answer instead.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, waitFor } from './lib/harness.mjs';
import { privateDisplay, screenshotScreen, sendKeys, waitForWindow, windowsTitled } from './lib/x11.mjs';

const dialogTitle = 'Save File';
const content = Buffer.from('%PDF-1.7\n% export test\n');
const args = { filename: 'Quarterly Report.Pdf', dataBase64: content.toString('base64') };

let app;
let stopDisplay;

before(async () => {
  stopDisplay = await privateDisplay();
  app = await startApp('export-dialog');
});

after(async () => {
  if (app) {
    await screenshotScreen('export-dialog-last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
  stopDisplay?.();
});

// The files the test's home folder holds at its top level.
function homeFiles() {
  return readdirSync(app.home.root).filter((name) => !['data', 'config', 'cache'].includes(name)).sort();
}

test('the real save dialog chooses where the bytes go, and the chosen path is the answer', async () => {
  const target = path.join(app.home.root, 'chosen report.pdf');
  const answer = app.invoke('save_export_binary_as', args);
  const dialog = await waitForWindow(dialogTitle);
  await screenshotScreen('export-dialog-open');
  // The suggested name is selected in the name field: the typed path replaces it.
  await sendKeys(dialog, 'ctrl+a', { type: target }, 'Return');
  assert.deepEqual(await answer, { ok: true, value: target });
  assert.deepEqual(readFileSync(target), content);
  await waitFor(async () => (await windowsTitled(dialogTitle)).length === 0, 5_000, 'the dialog stayed open');
});

test('Escape cancels: the answer is null and nothing is written', async () => {
  const before = homeFiles();
  const answer = app.invoke('save_export_binary_as', { ...args, filename: 'cancelled.pdf' });
  const dialog = await waitForWindow(dialogTitle);
  await sendKeys(dialog, 'Escape');
  assert.deepEqual(await answer, { ok: true, value: null });
  assert.deepEqual(homeFiles(), before);
  assert.equal(existsSync(path.join(app.home.appData, 'exports', 'cancelled.pdf')), false);
});

test('an answer queued through the test global stands in for the dialog', async () => {
  const target = path.join(app.home.root, 'queued.pdf');
  const queued = await app.run(
    `window.__CORVANE_TEST__.dialogs.queue(arguments[0]).then(() => done(true), (e) => done(String(e)));`,
    target,
  );
  assert.equal(queued, true);
  assert.deepEqual(await app.invoke('save_export_binary_as', args), { ok: true, value: target });
  assert.deepEqual(readFileSync(target), content);
  assert.deepEqual(await windowsTitled(dialogTitle), []);
  const shown = await app.run(`window.__CORVANE_TEST__.dialogs.shown().then(done, (e) => done(String(e)));`);
  assert.equal(shown.length, 3);
  assert.deepEqual(shown[2], {
    kind: 'save',
    suggestedName: 'Quarterly Report.Pdf',
    filter: { name: 'PDF', extensions: ['pdf'] },
  });
  // A cancel can be queued too, and a location that is not a local file is refused.
  await app.run(`window.__CORVANE_TEST__.dialogs.queue(null, { uri: 'sftp://host/x.pdf' }).then(() => done());`);
  assert.deepEqual(await app.invoke('save_export_binary_as', args), { ok: true, value: null });
  assert.deepEqual(await app.invoke('save_export_binary_as', args), {
    ok: false,
    error: 'chosen save path is not a local file',
  });
});
