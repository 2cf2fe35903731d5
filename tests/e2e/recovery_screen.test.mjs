// The recovery and MCP server settings screens on the real window: restoring a backup while the
// open note is being edited, opening the backups folder through the desktop's handler, deleting a
// trashed folder for good with what was inside it, and an AI cleanup request made through the MCP
// client library against corvane-mcp, reviewed, approved through the native confirmation and
// undone from the log. Screens are also shot in paper, night and Polish.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { By, Key } from 'selenium-webdriver';
import { binary, makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';

const serverBinary = path.join(path.dirname(binary), 'corvane-mcp');
const RESTORE_RUNS = 20;
// Typing ends this long at most before the restore is confirmed: from before the autosave
// (700 ms) starts to after it has landed.
const MAX_DELAY_MS = 1_500;
// A save that escaped the hold would land within this after the reload.
const LATE_SAVE_MS = 1_500;

let app;
let home;
let opened;

function lineDocument(text) {
  return JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
}

function plainText(content) {
  return JSON.parse(content)
    .content.map((p) => (p.content ?? []).map((n) => n.text ?? '').join(''))
    .join('\n');
}

// A desktop handler for folders in this app's own XDG folders: it writes each URI it is given to
// a file.
function installFolderHandler() {
  opened = path.join(home.root, 'opened-folders');
  const script = path.join(home.root, 'open-folder.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(path.join(home.data, 'applications'), { recursive: true });
  writeFileSync(
    path.join(home.data, 'applications', 'corvane-e2e-folders.desktop'),
    `[Desktop Entry]\nType=Application\nName=E2E folders\nExec=${script} %u\nMimeType=inode/directory;\nNoDisplay=true\n`,
  );
  writeFileSync(path.join(home.config, 'mimeapps.list'), '[Default Applications]\ninode/directory=corvane-e2e-folders.desktop\n');
}

before(async () => {
  home = makeHome('recovery-screen');
  installFolderHandler();
  app = await startApp('recovery-screen', { home });
});

after(async () => {
  await app?.stop();
  home?.remove();
});

async function call(command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

async function storedText(id) {
  return plainText((await call('get_object', { id })).content);
}

async function pageReady() {
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 20_000);
}

async function reloadPage() {
  await app.driver.navigate().refresh();
  await pageReady();
}

// Asks for the section until it shows: right after a reload the shell may not listen yet.
async function openSection(id) {
  await waitFor(
    async () =>
      app.driver.executeScript(
        `if (document.querySelector('.core-settings-nav-item.is-active')?.dataset.settingsSection === arguments[0] && document.querySelector('.core-settings-section')) { return true; }
         window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { settingsSection: arguments[0] } }));
         return false;`,
        id,
      ),
    10_000,
    `the section ${id} did not open`,
  );
}

function sidebarRow(title) {
  return By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()=${JSON.stringify(title)}]]`);
}

async function openNote(title, text) {
  await waitFor(async () => (await app.driver.findElements(sidebarRow(title))).length > 0, 15_000, `no sidebar row ${title}`);
  await app.driver.findElement(sidebarRow(title)).click();
  await waitFor(
    async () => (await app.driver.executeScript(`return window[arguments[0]].editor.markdown();`, testGlobal)) === text,
    10_000,
    `${title} did not open with ${text}`,
  );
}

// Clicks the button whose text is `label` inside `scope` (a CSS selector), in the page.
async function clickButton(scope, label) {
  await waitFor(
    async () =>
      app.driver.executeScript(
        `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((e) => e.textContent === arguments[1] && !e.disabled);
         if (b) { b.click(); return true; } return false;`,
        scope,
        label,
      ),
    10_000,
    `no button ${label} in ${scope}`,
  );
}

async function noticeText() {
  return app.driver.executeScript(`return document.querySelector('.core-notice-text')?.textContent ?? ''`);
}

test('a restore brings back the backup text, also when a sentence was typed just before confirming', { timeout: 300_000 }, async (t) => {
  const note = await call('create_object', { type: 'note', title: 'Restorable', content: lineDocument('backup text'), props: '{}' });
  const backupPath = await call('backup_database');
  const filename = path.basename(backupPath);
  await reloadPage();
  const delays = [];
  for (let run = 0; run < RESTORE_RUNS; run += 1) {
    await openNote('Restorable', 'backup text');
    const content = await app.driver.findElement(By.css('.core-note-editor [contenteditable="true"]'));
    await content.click();
    await content.sendKeys(Key.chord(Key.CONTROL, Key.END));
    await content.sendKeys(` typed after the backup ${run}`);
    const delay = run === 0 ? 0 : Math.floor(Math.random() * MAX_DELAY_MS);
    delays.push(delay);
    await app.driver.executeScript(`window.__restoreRun = true;`);
    await new Promise((resolve) => setTimeout(resolve, delay));
    await openSection('recovery');
    await app.driver.wait(async () => (await app.driver.findElements(By.css('.core-backup-all'))).length > 0, 10_000);
    await app.driver.executeScript(`document.querySelector('.core-backup-all').open = true;`);
    await app.driver.wait(async () => (await app.driver.findElements(By.css('.core-backup-row'))).length > 0, 10_000);
    await app.driver.executeScript(
      `const row = [...document.querySelectorAll('.core-backup-row')].find((r) => r.querySelector('.core-backup-name').textContent === arguments[0]);
       row.querySelector('button').click();`,
      filename,
    );
    await app.driver.wait(async () => (await app.driver.findElements(By.css('[role="alertdialog"]'))).length > 0, 5_000);
    if (run === 0) {
      await app.driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
      t.diagnostic(`dialog: ${await app.screenshot('restore-dialog')}`);
    }
    await clickButton('[role="alertdialog"]', 'Restore and reload');
    await waitFor(async () => (await app.driver.executeScript(`return window.__restoreRun === undefined`).catch(() => false)) === true, 20_000, 'the page did not reload');
    await pageReady();
    assert.equal(await storedText(note.id), 'backup text', `run ${run} (delay ${delay} ms) after the reload`);
    await new Promise((resolve) => setTimeout(resolve, LATE_SAVE_MS));
    assert.equal(await storedText(note.id), 'backup text', `run ${run} (delay ${delay} ms) a moment later`);
  }
  t.diagnostic(`delays: ${delays.join(', ')}`);
});

test('"Open folder" hands the backups folder to the desktop handler for folders', async () => {
  await call('backup_database');
  await reloadPage();
  await openSection('recovery');
  await clickButton('.core-backup-list-head', 'Open folder');
  const folder = path.join(home.appData, 'backups');
  // The handler writes its arguments once started: wait for the line, not only the file.
  await waitFor(async () => existsSync(opened) && readFileSync(opened, 'utf8').endsWith('\n'), 10_000, 'the handler was not started');
  // GIO hands a local folder over as its path when the handler takes one.
  assert.equal(readFileSync(opened, 'utf8').trim().replace(/^file:\/\//, ''), folder);
});

test('deleting a trashed folder for good takes the two notes inside it too', async () => {
  const folder = await call('create_object', { type: 'folder', title: 'Old folder', content: '{"type":"doc","content":[]}', props: '{}' });
  const notes = [];
  for (const title of ['Inside one', 'Inside two']) {
    notes.push(await call('create_object', { type: 'note', title, content: lineDocument(title), props: '{}', parentId: folder.id }));
  }
  const kept = await call('create_object', { type: 'note', title: 'Trashed elsewhere', content: lineDocument('x'), props: '{}' });
  for (const object of [folder, ...notes, kept]) {
    const trash = await call('list_trash');
    if (!trash.some((o) => o.id === object.id)) {
      await call('trash_object', { id: object.id });
    }
  }
  await reloadPage();
  await openSection('recovery');
  await app.driver.wait(async () => (await app.driver.findElements(By.css('.core-trash-row'))).length >= 4, 10_000);
  await app.driver.executeScript(
    `const row = [...document.querySelectorAll('.core-trash-row')].find((r) => r.querySelector('.core-trash-title').textContent === 'Old folder');
     [...row.querySelectorAll('button')].find((b) => b.textContent === 'Delete forever').click();`,
  );
  await clickButton('[role="alertdialog"]', 'Delete forever');
  await waitFor(async () => (await noticeText()) === '3 items deleted for good.', 10_000, 'no notice of three deleted');
  const left = (await call('list_trash')).map((o) => o.id);
  assert.deepEqual(left, [kept.id]);
  for (const object of [folder, ...notes]) {
    assert.equal(await call('get_object', { id: object.id }), null);
  }
  assert.equal(await app.driver.executeScript(`return document.querySelectorAll('.core-trash-row').length`), 1);
});

test('an AI cleanup request from the MCP client: notice, review, one approved, then undone from the log', async (t) => {
  const notes = [];
  for (const title of ['Old scratch A', 'Old scratch B']) {
    notes.push(await call('create_object', { type: 'note', title, content: lineDocument(`${title} text`), props: '{}' }));
  }
  await reloadPage();
  await openSection('ai-cleanup');
  // The switch asks a native confirmation, answered from the queue. A click that never reached
  // the page shows no dialog: it is sent again until one was shown.
  const shownBefore = await app.run(`window.__CORVANE_TEST__.dialogs.shown().then((shown) => done(shown.length));`);
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Allow').then(() => done());`);
  await waitFor(
    async () =>
      app.run(
        `const box = document.querySelector('input[aria-label="Whole workspace"]');
         if (box.checked) { done(true); return; }
         window.__CORVANE_TEST__.dialogs.shown().then((shown) => {
           if (shown.length === arguments[0] && !box.disabled) box.click();
           setTimeout(() => done(false), 300);
         });`,
        shownBefore,
      ),
    20_000,
    'the scope stayed off',
  );
  await openSection('recovery');

  const transport = new StdioClientTransport({ command: serverBinary, args: [], env: { CORVANE_DB_PATH: path.join(home.appData, 'corvane.db') }, stderr: 'pipe' });
  const client = new Client({ name: 'corvane-e2e', version: '1.0.0' });
  await client.connect(transport);
  try {
    const proposed = await client.callTool({
      name: 'propose_note_cleanup',
      arguments: { scopeId: 'workspace', items: notes.map((n) => ({ id: n.id })), reason: 'Two scratch notes nobody opened in a year.' },
    });
    assert.notEqual(proposed.isError, true, JSON.stringify(proposed.content));
  } finally {
    await client.close();
  }

  await waitFor(async () => (await noticeText()) === 'An AI assistant asks to move notes to the Trash.', 15_000, 'no notice of the request');
  await clickButton('body', 'Review');
  await app.driver.wait(async () => (await app.driver.findElements(By.css('.core-cleanup-request'))).length === 1, 10_000);
  await app.driver.executeScript(`document.querySelector('.core-cleanup-request').scrollIntoView({ block: 'center' })`);
  t.diagnostic(`request: ${await app.screenshot('cleanup-request')}`);
  await app.driver.executeScript(`document.querySelector('input[aria-label="Move Old scratch A to the Trash"]').click();`);
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Move 1 to Trash').then(() => done());`);
  await clickButton('.core-cleanup-request', 'Move 1 selected to Trash');
  await waitFor(async () => (await noticeText()) === '1 note moved to the Trash.', 15_000, 'no notice of the move');
  const ours = async () => (await call('list_trash')).map((o) => o.id).filter((id) => notes.some((n) => n.id === id));
  assert.deepEqual(await ours(), [notes[0].id]);

  await clickButton('.core-cleanup-log', 'Undo');
  await waitFor(async () => (await noticeText()) === '1 note restored.', 15_000, 'no notice of the undo');
  assert.deepEqual(await ours(), []);
  await app.driver.executeScript(`document.querySelector('.core-cleanup-log').scrollIntoView({ block: 'center' })`);
  t.diagnostic(`log: ${await app.screenshot('cleanup-log')}`);
});

test('both screens in paper, night and Polish', async (t) => {
  for (const [look, theme, language] of [
    ['paper', 'paper', 'en'],
    ['night', 'night', 'en'],
    ['polish', 'paper', 'pl'],
  ]) {
    await app.driver.executeScript(`localStorage.setItem('corvane-core-theme', arguments[0]); localStorage.setItem('corvane-language', arguments[1]);`, theme, language);
    await reloadPage();
    for (const section of ['recovery', 'ai-cleanup']) {
      await openSection(section);
      await new Promise((resolve) => setTimeout(resolve, 500));
      t.diagnostic(`${look} ${section}: ${await app.screenshot(`${section}-${look}`)}`);
    }
    const heading = await app.driver.executeScript(`return document.querySelector('.core-settings-title').textContent`);
    assert.equal(heading, language === 'pl' ? 'Asystenci AI' : 'AI assistants');
  }
  await app.driver.executeScript(`localStorage.setItem('corvane-core-theme', 'paper'); localStorage.setItem('corvane-language', 'en');`);
});
