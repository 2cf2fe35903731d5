// Markdown files named on the command line become notes: the first launch's paths wait until the
// page drains them at start, and a later launch hands its paths to the running window and tells the
// page, which opens them.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { binary, makeHome, programEnvironment, secondLaunch, startApp, waitFor } from './lib/harness.mjs';

let app;
let home;


// The title shown in the notes section, or null while nothing is open.
async function openTitle() {
  return app.driver.executeScript(`return document.querySelector('.core-notes-section .core-title-input')?.value ?? null;`);
}

// The notes of the workspace with `title`.
async function notesTitled(title) {
  const listed = await app.invoke('list_objects', { limit: 200, offset: 0 });
  assert.equal(listed.ok, true, listed.error);
  return listed.value.filter((o) => o.title === title);
}

before(async () => {
  home = makeHome('open-with');
  writeFileSync(path.join(home.root, 'a.md'), '# Alpha\n\nfirst file\n');
  writeFileSync(path.join(home.root, 'b.md'), '---\ncorvane: 1\ntype: "task"\n---\n# Beta\n');
  // Relative, so the path is joined with the working directory the program was started in.
  app = await startApp('open-with', { home, args: ['a.md', 'notes.txt'], cwd: home.root });
});

after(async () => {
  if (app) {
    await app.stop();
  }
  home?.remove();
});

test('the first launch queues its markdown argument and the page opens it at start', async () => {
  await waitFor(async () => (await openTitle()) === 'Alpha', 15_000, 'the page did not open a.md');
  const [note] = await notesTitled('Alpha');
  assert.equal(note?.type, 'note');
  // The page's drain took the queue (notes.txt is no markdown file and was never queued).
  assert.deepEqual(await app.invoke('drain_markdown_opens'), { ok: true, value: [] });
});

test('a later launch hands over its path, signals the page, and the page opens it', async () => {
  await app.run(
    `window.__CORVANE_TEST__.listen('markdown-open-pending', (event) => {
       (window.__pendingEvents ??= []).push(event.payload ?? null);
     }).then(() => done());`,
  );
  const { status, stderr } = await secondLaunch(app, ['b.md'], { cwd: home.root });
  assert.equal(status, 0, stderr);
  await waitFor(
    () => app.driver.executeScript('return (window.__pendingEvents ?? []).length === 1'),
    5_000,
    'markdown-open-pending did not reach the page',
  );
  assert.deepEqual(await app.driver.executeScript('return window.__pendingEvents'), [null]);
  await waitFor(async () => (await openTitle()) === 'Beta', 10_000, 'the page did not open b.md');
  const [note] = await notesTitled('Beta');
  assert.equal(note?.type, 'task');

  // Opening the same file again brings back the same note: the page shows Beta once more, and
  // the workspace still holds one of it.
  await app.driver.findElement(By.xpath("//button[contains(@class,'core-object-row')][.//span[text()='Alpha']]")).click();
  await waitFor(async () => (await openTitle()) === 'Alpha', 5_000, 'a click did not open Alpha');
  const again = spawn(binary, [path.join(home.root, 'b.md')], { env: programEnvironment(app), stdio: 'ignore' });
  await new Promise((resolve) => again.on('exit', resolve));
  await waitFor(
    () => app.driver.executeScript('return window.__pendingEvents.length === 2'),
    5_000,
    'the second hand-over was not signalled',
  );
  await waitFor(async () => (await openTitle()) === 'Beta', 10_000, 'the page did not open b.md again');
  assert.deepEqual((await notesTitled('Beta')).map((o) => o.id), [note.id]);
});
