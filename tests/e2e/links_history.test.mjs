// Wiki links, backlinks and version history on the real window. The store's side (former titles
// kept on a rename, `links_to` relations, restore of a version) is checked through the page's
// bridge; the object page's side (backlinks listed, a version restored from the history panel)
// through the page itself.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';

function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

async function ok(promise) {
  const answer = await promise;
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
}

let app;
let target;
let linker;
let versioned;

before(async () => {
  app = await startApp('links_history');
  target = await ok(app.invoke('create_object', { type: 'note', title: 'Alpha plan', content: lineDocument('alpha body') }));
  // Links are derived from content when it is saved, as the editor saves it.
  linker = await ok(app.invoke('create_object', { type: 'note', title: 'Linker' }));
  linker = await ok(
    app.invoke('update_object', { id: linker.id, content: lineDocument('intro\nSee [[Alpha plan#Goals]] for goals'), expectedUpdatedAt: linker.updated_at }),
  );
  versioned = await ok(app.invoke('create_object', { type: 'note', title: 'Versioned', content: lineDocument('first text') }));
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
});

// Opens a note with a click on its sidebar row and waits for its page.
async function open(title) {
  await app.driver.navigate().refresh();
  const xpath = `//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`;
  await waitFor(async () => (await app.driver.findElements(By.xpath(xpath))).length > 0, 15_000, `no sidebar row for "${title}"`);
  const row = await app.driver.findElement(By.xpath(xpath));
  await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", row);
  await row.click();
}


describe('store side', () => {
  test('a rename keeps the old title while a note links to it, and the link stays a relation', async () => {
    const renamed = await ok(app.invoke('update_object', { id: target.id, title: 'Beta plan', expectedUpdatedAt: target.updated_at }));
    assert.deepEqual(JSON.parse(renamed.props).previousTitles, ['Alpha plan']);
    target = renamed;
    const relations = await ok(app.invoke('list_relations', { objectId: target.id }));
    assert.ok(relations.some((r) => r.from_id === linker.id && r.to_id === target.id && r.kind === 'links_to'), JSON.stringify(relations));
  });

  test('an update leaves the earlier text in the history', async () => {
    const second = await ok(app.invoke('update_object', { id: versioned.id, content: lineDocument('second text'), expectedUpdatedAt: versioned.updated_at }));
    versioned = second;
    const history = await ok(app.invoke('list_history', { objectId: versioned.id, limit: 100 }));
    assert.ok(history.length >= 2, JSON.stringify(history));
    const oldest = history.at(-1);
    const entry = await ok(app.invoke('get_history_entry', { objectId: versioned.id, id: oldest.id }));
    assert.equal(JSON.parse(entry.patch).content, lineDocument('first text'));
  });
});

describe('object page', () => {
  test('backlinks list the note that links to the old title', async () => {
    await open('Beta plan');
    // The link by the old title counts at once; the `links_to` relation, once loaded, takes its
    // place with the relation's label.
    const rows = () => app.driver.executeScript(`return [...document.querySelectorAll('.core-backlink-row')].map((r) => r.textContent)`);
    try {
      await waitFor(async () => JSON.stringify(await rows()) === JSON.stringify(['LinkerLinks here']), 10_000, 'timeout');
    } catch {
      assert.deepEqual(await rows(), ['LinkerLinks here']);
    }
    await app.screenshot('backlinks');
  });

  test('a version chosen in the history panel is restored', async () => {
    await open('Versioned');
    await (await app.driver.findElement(By.css('.core-edited-button'))).click();
    await waitFor(() => app.driver.executeScript(`return document.querySelectorAll('.core-history-panel .core-history-row').length >= 2`), 10_000, 'no history rows');
    const rows = await app.driver.findElements(By.css('.core-history-panel .core-history-row'));
    await rows.at(-1).click();
    await waitFor(() => app.driver.executeScript(`return document.querySelector('.core-history-rendered')?.textContent.includes('first text') === true`), 10_000, 'no preview');
    await app.screenshot('history');
    await (await app.driver.findElement(By.css('.core-history-restore'))).click();
    await waitFor(
      async () => (await ok(app.invoke('get_object', { id: versioned.id }))).content === lineDocument('first text'),
      10_000,
      'the version was not restored',
    );
    await waitFor(
      () => app.driver.executeScript(`return document.querySelector('.core-editor-content')?.textContent.includes('first text') === true`),
      10_000,
      'the page does not show the restored text',
    );
  });

  test('the panel stays open after a restore, with the restored version current', async () => {
    await waitFor(
      () => app.driver.executeScript(`return document.querySelector('.core-history-source')?.textContent === 'Restored · Current'`),
      10_000,
      'the history panel does not show the restored version as the current newest row',
    );
  });
});
