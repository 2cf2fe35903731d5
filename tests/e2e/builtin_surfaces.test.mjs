// The built-ins' shared surface in the real window: the Search surface, reached through the
// settings navigation event, finds a note by a word in its properties and opens it; the Import
// and export surface generates the JSON of a folder tree (and downloads its Markdown), and that JSON, imported under another
// folder after the originals went to the trash, comes back as copies that show in the tree.
// Screenshots land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { surfaceHelpers } from './lib/surfaces.mjs';

const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const WITH_IMPORT_EXPORT = ['corvane.search', 'corvane.import-export'];

let app;
let home;

let downloads;

before(async () => {
  home = makeHome('builtin-surfaces');
  downloads = path.join(home.root, 'Downloads');
  mkdirSync(downloads);
  writeFileSync(path.join(home.config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  app = await startApp('builtin-surfaces', { home });
});

after(async () => {
  await app?.stop();
  home?.remove();
});

const { call, textOf, shot, openSurface, setField, clickButton, waitForText } = surfaceHelpers(() => app);

test('the Search surface finds a note by a word of its properties and opens it', async () => {
  await call('create_object', { type: 'note', title: 'March bill', props: '{"kind":"invoice"}' });
  await call('create_object', { type: 'note', title: 'Shopping list' });
  await openSurface('corvane.search');
  await waitForText('article[data-plugin-surface="corvane.search"] .builtin-surface-intro', 'A plain text search across every record’s title, body and properties, through the public object API.');
  const field = await app.driver.findElement({ css: 'article[data-plugin-surface="corvane.search"] input' });
  await field.sendKeys('INVOICE', Key.ENTER);
  await waitForText('article[data-plugin-surface="corvane.search"] h3', 'Results · 1');
  assert.equal(await textOf('.builtin-surface-results li .builtin-surface-result-title'), 'March bill');
  await shot('search');
  await app.run(`document.querySelector('.builtin-surface-results li button').click(); done();`);
  await waitFor(async () => app.run(`done(document.querySelector('.core-title-input')?.value === 'March bill');`), 10_000, 'the note did not open');
  await shot('search-opened');
});

test('Import and export generates the JSON of a folder and imports it under another folder', async () => {
  const source = await call('create_object', { type: 'folder', title: 'Source folder' });
  const child = await call('create_object', { type: 'note', title: 'Child note', parentId: source.id });
  const grandchild = await call('create_object', { type: 'note', title: 'Grandchild note', parentId: child.id });
  const target = await call('create_object', { type: 'folder', title: 'Target folder' });
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(WITH_IMPORT_EXPORT));
  await app.driver.navigate().refresh();
  await waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not come back');
  await openSurface('corvane.import-export');

  const surface = 'article[data-plugin-surface="corvane.import-export"]';
  const itemCount = () =>
    app.run(
      `const list = document.querySelector(arguments[0] + ' [role="combobox"][aria-label="Item"]');
       if (list === null) { done(0); return; }
       list.click();
       requestAnimationFrame(() => { const count = document.querySelectorAll('[role="option"]').length; list.click(); done(count); });`,
      surface,
    );
  await waitFor(async () => (await itemCount()) > 4, 10_000, 'the item list did not load');
  await clickButton('Generate JSON export');
  await waitForText(`${surface} [role="alert"]`, 'Choose a note or project to export.');
  await setField(`${surface} section:first-of-type [role="combobox"]`, source.id);
  await clickButton('Generate JSON export');
  await waitForText(`${surface} [role="status"]`, 'Export generated for the selected item and its children.');
  const payload = await app.run(`done(document.querySelector(arguments[0] + ' section:first-of-type textarea').value);`, surface);
  const exported = JSON.parse(payload);
  assert.equal(exported.format, 'corvane-plugin-export');
  assert.deepEqual(
    exported.objects.map((object) => object.id),
    [source.id, child.id, grandchild.id],
  );
  await shot('export');

  await clickButton('Download as Markdown (.md)');
  await waitForText(`${surface} [role="status"]`, 'Downloaded “Source folder.md”.');
  const markdown = path.join(downloads, 'Source folder.md');
  await waitFor(() => existsSync(markdown) && readFileSync(markdown, 'utf8') !== '', 10_000, 'no Markdown download');
  assert.equal(readFileSync(markdown, 'utf8'), '# Source folder\n\n\n');

  // In the trash the originals are no match, so the import makes copies.
  await call('trash_object', { id: source.id });
  await setField(`${surface} section:last-of-type [role="combobox"]`, target.id);
  await setField(`${surface} section:last-of-type textarea`, payload);
  await clickButton('Import JSON');
  await waitForText(`${surface} [role="status"]`, 'Imported 3 records.');

  const [folderCopy] = await call('query_objects', { parentId: target.id });
  assert.equal(folderCopy.title, 'Source folder');
  assert.notEqual(folderCopy.id, source.id);
  const [childCopy] = await call('query_objects', { parentId: folderCopy.id });
  assert.equal(childCopy.title, 'Child note');
  const [grandchildCopy] = await call('query_objects', { parentId: childCopy.id });
  assert.equal(grandchildCopy.title, 'Grandchild note');

  for (const id of [target.id, folderCopy.id]) {
    const row = `li.core-object-tree-row[data-object-id="${id}"]`;
    await waitFor(
      async () =>
        app.run(
          `const toggle = document.querySelector(arguments[0] + ' button.core-tree-toggle');
           if (toggle === null || toggle.disabled) { window.dispatchEvent(new CustomEvent('corvane:workspace-changed')); done(false); return; }
           if (!/^Collapse /.test(toggle.getAttribute('aria-label') ?? '')) toggle.click();
           done(true);`,
          row,
        ),
      10_000,
      `the row ${id} did not show with a toggle`,
    );
  }
  await waitFor(
    async () => app.run(`done(document.querySelector(arguments[0]) !== null);`, `li.core-object-tree-row[data-object-id="${childCopy.id}"]`),
    10_000,
    'the imported copies did not show in the tree',
  );
  await shot('import');
});
