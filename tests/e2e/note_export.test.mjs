// Note export, print and import on the real window: two notes of one title download as two
// files; Print writes a PDF (through a queued print answer) holding the note and none of the
// sidebar; the real GTK print dialog, driven with xdotool, prints to a file too; a Markdown task
// file imports as a task with its status; and a folder exported as JSON is rebuilt by
// "Import here…" in another folder. The object menu of the page event `corvane:object-menu` offers
// the same exports.
//
// Files come in through the page's file inputs: the test hands the input its file from script
// (WebDriver cannot drive the file chooser), with the chooser's opening stubbed out.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { promisify } from 'node:util';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { lineDocument } from './lib/notes.mjs';
import { privateDisplay, screenshotScreen, sendKeys, waitForWindow, windowsTitled, xdotool } from './lib/x11.mjs';

const run = promisify(execFile);

// The first row of the print dialog's printer list, in the dialog's own pixels.
const PRINTER_ROW = { x: 82, y: 87 };

let app;
let stopDisplay;
let downloads;
let documents;

before(async () => {
  // Keys from xdotool must reach only this file's windows.
  stopDisplay = await privateDisplay();
  const home = makeHome('note-export');
  downloads = path.join(home.root, 'Downloads');
  documents = path.join(home.root, 'Documents');
  mkdirSync(downloads);
  mkdirSync(documents);
  writeFileSync(path.join(home.config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\nXDG_DOCUMENTS_DIR="${documents}"\n`);
  app = await startApp('note-export', { home });
  await app.driver.executeScript(`
    const seen = (window.__exportNotices = []);
    new MutationObserver(() => {
      for (const selector of ['.core-notice-text', '.core-alert-text']) {
        const text = document.querySelector(selector)?.textContent ?? '';
        if (text !== '' && seen[seen.length - 1] !== text) seen.push(text);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  `);
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
  stopDisplay?.();
});

async function call(command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

async function create(type, title, { parentId, text = '', props = '{}' } = {}) {
  return call('create_object', { type, title, content: lineDocument(text), props, ...(parentId ? { parentId } : {}) });
}

const notices = () => app.driver.executeScript('return window.__exportNotices');

async function waitForNotice(text) {
  await waitFor(async () => (await notices()).includes(text), 15_000, `no notice "${text}"`).catch(async (error) => {
    throw new Error(`${error.message}; seen ${JSON.stringify(await notices())}`);
  });
}

const rowSelector = (id) => `li.core-object-tree-row[data-object-id="${id}"]`;

async function showRows(...ids) {
  // A workspace change has the shell read its lists again; repeated until the rows show, as the
  // shell may not listen yet right after a start.
  await waitFor(
    async () => {
      await app.driver.executeScript(`window.dispatchEvent(new CustomEvent('corvane:workspace-changed'))`);
      await new Promise((resolve) => setTimeout(resolve, 200));
      return app.driver.executeScript('return arguments[0].every((s) => document.querySelector(s) !== null)', ids.map(rowSelector));
    },
    15_000,
    `rows ${ids.join(', ')} did not show`,
  );
}

// Right-clicks the row, opens "Export and print" and picks `entry`.
async function exportEntry(id, entry) {
  await app.driver.executeScript(
    `const button = document.querySelector(arguments[0] + ' button.core-object-row');
     const r = button.getBoundingClientRect();
     button.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.top + 5 }));`,
    rowSelector(id),
  );
  for (const label of ['Export and print', entry]) {
    await waitFor(
      () =>
        app.driver.executeScript(
          `const item = [...document.querySelectorAll('.core-row-context-menu [role=menuitem]')].find((b) => b.textContent.trim() === arguments[0]);
           item?.click();
           return item !== undefined;`,
          label,
        ),
      5_000,
      `no "${label}" in the row menu`,
    );
  }
}

// Hands `text` as a file named `name` to the file input of `selector`.
async function chooseFile(selector, name, text, type) {
  await app.driver.executeScript(
    `const [selector, name, text, type] = arguments;
     const input = document.querySelector(selector);
     const data = new DataTransfer();
     data.items.add(new File([text], name, { type }));
     input.files = data.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    selector,
    name,
    text,
    type,
  );
}

const pdfText = async (file) => (await run('pdftotext', ['-layout', file, '-'])).stdout;

test('two notes titled "Report" download as two files, the open one with its unsaved text', async () => {
  const first = await create('note', 'Report', { text: 'First quarter' });
  const second = await create('note', 'Report', { text: 'Second quarter' });
  await showRows(first.id, second.id);
  // The first through the menu plugin views open with the page event.
  await app.driver.executeScript(`window.dispatchEvent(new CustomEvent('corvane:object-menu', { detail: { id: arguments[0], x: 300, y: 200 } }))`, first.id);
  await waitFor(() => app.driver.executeScript(`return document.querySelector('.core-object-menu') !== null`), 5_000, 'no object menu');
  assert.deepEqual(
    await app.driver.executeScript(`return [...document.querySelectorAll('.core-object-menu [role=menuitem]')].map((b) => b.textContent)`),
    ['Download as Markdown (.md)', 'Print / Save as PDF', 'Export JSON (with children)'],
  );
  await app.driver.executeScript(`document.querySelector('.core-object-menu [role=menuitem]').click()`);
  await waitForNotice('Downloaded “Report.md”.');
  // The second from the object page's own button.
  await app.driver.executeScript(`document.querySelector(arguments[0] + ' button.core-object-row').click()`, rowSelector(second.id));
  await waitFor(async () => (await app.driver.executeScript(`return window[arguments[0]].editor.markdown()`, testGlobal)) === 'Second quarter', 10_000, 'the note did not open');
  // Typed and downloaded at once, before the page's own save: the file holds what was typed.
  const editable = await app.driver.findElement(By.css('.core-object-page [contenteditable="true"]'));
  await editable.click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(', revised').perform();
  await app.driver.executeScript(`document.querySelector('.core-download-action').click()`);
  const files = () => readdirSync(downloads).filter((f) => f.endsWith('.md')).sort();
  await waitFor(() => files().length === 2 && files().every((f) => statSync(path.join(downloads, f)).size > 0), 15_000, `downloads: ${files()}`);
  assert.deepEqual(files(), ['Report (2).md', 'Report.md']);
  assert.equal(readFileSync(path.join(downloads, 'Report.md'), 'utf8'), '# Report\n\nFirst quarter\n');
  assert.equal(readFileSync(path.join(downloads, 'Report (2).md'), 'utf8'), '# Report\n\nSecond quarter, revised\n');
  // It was saved on the way.
  assert.equal(JSON.parse((await call('get_object', { id: second.id })).content).content[0].content[0].text, 'Second quarter, revised');
  await app.screenshot('downloaded');
});

test('Print writes a PDF of the note alone: its title and text, nothing of the sidebar', async () => {
  const other = await create('note', 'Sidebar neighbour');
  const note = await create('note', 'Harbour survey', { text: 'Depth at the north pier is four metres.' });
  await showRows(other.id, note.id);
  const pdf = path.join(app.home.root, 'survey.pdf');
  await call('automation:dialogs|queue', { answers: [pdf] });
  // The margin of the print settings is the paper's margin.
  await app.driver.executeScript(`localStorage.setItem('corvane-core-print', '{"marginMm":30}')`);
  const title = await app.driver.getTitle();
  await exportEntry(note.id, 'Print / Save as PDF');
  await waitForNotice('Opening the print dialog for “Harbour survey” — choose “Save as PDF”.');
  await waitFor(() => existsSync(pdf) && statSync(pdf).size > 0, 20_000, 'no PDF was written');
  // The print host goes and the page's title comes back once the print is over.
  await waitFor(
    async () => (await app.driver.executeScript(`return document.querySelector('.core-print-host') === null`)) && (await app.driver.getTitle()) === title,
    10_000,
    'the print document stayed in the page',
  );
  const shown = await call('automation:dialogs|shown');
  assert.deepEqual(shown.at(-1), { kind: 'print', title: 'Harbour survey' });
  const text = await pdfText(pdf);
  assert.match(text, /Harbour survey/);
  assert.match(text, /Depth at the north pier is four metres\./);
  for (const sidebar of ['Sidebar neighbour', 'Import Markdown', 'Settings', 'Notes']) {
    assert.doesNotMatch(text, new RegExp(sidebar), `the PDF shows "${sidebar}"`);
  }
  const boxes = (await run('pdftotext', ['-bbox', pdf, '-'])).stdout;
  const left = Math.min(...[...boxes.matchAll(/xMin="([\d.]+)"/g)].map((m) => Number(m[1])));
  const MM = 72 / 25.4;
  assert.ok(Math.abs(left - 30 * MM) < 2 * MM, `the text starts ${left / MM} mm from the left edge`);
  await app.driver.executeScript(`localStorage.removeItem('corvane-core-print')`);
});

test('the real print dialog prints to a file when the person confirms it', async () => {
  const note = await create('note', 'Dialog print', { text: 'Printed through the dialog.' });
  await showRows(note.id);
  await exportEntry(note.id, 'Print / Save as PDF');
  const dialog = await waitForWindow('Print', 20_000);
  await screenshotScreen('note-export-print-dialog');
  // The file printer is the only one here, and with no default printer nothing is chosen:
  // a click on its row (the first of the list) chooses it, and Return prints with the dialog's
  // default name, the job's title, in the documents folder.
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  await xdotool('mousemove', '--window', dialog, PRINTER_ROW.x, PRINTER_ROW.y, 'click', '1');
  await new Promise((resolve) => setTimeout(resolve, 500));
  await screenshotScreen('note-export-print-dialog-chosen');
  await sendKeys(dialog, 'Return');
  const pdf = path.join(documents, 'Dialog print.pdf');
  await waitFor(() => existsSync(pdf) && statSync(pdf).size > 0, 20_000, `no PDF in ${documents}: ${readdirSync(documents)}`);
  await waitFor(async () => (await windowsTitled('Print')).length === 0, 10_000, 'the print dialog stayed open');
  assert.match(await pdfText(pdf), /Printed through the dialog\./);
});

test('a Markdown task file imports as a task with its status', async () => {
  const file = '---\ncorvane: 1\ntype: "task"\nstatus: "DONE"\n---\n\n# Renew the lease\n\nCall the landlord.\n';
  await chooseFile('input.core-import-markdown-input', 'lease.md', file, 'text/markdown');
  await waitForNotice('Imported “Renew the lease”.');
  const tasks = (await call('query_objects', { type: 'task', limit: 50 })).filter((o) => o.title === 'Renew the lease');
  assert.equal(tasks.length, 1);
  assert.equal(JSON.parse(tasks[0].props).status, 'done');
  await waitFor(async () => (await app.driver.executeScript(`return window[arguments[0]].editor.markdown()`, testGlobal))?.startsWith('Call the landlord.'), 10_000, 'the task did not open');
  await app.screenshot('imported-task');
});

test('Export JSON and then "Import here…" rebuild the tree in another folder', async () => {
  const trip = await create('folder', 'Trip');
  const day1 = await create('note', 'Day 1', { parentId: trip.id, text: 'Museum' });
  await create('note', 'Day 2', { parentId: trip.id, text: 'Beach' });
  await create('note', 'Photos', { parentId: day1.id, text: 'Album' });
  const archive = await create('folder', 'Archive');
  await showRows(trip.id, archive.id);
  await exportEntry(trip.id, 'Export JSON (with children)');
  await waitForNotice('Exported 4 objects to “Trip.corvane.json”.');
  const exported = path.join(downloads, 'Trip.corvane.json');
  await waitFor(() => existsSync(exported) && statSync(exported).size > 0, 15_000, 'no export file');
  const text = readFileSync(exported, 'utf8');
  // The folder first, then its children (in the store's order), then the grandchild.
  const titles = JSON.parse(text).objects.map((o) => o.title);
  assert.deepEqual([titles[0], titles.slice(1, 3).sort(), titles[3]], ['Trip', ['Day 1', 'Day 2'], 'Photos']);

  // The chooser the input would open is the browser's; the test gives the file instead.
  await app.driver.executeScript(`
    const click = HTMLInputElement.prototype.click;
    HTMLInputElement.prototype.click = function () { if (this.type !== 'file') click.call(this); };`);
  await exportEntry(archive.id, 'Import here…');
  await chooseFile('input.core-import-json-input', 'Trip.corvane.json', text, 'application/json');
  await waitForNotice('Imported 4 objects.');
  const [copy] = await call('query_objects', { parentId: archive.id, limit: 10 });
  assert.equal(copy.title, 'Trip');
  const days = await call('query_objects', { parentId: copy.id, limit: 10 });
  assert.deepEqual(days.map((o) => o.title).sort(), ['Day 1', 'Day 2']);
  const photos = await call('query_objects', { parentId: days.find((o) => o.title === 'Day 1').id, limit: 10 });
  assert.deepEqual(photos.map((o) => o.title), ['Photos']);
  await app.screenshot('imported-tree');
});
