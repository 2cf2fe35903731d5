// The object page on the real window against the real back end: typed text is saved and survives a
// restart, a write made elsewhere meanwhile is resolved by the conflict retry (the page's text wins,
// the other text stays in history), an untouched new note is discarded, and an unsaved draft left in
// page storage is restored and saved when its note opens.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { folderHolds, makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';

function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

// The text of a stored line document, one line per paragraph.
function plainText(content) {
  return JSON.parse(content)
    .content.map((p) => (p.content ?? []).map((n) => n.text ?? '').join(''))
    .join('\n');
}

async function call(app, command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

async function createNote(app, title, markdown) {
  return call(app, 'create_object', { type: 'note', title, content: lineDocument(markdown), props: '{}' });
}

// Reloads the page so the sidebar lists what was made through the bridge.
async function reloadPage(app) {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
}

async function editorMarkdown(app) {
  return app.driver.executeScript(`return window[arguments[0]].editor.markdown();`, testGlobal);
}

// Opens a note by its sidebar row and waits until its title and text show.
async function openByRow(app, title, markdown) {
  await waitFor(
    async () => (await app.driver.findElements(By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`))).length > 0,
    15_000,
    `no sidebar row "${title}"`,
  );
  await app.driver.findElement(By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`)).click();
  await waitFor(
    async () =>
      (await app.driver.executeScript(`return document.querySelector('.core-title-input')?.value ?? null`)) === title &&
      (await editorMarkdown(app)) === markdown,
    10_000,
    `note "${title}" did not open with its text`,
  );
}

// Puts the caret at the end of the content and types `text`.
async function typeAtEnd(app, ...keys) {
  const content = await app.driver.findElement(By.css('.core-note-editor [contenteditable="true"]'));
  await content.click();
  // Separate calls: within one, the driver would hold Ctrl over the text that follows.
  await content.sendKeys(Key.chord(Key.CONTROL, Key.END));
  if (keys.length > 0) {
    await content.sendKeys(...keys);
  }
}

// What the page shows, for failure messages.
async function pageState(app, id) {
  const page = await app.driver.executeScript(
    `return { markdown: window[arguments[0]].editor.markdown(), alert: document.querySelector('.core-alert-text')?.textContent ?? null, status: document.querySelector('.core-dirty')?.textContent ?? null }`,
    testGlobal,
  );
  return JSON.stringify({ ...page, stored: await storedText(app, id) });
}

async function storedText(app, id) {
  const object = await call(app, 'get_object', { id });
  return plainText(object.content);
}

test('typed text is saved and is there after a restart', async () => {
  const home = makeHome('object-page-restart');
  let app;
  try {
    app = await startApp('object-page-restart', { home });
    const note = await createNote(app, 'Kept note', 'first line');
    await reloadPage(app);
    await openByRow(app, 'Kept note', 'first line');
    await typeAtEnd(app, ' and more');
    await waitFor(async () => (await storedText(app, note.id)) === 'first line and more', 5_000, 'the edit was not saved').catch(async (error) => {
      throw new Error(`${error.message}: ${await pageState(app, note.id)}`);
    });
    await app.stop();

    app = await startApp('object-page-restart-2', { home });
    assert.equal(await storedText(app, note.id), 'first line and more');
    await openByRow(app, 'Kept note', 'first line and more');
  } finally {
    await app?.stop();
    home.remove();
  }
});

test('a write made elsewhere while the page holds an older version: the page text wins, the other stays in history', async () => {
  const app = await startApp('object-page-conflict');
  try {
    const note = await createNote(app, 'Contested', 'base');
    await reloadPage(app);
    await openByRow(app, 'Contested', 'base');
    // The caret goes to the end first: the click can focus the window, and a focus lets the page
    // look for outside changes, which would load the other text before anything is typed.
    await typeAtEnd(app);
    // Written through the raw bridge: no page event tells the page about it.
    await call(app, 'update_object', { id: note.id, content: lineDocument('theirs'), expectedUpdatedAt: note.updated_at });
    const content = await app.driver.findElement(By.css('.core-note-editor [contenteditable="true"]'));
    await content.sendKeys(' mine');
    await waitFor(async () => (await storedText(app, note.id)) === 'base mine', 5_000, 'the page text did not win').catch(async (error) => {
      throw new Error(`${error.message}: ${await pageState(app, note.id)}`);
    });
    await waitFor(
      async () => ((await app.driver.executeScript(`return document.querySelector('.core-notice-text')?.textContent ?? ''`)) ?? '').includes('also changed elsewhere'),
      3_000,
      'no "also changed elsewhere" notice',
    );
    const history = await call(app, 'list_history', { objectId: note.id, limit: 100 });
    const entries = await Promise.all(history.map((h) => call(app, 'get_history_entry', { objectId: note.id, id: h.id })));
    assert.ok(entries.some((e) => JSON.stringify(e).includes('theirs')), 'the other text is not in history');
    await app.screenshot('conflict');
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test('a new note left untouched is discarded; one typed into stays', async () => {
  const app = await startApp('object-page-discard');
  try {
    await createNote(app, 'Anchor', 'anchor text');
    await reloadPage(app);
    await openByRow(app, 'Anchor', 'anchor text');
    const before = (await call(app, 'list_objects', { limit: 5000, offset: 0 })).length;
    await app.driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, 'n'));
    await waitFor(
      async () => app.driver.executeScript(`return document.activeElement?.classList.contains('core-title-input') && document.querySelector('.core-title-input').value === ''`),
      5_000,
      'Ctrl+N did not open a new note with its title focused',
    );
    assert.equal((await call(app, 'list_objects', { limit: 5000, offset: 0 })).length, before + 1);
    await app.screenshot('new-note');
    await openByRow(app, 'Anchor', 'anchor text');
    await waitFor(async () => (await call(app, 'list_objects', { limit: 5000, offset: 0 })).length === before, 5_000, 'the untouched note was not discarded');
    assert.equal((await call(app, 'list_trash', {})).length, 1);

    await app.driver.findElement(By.css('.core-new-button')).click();
    await app.driver.findElement(By.xpath("//button[contains(@class,'core-create-menu-row')][.//span[text()='New note']]")).click();
    await waitFor(async () => app.driver.executeScript(`return document.activeElement?.classList.contains('core-title-input')`), 5_000, 'no new note');
    await typeAtEnd(app, 'x', Key.BACK_SPACE);
    await openByRow(app, 'Anchor', 'anchor text');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal((await call(app, 'list_objects', { limit: 5000, offset: 0 })).length, before + 1);
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test('an unsaved draft is restored and saved when its note opens after a restart', async () => {
  const home = makeHome('object-page-draft');
  let app;
  try {
    app = await startApp('object-page-draft', { home });
    const note = await createNote(app, 'Drafted', 'stored text');
    const draft = JSON.stringify({ title: 'Drafted', content: lineDocument('text from the draft') });
    await app.driver.executeScript('localStorage.setItem(arguments[0], arguments[1])', `corvane.unsavedDraft.${note.id}`, draft);
    await app.driver.wait(async () => folderHolds(home.appData, 'text from the draft'), 10_000, 'the draft never reached the disk');
    await app.stop();

    app = await startApp('object-page-draft-2', { home });
    await openByRow(app, 'Drafted', 'text from the draft');
    await waitFor(async () => (await storedText(app, note.id)) === 'text from the draft', 5_000, 'the restored draft was not saved');
    assert.equal(await app.driver.executeScript('return localStorage.getItem(arguments[0])', `corvane.unsavedDraft.${note.id}`), null);
  } finally {
    await app?.stop();
    home.remove();
  }
});
