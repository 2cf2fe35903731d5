// The whiteboard on the real window against the real back end: what is drawn survives a restart,
// another writer's version between two board changes leaves the canvas working (that version stays
// in history), renames in the title field and in the sidebar keep the cards, a folder's Whiteboard
// tab makes its board at the first change and finds the same board again, a board is never offered
// to the plain note editor, and a change just before quitting is saved.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, startApp, waitFor } from './lib/harness.mjs';
import { addFromMenu, boardContent, call, card, connectNodes, drag, EMPTY_BOARD, openRow, reloadPage, shownEdges, shownNodes, waitForStored } from './lib/boards.mjs';
import { lineDocument } from './lib/notes.mjs';

async function makeBoard(app, title, content = EMPTY_BOARD, fields = {}) {
  return call(app, 'create_object', { type: 'whiteboard', title, content, props: '{}', ...fields });
}

const noAlert = (app) => app.driver.executeScript(`return document.querySelector('.wb-canvas .wb-error') === null`);

test('a card, a shape and an arrow drawn on the canvas survive a restart', async () => {
  const home = makeHome('whiteboard-restart');
  let app = await startApp('whiteboard-restart', { home });
  try {
    const board = await makeBoard(app, 'Systems map');
    await reloadPage(app);
    await openRow(app, 'Systems map');
    await addFromMenu(app, 'Card', 200, 200);
    // A new card takes the focus: typing goes into it.
    await waitFor(async () => app.driver.executeScript(`return document.activeElement?.classList.contains('wb-text') === true`), 5_000, 'the new card did not take the focus');
    await app.driver.switchTo().activeElement().sendKeys('Billing');
    await addFromMenu(app, 'Shape', 700, 260);
    const [cardNode, shapeNode] = await shownNodes(app);
    assert.equal(cardNode.kind, 'card');
    assert.equal(shapeNode.kind, 'shape');
    await connectNodes(app, cardNode.id, shapeNode.id);
    await waitFor(async () => (await shownEdges(app)) === 1, 5_000, 'the arrow was not drawn');
    // Drag the card down by 100 pixels, pressed on its frame near a corner: its text field has the
    // focus (a press there places the caret) and the dots in the middle of its edges draw arrows.
    const before = await waitForStored(app, board.id, (b) => b.nodes.length === 2, 'the card and shape were not saved');
    const startY = before.nodes[0].y;
    await drag(app, await app.driver.findElement(By.css(`[data-node-id="${cardNode.id}"]`)), { x: 0, y: 100 }, { fromOffset: { x: -90, y: -66 } });
    await app.screenshot('drawn');
    const saved = await waitForStored(
      app,
      board.id,
      (b) => b.nodes.length === 2 && b.edges.length === 1 && b.nodes[0].text === 'Billing' && b.nodes[0].y >= startY + 90,
      'the card, shape, arrow and drag were not saved',
    );
    assert.deepEqual(saved.edges.map((e) => [e.from, e.to]), [[cardNode.id, shapeNode.id]]);
    await app.stop();
    app = await startApp('whiteboard-restart-again', { home });
    await reloadPage(app);
    await openRow(app, 'Systems map');
    await waitFor(async () => (await shownNodes(app)).length === 2 && (await shownEdges(app)) === 1, 10_000, 'the board did not come back');
    assert.deepEqual(
      (await shownNodes(app)).map((n) => [n.kind, n.text]),
      [
        ['card', 'Billing'],
        ['shape', ''],
      ],
    );
    await app.screenshot('after-restart');
  } finally {
    await app.stop();
    home.remove();
  }
});

test('a write from elsewhere between two board changes: the canvas stays, history keeps the other version', async () => {
  const app = await startApp('whiteboard-outside');
  try {
    const board = await makeBoard(app, 'Shared board');
    await reloadPage(app);
    await openRow(app, 'Shared board');
    await addFromMenu(app, 'Card', 200, 200);
    const first = await waitForStored(app, board.id, (b) => b.nodes.length === 1, 'the first card was not saved');
    const current = await call(app, 'get_object', { id: board.id });
    const outside = boardContent([card('node_outside', 0, 0, 'from elsewhere')]);
    await call(app, 'update_object', { id: board.id, content: outside, expectedUpdatedAt: current.updated_at });
    await addFromMenu(app, 'Card', 600, 200);
    const saved = await waitForStored(app, board.id, (b) => b.nodes.length === 2, 'the second change was not saved over the other version');
    assert.equal(saved.nodes[0].id, first.nodes[0].id);
    assert.ok(!saved.nodes.some((n) => n.id === 'node_outside'));
    assert.equal(await noAlert(app), true, 'the canvas shows an error');
    assert.equal((await shownNodes(app)).length, 2);
    const history = await call(app, 'list_history', { objectId: board.id, limit: 100 });
    const entries = await Promise.all(history.map((h) => call(app, 'get_history_entry', { objectId: board.id, id: h.id })));
    assert.ok(entries.some((e) => JSON.stringify(e).includes('from elsewhere')), 'the other version is not in history');
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test('renaming the open board in its title field and in the sidebar keeps its cards', async () => {
  const app = await startApp('whiteboard-rename');
  try {
    const board = await makeBoard(app, 'Plan', boardContent([card('node_keep', 40, 40, 'Keep me')]));
    await reloadPage(app);
    await openRow(app, 'Plan');
    await app.driver.findElement(By.css('.core-title-input')).sendKeys(' A');
    await waitFor(async () => (await call(app, 'get_object', { id: board.id })).title === 'Plan A', 5_000, 'the title field rename was not saved');
    await addFromMenu(app, 'Card', 600, 300);
    await waitForStored(app, board.id, (b) => b.nodes.length === 2 && b.nodes[0].text === 'Keep me', 'the board lost its card after the title rename');
    // Rename in the sidebar: double-click the row, type, Enter.
    const row = await app.driver.findElement(By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='Plan A']]`));
    await app.driver.actions({ async: true }).doubleClick(row).perform();
    const field = await app.driver.findElement(By.css('.core-object-row-rename'));
    await field.sendKeys(Key.END, ' B', Key.ENTER);
    await waitFor(async () => (await call(app, 'get_object', { id: board.id })).title === 'Plan A B', 5_000, 'the sidebar rename was not saved');
    await addFromMenu(app, 'Shape', 600, 500);
    const saved = await waitForStored(app, board.id, (b) => b.nodes.length === 3, 'the change after the sidebar rename was not saved');
    assert.deepEqual(saved.nodes.map((n) => n.kind), ['card', 'card', 'shape']);
    assert.equal(saved.nodes[0].text, 'Keep me');
    assert.equal((await call(app, 'get_object', { id: board.id })).title, 'Plan A B');
    assert.equal(await noAlert(app), true, 'the canvas shows an error');
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test("a folder's Whiteboard tab opens the same board the second time", async () => {
  const app = await startApp('whiteboard-folder');
  try {
    const folder = await call(app, 'create_object', { type: 'folder', title: 'Studio', content: lineDocument(''), props: '{}' });
    await call(app, 'create_object', { type: 'note', title: 'Elsewhere', content: lineDocument('x'), props: '{}' });
    await reloadPage(app);
    const openTab = async () => {
      await openRow(app, 'Studio', '.core-object-tab');
      await waitFor(
        async () =>
          app.driver.executeScript(
            `const tab = [...document.querySelectorAll('.core-object-tab')].find((t) => t.textContent === 'Whiteboard');
             tab?.click();
             return document.querySelector('.wb-canvas') !== null;`,
          ),
        10_000,
        'the Whiteboard tab did not show a canvas',
      );
      return app.driver.executeScript(`return document.querySelector('.wb-canvas').dataset.boardId`);
    };
    await openTab();
    // Looking at the tab makes nothing; the first change makes the board.
    const boards = async () => (await call(app, 'query_objects', { parentId: folder.id, limit: 100 })).filter((o) => o.type === 'whiteboard');
    assert.equal((await boards()).length, 0);
    await addFromMenu(app, 'Card', 300, 200);
    let boardId = '';
    await waitFor(async () => (boardId = await app.driver.executeScript(`return document.querySelector('.wb-canvas').dataset.boardId`)) !== '', 5_000, 'no board was made');
    await waitForStored(app, boardId, (b) => b.nodes.length === 1, 'the card on the folder board was not saved');
    await app.screenshot('folder-board');
    await openRow(app, 'Elsewhere', '.core-note-editor');
    assert.equal(await openTab(), boardId);
    await reloadPage(app);
    assert.equal(await openTab(), boardId);
    await waitFor(async () => (await shownNodes(app)).length === 1, 5_000, 'the folder board lost its card');
    assert.deepEqual((await boards()).map((o) => o.id), [boardId]);
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test('a board is not offered to the plain note editor; other whiteboard content still is', async () => {
  const app = await startApp('whiteboard-plain');
  try {
    await makeBoard(app, 'Real board', boardContent([card('node_a', 0, 0, 'A')]));
    await makeBoard(app, 'Old text', lineDocument('only words'));
    await reloadPage(app);
    const offered = () =>
      app.driver.executeScript(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Use plain note editor')`);
    await openRow(app, 'Real board');
    await waitFor(async () => (await shownNodes(app)).length === 1, 5_000, 'the board did not draw');
    assert.equal(await offered(), false);
    await openRow(app, 'Old text');
    await waitFor(offered, 5_000, 'a whiteboard that holds text does not offer the plain editor');
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test('a board change made just before quitting is saved by the quit flush', async () => {
  const home = makeHome('whiteboard-quit');
  let app;
  try {
    app = await startApp('whiteboard-quit-first', { home });
    const board = await makeBoard(app, 'Quit board', boardContent([card('node_q', 40, 40, 'before')]));
    await reloadPage(app);
    await openRow(app, 'Quit board');
    await waitFor(async () => (await shownNodes(app)).length === 1, 5_000, 'the board did not draw');
    // The change and the quit request in one turn: the board's save delay has not passed.
    await app.driver.executeScript(
      `const field = document.querySelector('[data-node-id="node_q"] textarea');
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, 'after');
       field.dispatchEvent(new Event('input', { bubbles: true }));
       window.dispatchEvent(new Event('corvane:quit-requested'));`,
    );
    await waitFor(async () => app.child.exitCode !== null || (await app.driver.getTitle().then(() => false, () => true)), 10_000, 'the program did not quit');
    await app.stop();
    app = await startApp('whiteboard-quit-second', { home });
    const stored = JSON.parse((await call(app, 'get_object', { id: board.id })).content);
    assert.equal(stored.nodes[0].text, 'after');
  } finally {
    await app?.stop();
    home.remove();
  }
});
