// The sidebar tree on the real window against the real back end: a folder and its contents go to
// the trash through the row menu's two-step confirmation and come back with Undo; a note dropped
// on a folder moves into it and one dropped on the upper quarter of a sibling reorders; the move
// dialog moves a note to the destination typed into its filter; Duplicate and "Protect from AI"
// write what they should, and it is all still there after a restart.
//
// Drags are dispatched from script with a DataTransfer (WebDriver's pointer drags stop after
// dragstart in this engine), and texts are read with innerText / textContent by script (the
// driver answers an empty text for spans inside buttons).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';

function lineDocument(text) {
  return JSON.stringify({ type: 'doc', content: text.split('\n').map((line) => ({ type: 'paragraph', content: [{ type: 'text', text: line }] })) });
}

async function call(app, command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

async function create(app, type, title, { parentId, content, props } = {}) {
  const args = { type, title, props: props ?? '{}' };
  if (parentId !== undefined) {
    args.parentId = parentId;
  }
  if (content !== undefined) {
    args.content = content;
  }
  return call(app, 'create_object', args);
}

const getObject = (app, id) => call(app, 'get_object', { id });
const propsOf = (object) => JSON.parse(object.props);

// Keeps every notice and alert the page shows, so a notice that hides itself after a few seconds
// is still there to check. Installed again after a page load.
async function recordNotices(app) {
  await app.driver.executeScript(`
    if (window.__treeNotices) return;
    const seen = (window.__treeNotices = { notices: [], alerts: [] });
    const look = () => {
      for (const [selector, list] of [['.core-notice-text', seen.notices], ['.core-alert-text', seen.alerts]]) {
        const text = document.querySelector(selector)?.textContent ?? '';
        if (text !== '' && list[list.length - 1] !== text) list.push(text);
      }
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  `);
}

// Forgets the notices and alerts seen so far.
const forgetNotices = (app) => app.driver.executeScript('window.__treeNotices.notices = []; window.__treeNotices.alerts = [];');
const shownNotices = (app) => app.driver.executeScript('return window.__treeNotices.notices');
const shownAlerts = (app) => app.driver.executeScript('return window.__treeNotices.alerts');

async function waitForNotice(app, text) {
  await waitFor(async () => (await shownNotices(app)).includes(text), 10_000, `no notice "${text}"`).catch(async (error) => {
    throw new Error(`${error.message}; notices ${JSON.stringify(await shownNotices(app))}, alerts ${JSON.stringify(await shownAlerts(app))}`);
  });
}

// Has the shell read the workspace again, as it does on any workspace change.
async function reloadLists(app) {
  await app.driver.executeScript(`window.dispatchEvent(new CustomEvent('corvane:workspace-changed'))`);
}

const rowSelector = (id) => `li.core-object-tree-row[data-object-id="${id}"]`;

async function waitForRow(app, id, message = `no tree row for ${id}`) {
  await waitFor(async () => app.driver.executeScript('return document.querySelector(arguments[0]) !== null', rowSelector(id)), 10_000, message);
}

// The titles of the rendered rows, top to bottom.
async function rowTitles(app) {
  return app.driver.executeScript(`
    return [...document.querySelectorAll('li.core-object-tree-row')]
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((li) => li.querySelector('.core-object-row-title')?.textContent ?? '');
  `);
}

// The row may show from a list read before its children were made: its toggle is enabled once
// the list that holds them has come.
async function expand(app, id) {
  await waitForRow(app, id);
  await waitFor(
    async () =>
      app.driver.executeScript(
        `const toggle = document.querySelector(arguments[0] + ' button.core-tree-toggle');
         if (toggle === null || toggle.disabled) return false;
         if (!/^Collapse /.test(toggle.getAttribute('aria-label') ?? '')) toggle.click();
         return true;`,
        rowSelector(id),
      ),
    10_000,
    `the row ${id} has no enabled toggle`,
  );
}

// Right click in the middle of a row; waits for its menu.
async function openRowMenu(app, id) {
  await waitForRow(app, id);
  await app.driver.executeScript(
    `const button = document.querySelector(arguments[0] + ' button.core-object-row');
     const r = button.getBoundingClientRect();
     button.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));`,
    rowSelector(id),
  );
  await waitFor(async () => app.driver.executeScript(`return document.querySelector('.core-create-menu.core-row-context-menu') !== null`), 5_000, `no row menu for ${id}`);
}

// The labels of the open row menu's entries (a hint such as "F2" sits in its own element).
async function menuLabels(app) {
  return app.driver.executeScript(`
    return [...document.querySelectorAll('.core-row-context-menu [role=menuitem]')].map((item) => item.textContent.trim().replace(/\s*F2$/, ''));
  `);
}

// Clicks the button of the open row menu whose label is `label` (an entry or a confirmation button).
async function clickInMenu(app, label) {
  await waitFor(
    async () =>
      app.driver.executeScript(
        `const label = arguments[0];
         const buttons = [...document.querySelectorAll('.core-row-context-menu button')];
         const button = buttons.find((b) => b.textContent.trim() === label) ?? buttons.find((b) => b.getAttribute('role') === 'menuitem' && b.textContent.trim().startsWith(label));
         if (button === undefined || button.disabled) return false;
         button.click();
         return true;`,
        label,
      ),
    5_000,
    `no "${label}" in the row menu`,
  );
}

const menuText = (app) => app.driver.executeScript(`return document.querySelector('.core-row-context-menu')?.innerText ?? ''`);

// Drags row `draggedId` over row `targetId` with the pointer at `fraction` of the target's height
// (0 = top) and drops it there. Answers whether the row offered the drop (its dragover was
// cancelled) and the target's drag marks while the drag was over it. The page draws a mark from a
// dragover in a task of its own, which on a loaded machine can come several frames later: where
// a drop is offered, the marks are read once one shows (or after MARK_WAIT_MS, as they were).
const MARK_WAIT_MS = 10_000;

async function dragOnto(app, draggedId, targetId, fraction) {
  return app.run(
    `const [from, to, fraction, waitMs] = arguments;
     const source = document.querySelector(from + ' button.core-object-row');
     const row = document.querySelector(to);
     const target = row.querySelector('button.core-object-row');
     const r = row.getBoundingClientRect();
     const at = { bubbles: true, cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + r.height * fraction };
     const data = new DataTransfer();
     source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: data }));
     target.dispatchEvent(new DragEvent('dragenter', { ...at, dataTransfer: data }));
     const offered = !target.dispatchEvent(new DragEvent('dragover', { ...at, dataTransfer: data }));
     const marksOf = () => [...(document.querySelector(to) ?? row).classList].filter((c) => c.startsWith('is-drag'));
     const deadline = performance.now() + waitMs;
     let frames = 0;
     const look = () => {
       frames += 1;
       const marks = marksOf();
       if (frames < 2 || (offered && marks.length === 0 && performance.now() < deadline)) {
         requestAnimationFrame(look);
         return;
       }
       const over = document.querySelector(to) ?? row;
       const button = over.querySelector('button.core-object-row') ?? target;
       button.dispatchEvent(new DragEvent('dragover', { ...at, dataTransfer: data }));
       button.dispatchEvent(new DragEvent('drop', { ...at, dataTransfer: data }));
       source.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: data }));
       done({ offered, marks });
     };
     requestAnimationFrame(look);`,
    rowSelector(draggedId),
    rowSelector(targetId),
    fraction,
    MARK_WAIT_MS,
  );
}

let app;

before(async () => {
  app = await startApp('sidebar-tree');
  await recordNotices(app);
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
});

test('a folder of three goes to the trash after two confirmations, and Undo brings all four back', async () => {
  await forgetNotices(app);
  const folder = await create(app, 'folder', 'Old projects');
  const inside = [];
  for (const title of ['Plan', 'Budget', 'Notes from March']) {
    inside.push(await create(app, 'note', title, { parentId: folder.id, content: lineDocument(title) }));
  }
  await reloadLists(app);
  await openRowMenu(app, folder.id);
  assert.deepEqual(await menuLabels(app), ['Rename', 'Move to…', 'New inside…', 'Export and print', 'Version history', 'Open on start', 'Delete']);
  await clickInMenu(app, 'Delete');
  await waitFor(async () => (await menuText(app)).includes('"Old projects" contains 3 items.'), 5_000, 'no first confirmation step');
  assert.match(await menuText(app), /Everything inside goes to the trash with it\./);
  await clickInMenu(app, 'Continue');
  await waitFor(async () => (await menuText(app)).includes('4 items will move to the trash, including "Old projects".'), 5_000, 'no second confirmation step');
  await clickInMenu(app, 'Delete all');
  await waitForNotice(app, '4 items moved to the trash.');

  const all = [folder, ...inside];
  for (const object of all) {
    assert.notEqual((await getObject(app, object.id)).trashed_at, null, `${object.title} is not in the trash`);
  }
  const trash = (await call(app, 'list_trash', {})).map((o) => o.id);
  assert.deepEqual(all.map((o) => trash.includes(o.id)), [true, true, true, true]);
  await waitFor(async () => app.driver.executeScript('return document.querySelector(arguments[0]) === null', rowSelector(folder.id)), 5_000, 'the trashed folder is still in the tree');

  await app.driver.executeScript(`document.querySelector('.core-notice .core-notice-action').click()`);
  await waitFor(
    async () => (await Promise.all(all.map((o) => getObject(app, o.id)))).every((o) => o.trashed_at === null),
    10_000,
    'Undo did not restore all four',
  );
  const listed = (await call(app, 'list_objects', { limit: 5000, offset: 0 })).map((o) => o.id);
  assert.deepEqual(all.map((o) => listed.includes(o.id)), [true, true, true, true]);
  for (const object of inside) {
    assert.equal((await getObject(app, object.id)).parent_id, folder.id);
  }
  await waitForRow(app, folder.id, 'the restored folder is not back in the tree');
  assert.deepEqual(await shownAlerts(app), []);
});

test('dropping a note on a folder moves it inside; on the upper quarter of a sibling it reorders', async () => {
  await forgetNotices(app);
  const shelf = await create(app, 'folder', 'Shelf');
  const loose = await create(app, 'note', 'Loose page');
  const sorting = await create(app, 'folder', 'Sorting');
  const siblings = {};
  for (const title of ['Alpha', 'Beta', 'Gamma']) {
    siblings[title] = await create(app, 'note', title, { parentId: sorting.id });
    // Distinct creation times keep their first order certain.
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  await reloadLists(app);
  await waitForRow(app, loose.id);
  await expand(app, sorting.id);
  await waitForRow(app, siblings.Gamma.id);

  // The lower part of a folder's row: the note goes inside.
  const into = await dragOnto(app, loose.id, shelf.id, 0.75);
  assert.deepEqual(into, { offered: true, marks: ['is-drag-into'] });
  await waitFor(async () => (await getObject(app, loose.id)).parent_id === shelf.id, 10_000, 'the dropped note did not move into the folder');
  await waitForNotice(app, 'Moved.');

  // The upper quarter of a sibling note: Gamma goes before Alpha, and all three are numbered.
  const reorder = await dragOnto(app, siblings.Gamma.id, siblings.Alpha.id, 0.1);
  assert.deepEqual(reorder, { offered: true, marks: ['is-drag-over'] });
  const orders = async () => {
    const read = await Promise.all(['Alpha', 'Beta', 'Gamma'].map((title) => getObject(app, siblings[title].id)));
    return Object.fromEntries(read.map((o) => [o.title, propsOf(o)._order]));
  };
  await waitFor(async () => JSON.stringify(await orders()) === JSON.stringify({ Alpha: 20, Beta: 30, Gamma: 10 }), 10_000, 'the orders were not saved').catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await orders())}`);
  });
  for (const title of ['Alpha', 'Beta', 'Gamma']) {
    assert.equal((await getObject(app, siblings[title].id)).parent_id, sorting.id, `${title} left its folder`);
  }
  // The tree hears the last change of a burst of writes at most a second after it.
  const shown = async () => (await rowTitles(app)).filter((t) => ['Alpha', 'Beta', 'Gamma'].includes(t));
  await waitFor(async () => JSON.stringify(await shown()) === JSON.stringify(['Gamma', 'Alpha', 'Beta']), 5_000, 'the tree did not show the new order').catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await shown())}`);
  });

  // A folder dragged onto its own child offers no drop and moves nothing.
  const refused = await dragOnto(app, sorting.id, siblings.Beta.id, 0.75);
  assert.deepEqual(refused, { offered: false, marks: [] });
  // Time for a move that should not happen to reach the back end.
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal((await getObject(app, sorting.id)).parent_id, null);
  assert.deepEqual(await shownAlerts(app), []);
  await expand(app, shelf.id);
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  await app.screenshot('tree');
});

test('"Move to…" from the row menu: a typed filter and Enter move the note, Undo moves it back', async () => {
  await forgetNotices(app);
  const archive = await create(app, 'folder', 'Archive 2025');
  await create(app, 'folder', 'Inbox');
  await create(app, 'project', 'Website');
  const note = await create(app, 'note', 'Receipt', { content: lineDocument('paid') });
  await reloadLists(app);
  await openRowMenu(app, note.id);
  await clickInMenu(app, 'Move to…');
  await waitFor(
    async () => app.driver.executeScript(`return document.activeElement?.matches('.core-move-menu input[role=combobox]') ?? false`),
    5_000,
    'the move dialog did not open with its field focused',
  );
  const headings = await app.driver.executeScript(`return [...document.querySelectorAll('.core-move-results .core-move-heading')].map((h) => h.textContent)`);
  assert.deepEqual(headings, ['Projects', 'Folders']);
  await app.driver.switchTo().activeElement().sendKeys('arch 2025');
  await waitFor(
    async () => app.driver.executeScript(`return [...document.querySelectorAll('.core-move-results li:not(.core-move-heading)')].map((o) => o.textContent).join('|')`).then((t) => t.includes('Archive 2025') && !t.includes('Inbox')),
    5_000,
    'the filter did not narrow the destinations',
  );
  const inWindow = await app.driver.executeScript(
    `const r = document.querySelector('.core-move-menu').getBoundingClientRect();
     return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;`,
  );
  assert.equal(inWindow, true, 'the move dialog is not inside the window');
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  await app.screenshot('move-dialog');
  await app.driver.switchTo().activeElement().sendKeys(Key.ENTER);
  await waitFor(async () => (await getObject(app, note.id)).parent_id === archive.id, 10_000, 'the note did not move to the picked folder');
  await waitForNotice(app, 'Moved.');
  assert.equal(await app.driver.executeScript(`return document.querySelector('.core-move-menu') === null`), true, 'the move dialog stayed open');

  await app.driver.executeScript(`document.querySelector('.core-notice .core-notice-action').click()`);
  await waitFor(async () => (await getObject(app, note.id)).parent_id === null, 10_000, 'Undo did not move the note back');
  await waitForNotice(app, 'Move undone.');
  assert.deepEqual(await shownAlerts(app), []);
});

test('Duplicate and "Protect from AI" write what they should, and both survive a restart', async () => {
  const home = makeHome('sidebar-tree-restart');
  let second;
  try {
    second = await startApp('sidebar-tree-restart', { home });
    await recordNotices(second);
    const folder = await create(second, 'folder', 'Kitchen');
    const content = lineDocument('flour\nwater');
    const note = await create(second, 'note', 'Bread', { parentId: folder.id, content, props: '{"servings":4}' });
    await reloadLists(second);
    await expand(second, folder.id);

    await openRowMenu(second, note.id);
    assert.deepEqual(await menuLabels(second), ['Rename', 'Move to…', 'Duplicate', 'Export and print', 'Compare with…', 'Version history', 'Open on start', 'Protect from AI', 'Delete']);
    await clickInMenu(second, 'Duplicate');
    await waitForNotice(second, 'Duplicated.');
    const copies = (await call(second, 'list_objects', { limit: 5000, offset: 0 })).filter((o) => o.title === 'Bread (copy)');
    assert.equal(copies.length, 1, 'not exactly one copy');
    const copy = copies[0];
    const stored = await getObject(second, note.id);
    assert.deepEqual([copy.type, copy.content, copy.parent_id, propsOf(copy)], ['note', stored.content, folder.id, { servings: 4 }]);
    await waitForRow(second, copy.id, 'the copy is not in the tree');

    await openRowMenu(second, note.id);
    await clickInMenu(second, 'Protect from AI');
    await waitForNotice(second, 'Protected from AI.');
    assert.deepEqual(propsOf(await getObject(second, note.id)), { servings: 4, _protected: true });
    await openRowMenu(second, note.id);
    assert.ok((await menuLabels(second)).includes('Stop protecting from AI'), 'the menu does not offer to stop protecting');
    await second.driver.actions().sendKeys(Key.ESCAPE).perform();
    await second.stop();

    second = await startApp('sidebar-tree-restart-2', { home });
    const kept = await getObject(second, note.id);
    assert.deepEqual(propsOf(kept), { servings: 4, _protected: true });
    const keptCopy = await getObject(second, copy.id);
    assert.deepEqual([keptCopy.title, keptCopy.content, keptCopy.parent_id, keptCopy.trashed_at], ['Bread (copy)', stored.content, folder.id, null]);
    await expand(second, folder.id);
    await waitForRow(second, copy.id, 'the copy is not in the tree after the restart');
    await openRowMenu(second, note.id);
    assert.ok((await menuLabels(second)).includes('Stop protecting from AI'), 'after the restart the menu does not offer to stop protecting');
  } finally {
    await second?.stop();
    home.remove();
  }
});
