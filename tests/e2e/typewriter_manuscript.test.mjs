// Typewriter manuscripts on the real window: "+" → Manuscript makes a manuscript whose empty
// outline starts from the three-act template (3 parts, 8 chapters); a chapter is written in the
// note editor with "-" lines kept as paragraphs and Focus mode offered; the Progress tab shows
// today's words and a one-day streak; "Export as Word" saves through the queued save dialog a
// DOCX in manuscript format; "Export as PDF" prints through the queued print answer a PDF of the
// compiled text.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { editorMarkdown } from './lib/notes.mjs';
import { surfaceHelpers } from './lib/surfaces.mjs';

const run = promisify(execFile);
const MANUSCRIPT = 'corvane.typewriter.manuscript';
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.properties', 'corvane.search', 'corvane.whiteboard', 'corvane.views', 'corvane.work-models', 'corvane.editor-extensions', 'corvane.typewriter'];

let app;
const { call, shot } = surfaceHelpers(() => app);

// The typewriter is not on by default: switched on, and the page reloaded.
before(async () => {
  app = await startApp('typewriter-manuscript');
  const ready = () => waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not start');
  await ready();
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(SELECTION));
  await app.driver.navigate().refresh();
  await ready();
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
});

// Clicks the first element of `selector` whose text is `text`, until one is there.
async function clickText(selector, text, message = `no "${text}"`) {
  await waitFor(
    () =>
      app.run(
        `const found = [...document.querySelectorAll(arguments[0])].find((element) => element.textContent.trim() === arguments[1]);
         found?.click();
         done(found !== undefined);`,
        selector,
        text,
      ),
    15_000,
    message,
  );
}

const count = (selector) => app.run(`done(document.querySelectorAll(arguments[0]).length);`, selector);
const textOf = (selector) => app.run(`done(document.querySelector(arguments[0])?.textContent ?? null);`, selector);

let manuscriptId;

test('"+" → Manuscript, then the three-act template gives 3 parts and 8 chapters', async () => {
  // The + menu lists the typewriter once the plugin runs; repeated until its row shows.
  await waitFor(
    () =>
      app.run(
        `const row = [...document.querySelectorAll('.core-create-menu-plugin')].find((b) => b.querySelector('.core-create-menu-name')?.textContent.trim() === 'Manuscript');
         if (row) { row.click(); done(true); return; }
         if (document.querySelector('.core-create-menu') === null) document.querySelector('.core-new-button')?.click();
         setTimeout(() => done(false), 200);`,
      ),
    20_000,
    'no Manuscript row in the + menu',
  );
  await waitFor(async () => (await textOf('.core-title-input')) !== null && (await app.run(`done(document.querySelector('.core-title-input').value);`)) === 'Untitled manuscript', 15_000, 'the manuscript did not open');
  const listed = await call('query_objects', { type: MANUSCRIPT });
  assert.equal(listed.length, 1);
  manuscriptId = listed[0].id;
  assert.deepEqual(
    await app.run(`done([...document.querySelectorAll('.core-object-tabbar [role=tab]')].map((tab) => tab.textContent.trim()));`),
    ['Manuscript', 'Codex', 'Progress', 'Board'],
  );
  await clickText('.tw-start button', 'Three-Act Structure');
  await waitFor(async () => (await count('.tw-row[data-type="chapter"]')) === 8, 15_000, 'the template did not fill the outline');
  assert.equal(await count('.tw-row[data-type="part"]'), 3);
  assert.deepEqual(
    await app.run(`done([...document.querySelectorAll('.tw-row[data-type="part"] .tw-title')].map((title) => title.textContent.trim()));`),
    ['Act 1 — Setup', 'Act 2 — Confrontation', 'Act 3 — Resolution'],
  );
  assert.equal(await textOf('.tw-row[data-type="chapter"] .tw-synopsis'), "A snapshot of the hero's world before the story begins.");
  await shot('three-act-outline');
});

test('a chapter keeps "-" lines as paragraphs and offers Focus mode', async () => {
  await clickText('.tw-row[data-type="chapter"] .tw-title', 'Opening Image');
  await waitFor(async () => (await app.run(`done(document.querySelector('.core-title-input')?.value ?? null);`)) === 'Opening Image', 15_000, 'the chapter did not open');
  assert.equal(await textOf('.core-prose-label'), 'editing rules · Typewriter');
  const editable = await app.driver.findElement(By.css('.core-object-page [contenteditable="true"]'));
  await editable.click();
  await editable.sendKeys('- Not a bullet, a line of dialogue.', Key.ENTER, 'The rain kept falling on the harbour.');
  await waitFor(async () => (await editorMarkdown(app)) === '- Not a bullet, a line of dialogue.\nThe rain kept falling on the harbour.', 10_000, 'the text was not typed').catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await editorMarkdown(app))}`);
  });
  assert.equal(await count('.core-editor-content .core-md-list'), 0, 'a "-" line became a list');
  // Saved: the count of the chapter comes from the stored content.
  const chapter = (await call('query_objects', { type: 'corvane.typewriter.chapter' })).find((object) => object.title === 'Opening Image');
  await waitFor(async () => (await call('get_object', { id: chapter.id })).content.includes('harbour'), 15_000, 'the chapter was not saved');
  await clickText('.core-editor-actions button', 'Focus mode');
  await waitFor(
    () => app.run(`done(document.querySelector('.core-shell').classList.contains('core-focus-mode') && document.querySelector('.core-editor-content').classList.contains('is-prose-focus'));`),
    5_000,
    'focus mode did not take effect',
  );
  assert.equal(await textOf('.core-editor-content .is-prose-focus-line'), 'The rain kept falling on the harbour.');
  assert.equal(await textOf('.core-prose-label'), null);
  await shot('chapter-focus-mode');
  await clickText('.core-editor-actions button', 'Exit focus mode');
  await waitFor(() => app.run(`done(!document.querySelector('.core-shell').classList.contains('core-focus-mode'));`), 5_000, 'focus mode stayed on');
});


test('Progress shows today\'s words and a one-day streak', async () => {
  // Back to the part, then to the manuscript.
  for (let step = 0; step < 2; step++) {
    await clickText('.core-editor-actions button, .core-object-page button', 'Back to parent');
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  await waitFor(async () => (await count('.core-object-tabbar [role=tab]')) === 4, 15_000, 'the manuscript page did not come back');
  await clickText('.core-object-tabbar [role=tab]', 'Progress');
  await waitFor(async () => (await textOf('.tw-streak')) === '1 day in a row · 14 words today', 15_000, 'no streak line').catch(async (error) => {
    throw new Error(`${error.message}: ${await textOf('.tw-streak')}`);
  });
  assert.equal(await textOf('.tw-progress-total'), '14 words');
  await shot('progress');
});

test('Export as Word saves a DOCX in manuscript format through the save dialog', async () => {
  const file = path.join(app.home.root, 'Untitled-manuscript.docx');
  await call('automation:dialogs|queue', { answers: [file] });
  await clickText('.tw-actions button', 'Export as Word (.docx)');
  await waitFor(() => existsSync(file) && statSync(file).size > 0, 20_000, 'no DOCX was written');
  const shown = await call('automation:dialogs|shown');
  assert.equal(shown.at(-1).kind, 'save');
  assert.equal(shown.at(-1).suggestedName, 'Untitled-manuscript.docx');
  const part = async (name) => (await run('unzip', ['-p', file, name])).stdout;
  const document = await part('word/document.xml');
  const styles = await part('word/styles.xml');
  for (const style of ['Title', 'Heading1', 'Heading2', 'Heading3']) {
    assert.match(styles, new RegExp(`w:styleId="${style}"`));
  }
  assert.match(styles, /w:rFonts w:ascii="Times New Roman"/);
  assert.match(styles, /<w:sz w:val="24"\/>/);
  assert.match(styles, /w:line="480"/);
  assert.match(document, /<w:pStyle w:val="Title"\/>.*Untitled manuscript/s);
  assert.match(document, /<w:pStyle w:val="Heading1"\/>.*Act 1 — Setup/s);
  assert.match(document, /<w:pStyle w:val="Heading2"\/>.*Opening Image/s);
  assert.match(document, /<w:ind w:firstLine="720"\/>.*- Not a bullet, a line of dialogue\./s);
});

test('Export as PDF prints the compiled text through the print answer', async () => {
  const pdf = path.join(app.home.root, 'manuscript.pdf');
  await call('automation:dialogs|queue', { answers: [pdf] });
  await clickText('.tw-actions button', 'Export as PDF (print)');
  await waitFor(() => existsSync(pdf) && statSync(pdf).size > 0, 30_000, 'no PDF was written');
  await waitFor(() => app.run(`done(document.querySelector('.tw-print-host') === null);`), 10_000, 'the print host stayed in the page');
  const text = (await run('pdftotext', ['-layout', pdf, '-'])).stdout;
  for (const expected of ['Untitled manuscript', 'Act 1 — Setup', 'Opening Image', 'The rain kept falling on the harbour.', '- Not a bullet, a line of dialogue.']) {
    assert.ok(text.includes(expected), `the PDF lacks "${expected}"`);
  }
  assert.doesNotMatch(text, /Export as Word/);
  await shot('after-print');
});
