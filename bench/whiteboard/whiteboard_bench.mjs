// Whiteboard benchmark on the real window (run through bench/whiteboard/run.sh).
//
// Two boards are made through the bridge: 1,000 cards in a grid joined by 1,000 arrows, and a
// 10-card board with 10 arrows. For each, in the page, a card is pressed and moved in steps; each
// step is timed from the pointer event to the card laid out at its new place: the drag's handling,
// the redraw of the canvas and the style and layout of the next frame.
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { ratioLine, trimmedMean } from '../lib/figures.mjs';
import { runLongScript } from '../lib/long_script.mjs';

const MOVES = Number(process.env.WHITEBOARD_BENCH_MOVES ?? 60);
const RUNS = Number(process.env.WHITEBOARD_BENCH_RUNS ?? 3);
const GOAL_MS = 16;
const GOAL_RATIO = 2;

function board(count) {
  const columns = Math.ceil(Math.sqrt(count));
  const nodes = Array.from({ length: count }, (_, i) => ({
    id: `node_bench_${i}`,
    kind: 'card',
    x: (i % columns) * 260,
    y: Math.floor(i / columns) * 180,
    width: 220,
    height: 140,
    text: `Card ${i}`,
  }));
  // Each card points to the next one, and the last back to the first: as many arrows as cards.
  const edges = nodes.map((node, i) => ({ id: `edge_bench_${i}`, from: node.id, to: nodes[(i + 1) % count].id }));
  return JSON.stringify({ version: 1, nodes, edges, viewport: { x: 0, y: 0, zoom: 1 } });
}

async function openBoard(app, title, count) {
  await app.driver.navigate().refresh();
  await waitFor(async () => (await app.driver.executeScript(`return document.querySelectorAll('.core-object-row').length`)) >= 2, 30_000, 'the sidebar did not show');
  await waitFor(
    async () =>
      app.driver.executeScript(
        `const [title, count] = arguments;
         if (document.querySelector('.core-title-input')?.value === title && document.querySelector('.wb-canvas')?.dataset.nodeCount === String(count) && document.querySelector('[data-node-id="node_bench_0"]')) return true;
         const row = [...document.querySelectorAll('.core-object-row')].find((r) => r.querySelector('.core-object-row-title')?.textContent === title);
         row?.click();
         return false;`,
        title,
        count,
      ),
    60_000,
    `the board "${title}" did not open with its ${count} nodes`,
  );
}

// Milliseconds of each of `moves` pointer moves of a dragged card, measured in the page. The
// moves run in one page script, which on a loaded machine outlasts the session's script time-out.
function dragTimes(app, moves) {
  return runLongScript(
    app,
    `const [moves, done] = arguments;
     const node = document.querySelector('[data-node-id="node_bench_0"]');
     const surface = document.querySelector('.wb-surface');
     const pointer = (type, target, x, y) => target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, buttons: 1, pointerId: 1, isPrimary: true }));
     const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
     const channel = new MessageChannel();
     const task = () => new Promise((resolve) => { channel.port1.onmessage = () => resolve(); channel.port2.postMessage(null); });
     (async () => {
       if (node === null || surface === null) throw new Error('the card or the surface is missing');
       const r = node.getBoundingClientRect();
       const x = r.left + 6;
       const y = r.top + 6;
       pointer('pointerdown', node, x, y);
       const times = [];
       for (let i = 1; i <= moves; i += 1) {
         await frame();
         // The card's place as the page holds it: its position, and a shift while dragged.
         const placeOf = () => { const n = document.querySelector('[data-node-id="node_bench_0"]'); return n.style.left + n.style.top + n.style.transform; };
         const before = placeOf();
         const start = performance.now();
         // Far enough each time that the card leaves any snapping line.
         pointer('pointermove', surface, x + i * 13, y + (i % 2) * 40);
         while (placeOf() === before) await task();
         document.querySelector('[data-node-id="node_bench_0"]').getBoundingClientRect();
         times.push(performance.now() - start);
       }
       pointer('pointerup', surface, x, y);
       done({ times });
     })().catch((error) => done({ error: String(error) }));`,
    moves,
  );
}

async function measured(app, moves) {
  const answer = await dragTimes(app, moves);
  if (answer.error !== undefined) {
    throw new Error(`the drag failed in the page: ${answer.error}`);
  }
  return answer.times;
}

async function main() {
  const app = await startApp('whiteboard-bench');
  try {
    for (const [title, count] of [
      ['Bench board 1000', 1000],
      ['Bench board 10', 10],
    ]) {
      const made = await app.invoke('create_object', { type: 'whiteboard', title, content: board(count), props: '{}' });
      if (!made.ok) {
        throw new Error(`create_object failed: ${made.error}`);
      }
    }
    const large = [];
    const small = [];
    for (let run = 0; run <= RUNS; run += 1) {
      await openBoard(app, 'Bench board 1000', 1000);
      const big = await measured(app, MOVES);
      if (run === 0) {
        await app.screenshot('board-1000');
      }
      await openBoard(app, 'Bench board 10', 10);
      const few = await measured(app, MOVES);
      // The first round warms the machine's caches and is not counted.
      if (run > 0) {
        large.push(...big);
        small.push(...few);
      }
    }
    const largeMs = trimmedMean(large);
    const smallMs = trimmedMean(small);
    console.log(`whiteboard bench: one pointer move of a dragged card, ${MOVES} moves × ${RUNS} rounds (trimmed means)`);
    console.log(ratioLine('drag move, handling and layout', 32, { name: '1,000 nodes', ms: largeMs }, { name: '10 nodes', ms: smallMs }));
    const ratio = largeMs / smallMs;
    console.log(`goal: under ${GOAL_MS} ms a move — ${largeMs < GOAL_MS ? 'met' : 'missed'} (${largeMs.toFixed(2)} ms)`);
    console.log(`goal: at most ${GOAL_RATIO}× the 10-node board — ${ratio <= GOAL_RATIO ? 'met' : 'missed'} (${ratio.toFixed(2)})`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`whiteboard bench: ${error.stack ?? error}`);
  process.exit(1);
});
