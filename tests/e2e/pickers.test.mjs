// Linking a file and a folder: pick_file and pick_folder open the real GTK open and folder
// dialogs over the window, driven here with xdotool; the choice becomes a linked entry, and
// read_dir_tree then lists the picked folder. Escape answers null and links nothing.
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, waitFor } from './lib/harness.mjs';
import { privateDisplay, screenshotScreen, sendKeys, windowsTitled } from './lib/x11.mjs';

let app;
let stopDisplay;

before(async () => {
  stopDisplay = await privateDisplay();
  app = await startApp('pickers');
  mainWindows = await windowsTitled(programName);
});

after(async () => {
  if (app) {
    await screenshotScreen('pickers-last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
  stopDisplay?.();
});

// The pickers open their dialogs without a title, so GTK names them after the program, as
// the main window is named too: a picker is the window of that name that the main window is not.
const programName = 'corvane';
let mainWindows = [];

async function pickerWindows() {
  return (await windowsTitled(programName)).filter((id) => !mainWindows.includes(id));
}

async function waitForPicker() {
  let found = [];
  await waitFor(async () => (found = await pickerWindows()).length > 0, 15_000, 'no picker dialog appeared');
  return found[0];
}

async function waitForNoPicker() {
  await waitFor(async () => (await pickerWindows()).length === 0, 5_000, 'the picker stayed open');
}

// Types `target` into the dialog's location field and confirms it. The dialogs open on the
// list of recent files, where a typed location is not taken: Alt+Home opens the home folder
// first. Delete drops the inline completion that GTK selects after the typed text (a folder's
// only subfolder, say).
async function choose(dialog, target) {
  await sendKeys(dialog, 'alt+Home');
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  await sendKeys(dialog, 'ctrl+l', { type: target });
  // The entry completes against the folder's listing, which GTK reads in the background
  // (slowly on a machine of two cores).
  await new Promise((resolve) => setTimeout(resolve, 2_000));
  await sendKeys(dialog, 'Delete', 'Return');
}

test('the folder and file pickers link what the user chooses', async () => {
  const folder = path.join(app.home.root, 'Projects');
  mkdirSync(path.join(folder, 'docs'), { recursive: true });
  writeFileSync(path.join(folder, 'docs', 'plan.md'), '# Plan\n');
  writeFileSync(path.join(folder, 'readme.txt'), 'hello');
  const packageDir = path.join(app.home.root, 'downloads');
  mkdirSync(packageDir);
  writeFileSync(path.join(packageDir, 'tool.zip'), 'PK');
  // The file is chosen through a link: the link's target is what gets linked.
  const viaLink = path.join(app.home.root, 'tool-link.zip');
  symlinkSync(path.join(packageDir, 'tool.zip'), viaLink);

  const folderAnswer = app.invoke('pick_folder');
  const folderDialog = await waitForPicker();
  await screenshotScreen('pickers-folder-open');
  await choose(folderDialog, folder);
  assert.deepEqual(await folderAnswer, { ok: true, value: folder });
  await waitForNoPicker();

  const fileAnswer = app.invoke('pick_file');
  const fileDialog = await waitForPicker();
  await screenshotScreen('pickers-file-open');
  await choose(fileDialog, viaLink);
  assert.deepEqual(await fileAnswer, { ok: true, value: viaLink });
  await waitForNoPicker();

  // What the shell was asked to show: the folder dialog, then the file dialog with its filters.
  const shown = await app.run(`window.__CORVANE_TEST__.dialogs.shown().then(done, (e) => done(String(e)));`);
  assert.deepEqual(shown, [
    { kind: 'folder' },
    {
      kind: 'open',
      filters: [
        { name: 'Corvane plugin package', extensions: ['zip'] },
        { name: 'Signed update manifest', extensions: ['json'] },
      ],
    },
  ]);

  const granted = await app.invoke('list_granted_folders');
  assert.deepEqual(granted, {
    ok: true,
    value: [realpathSync(folder), realpathSync(path.join(packageDir, 'tool.zip'))],
  });
  const tree = await app.invoke('read_dir_tree', { path: folder });
  const root = realpathSync(folder);
  assert.deepEqual(tree, {
    ok: true,
    value: {
      root,
      children: [
        {
          name: 'docs',
          path: path.join(root, 'docs'),
          is_dir: true,
          children: [{ name: 'plan.md', path: path.join(root, 'docs', 'plan.md'), is_dir: false }],
        },
        { name: 'readme.txt', path: path.join(root, 'readme.txt'), is_dir: false },
      ],
      truncated: false,
    },
  });
});

test('Escape closes either picker with null and links nothing', async () => {
  const before = await app.invoke('list_granted_folders');
  for (const command of ['pick_folder', 'pick_file']) {
    const answer = app.invoke(command);
    const dialog = await waitForPicker();
    await sendKeys(dialog, 'Escape');
    assert.deepEqual(await answer, { ok: true, value: null }, command);
    await waitForNoPicker();
  }
  assert.deepEqual(await app.invoke('list_granted_folders'), before);
});
