// Markdown files named on the command line become notes: the first launch's paths wait until the
// page drains them, and a later launch hands its paths to the running window and tells the page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { binary, makeHome, programEnvironment, secondLaunch, startApp, waitFor } from './lib/harness.mjs';

let app;
let home;


function openedNote(result) {
  assert.equal(result.status, 'opened', JSON.stringify(result));
  assert.equal(result.source, 'no_notice');
  assert.equal(result.reimport_token, null);
  return result.note;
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

test('the first launch queues its markdown argument until the page drains it', async () => {
  const drained = await app.invoke('drain_markdown_opens');
  assert.equal(drained.ok, true, drained.error);
  assert.equal(drained.value.length, 1, JSON.stringify(drained.value));
  const note = openedNote(drained.value[0]);
  assert.equal(note.title, 'Alpha');
  assert.equal(note.type, 'note');
  assert.deepEqual(await app.invoke('drain_markdown_opens'), { ok: true, value: [] });
});

test('a later launch hands over its path, signals the page, and the next drain opens it', async () => {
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

  const drained = await app.invoke('drain_markdown_opens');
  assert.equal(drained.ok, true, drained.error);
  assert.equal(drained.value.length, 1, JSON.stringify(drained.value));
  const note = openedNote(drained.value[0]);
  assert.equal(note.title, 'Beta');
  assert.equal(note.type, 'task');

  // Opening the same file again brings back the same note.
  const again = spawn(binary, [path.join(home.root, 'b.md')], { env: programEnvironment(app), stdio: 'ignore' });
  await new Promise((resolve) => again.on('exit', resolve));
  await waitFor(
    () => app.driver.executeScript('return window.__pendingEvents.length === 2'),
    5_000,
    'the second hand-over was not signalled',
  );
  const reopened = await app.invoke('drain_markdown_opens');
  assert.equal(openedNote(reopened.value[0]).id, note.id);
});
