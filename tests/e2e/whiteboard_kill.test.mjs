// Kill -9 at a random moment while a scripted drag keeps a whiteboard saving. After every kill the
// stored content must read as a version-1 board with all its nodes and its arrow, and the dragged
// card must stand at least where the last save seen before the kill put it (the drag only moves
// it right; each run starts it at the left again). Runs: CORVANE_WHITEBOARD_KILL_RUNS (the full campaign is 20; a few by default).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, test } from 'node:test';
import { killApp, makeHome, startApp, waitFor } from './lib/harness.mjs';
import { boardContent, call, card, openRow, POINTER_DRAG_HELPERS, reloadPage, shownNodes } from './lib/boards.mjs';
import { sqlite, sqlText } from './lib/workspace_sql.mjs';

const DEFAULT_RUNS = 3;
const runs = Number(process.env.CORVANE_WHITEBOARD_KILL_RUNS ?? DEFAULT_RUNS);
const MIN_KILL_MS = 1_200;
const MAX_KILL_MS = 5_000;
const TITLE = 'Crash board';

const home = makeHome('whiteboard-kill');
let app;

after(async () => {
  await app?.stop();
  home.remove();
});

// Starts, in the page, a loop of short drags of `nodeId` to the right, each followed by a pause
// longer than the board's save delay.
function startDragging(nodeId) {
  return app.run(
    `${POINTER_DRAG_HELPERS}
     const id = arguments[0];
     (async () => {
       for (;;) {
         const node = document.querySelector('[data-node-id="' + id + '"]');
         const surface = document.querySelector('.wb-surface');
         if (node === null || surface === null) { await pause(100); continue; }
         await dragBy(node, surface, 40, 5);
         await pause(470 + Math.random() * 250);
       }
     })();
     done();`,
    nodeId,
  );
}

function readStored(id) {
  const database = path.join(home.appData, 'corvane.db');
  const [row] = JSON.parse(sqlite(database, `SELECT content, updated_at FROM objects WHERE id = ${sqlText(id)};`, 'json'));
  return row;
}

function checkBoard(content, expectedIds) {
  const board = JSON.parse(content);
  assert.equal(board.version, 1);
  assert.ok(Array.isArray(board.nodes) && Array.isArray(board.edges), 'nodes and edges are lists');
  assert.deepEqual(board.nodes.map((n) => n.id).sort(), [...expectedIds].sort());
  assert.equal(board.edges.length, 1);
  return board;
}

test(`kill -9 while a drag keeps the board saving, ${runs} runs`, async () => {
  app = await startApp('whiteboard-kill', { home });
  // The other cards sit below the dragged one's path; snapping shifts a drag by 6 units at most,
  // and every drag moves the card 40 to the right.
  const nodes = [card('node_drag', 40, 40, 'Dragged'), card('node_b', 37, 300, 'B'), card('node_c', 433, 311, 'C')];
  const content = boardContent(nodes, [{ id: 'edge_bc', from: 'node_b', to: 'node_c' }]);
  const made = await call(app, 'create_object', { type: 'whiteboard', title: TITLE, content, props: '{}' });
  const ids = nodes.map((n) => n.id);
  let moved = 0;
  for (let run = 0; run < runs; run += 1) {
    if (run > 0) {
      app = await startApp(`whiteboard-kill-${run}`, { home });
      // Each run starts the card at the left again (as another writer), so it stays in view.
      const current = await call(app, 'get_object', { id: made.id });
      checkBoard(current.content, ids);
      await call(app, 'update_object', { id: made.id, content, expectedUpdatedAt: current.updated_at });
    }
    const floor = 40;
    await reloadPage(app);
    await openRow(app, TITLE);
    await waitFor(async () => (await shownNodes(app)).length === 3, 10_000, `run ${run}: the board did not draw`);
    await startDragging('node_drag');
    const killAt = Date.now() + MIN_KILL_MS + Math.random() * (MAX_KILL_MS - MIN_KILL_MS);
    let seen = null;
    while (Date.now() < killAt) {
      const answer = await app.invoke('get_object', { id: made.id });
      if (answer.ok) {
        seen = JSON.parse(answer.value.content);
      }
      await new Promise((resolve) => setTimeout(resolve, 60));
    }
    await killApp(app);
    app = null;
    const stored = readStored(made.id);
    const board = checkBoard(stored.content, ids);
    const x = board.nodes.find((n) => n.id === 'node_drag').x;
    const seenX = seen?.nodes?.find((n) => n.id === 'node_drag')?.x ?? floor;
    assert.ok(x >= seenX, `run ${run}: the card stands at ${x}, before the save seen at ${seenX}`);
    assert.ok(x >= floor, `run ${run}: the card went back from ${floor} to ${x}`);
    moved += x > floor ? 1 : 0;
  }
  assert.ok(moved > 0, 'no drag was ever saved');
});
