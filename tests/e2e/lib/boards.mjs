// Whiteboards in the real window: made through the bridge, opened from their sidebar row, and
// edited with real pointer input (menus, drags between nodes) on the canvas.
import assert from 'node:assert/strict';
import { By, Origin } from 'selenium-webdriver';
import { testGlobal, waitFor } from './harness.mjs';

export const EMPTY_BOARD = JSON.stringify({ version: 1, nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } });

export function card(id, x, y, text, fields = {}) {
  return { id, kind: 'card', x, y, width: 220, height: 140, text, ...fields };
}

export function boardContent(nodes, edges = []) {
  return JSON.stringify({ version: 1, nodes, edges, viewport: { x: 0, y: 0, zoom: 1 } });
}

export async function call(app, command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

export async function storedBoard(app, id) {
  return JSON.parse((await call(app, 'get_object', { id })).content);
}

export async function reloadPage(app) {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
}

const rowPath = (title) => `//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`;

// Clicks the sidebar row of `title` until its page (title field) shows `ready` (a CSS selector).
export async function openRow(app, title, ready = '.wb-canvas') {
  await waitFor(async () => (await app.driver.findElements(By.xpath(rowPath(title)))).length > 0, 15_000, `no sidebar row "${title}"`);
  const shown = () =>
    app.driver.executeScript(
      `return document.querySelector('.core-title-input')?.value === arguments[0] && document.querySelector(arguments[1]) !== null`,
      title,
      ready,
    );
  await waitFor(
    async () => {
      if (await shown()) {
        return true;
      }
      await app.driver.findElement(By.xpath(rowPath(title))).click();
      await new Promise((resolve) => setTimeout(resolve, 400));
      return shown();
    },
    20_000,
    `"${title}" did not show ${ready}`,
  );
}

// The nodes the canvas draws, with their text.
export function shownNodes(app) {
  return app.driver.executeScript(
    `return [...document.querySelectorAll('.wb-node')].map((n) => ({ id: n.dataset.nodeId, kind: n.dataset.kind, text: n.querySelector('textarea, input')?.value ?? '' }))`,
  );
}

export function shownEdges(app) {
  return app.driver.executeScript(`return document.querySelectorAll('.wb-edge').length`);
}

// Opens the board menu with a right click at (x, y) inside the surface and picks `label`.
export async function addFromMenu(app, label, x, y) {
  const picked = await app.run(
    `const surface = document.querySelector('.wb-surface');
     const r = surface.getBoundingClientRect();
     const at = { bubbles: true, cancelable: true, clientX: r.left + arguments[1], clientY: r.top + arguments[2], button: 2 };
     surface.dispatchEvent(new MouseEvent('contextmenu', at));
     requestAnimationFrame(() => {
       const item = [...document.querySelectorAll('.canvas-menu button')].find((b) => b.textContent === arguments[0]);
       item?.click();
       done(item !== undefined);
     });`,
    label,
    x,
    y,
  );
  assert.equal(picked, true, `no board menu entry "${label}"`);
}

// Presses on `from` (an element) at its offset, moves in steps to `to`'s centre (or by the
// offset given) and releases, as a mouse would.
export async function drag(app, from, to, { fromOffset = { x: 0, y: 0 }, steps = 6 } = {}) {
  const start = await from.getRect();
  const sx = Math.round(start.x + start.width / 2 + fromOffset.x);
  const sy = Math.round(start.y + start.height / 2 + fromOffset.y);
  let ex;
  let ey;
  if (typeof to.getRect === 'function') {
    const end = await to.getRect();
    ex = Math.round(end.x + end.width / 2);
    ey = Math.round(end.y + end.height / 2);
  } else {
    ex = sx + to.x;
    ey = sy + to.y;
  }
  let actions = app.driver.actions({ async: true }).move({ x: sx, y: sy, origin: Origin.VIEWPORT }).press();
  for (let i = 1; i <= steps; i += 1) {
    actions = actions.move({ x: Math.round(sx + ((ex - sx) * i) / steps), y: Math.round(sy + ((ey - sy) * i) / steps), origin: Origin.VIEWPORT, duration: 30 });
  }
  await actions.release().perform();
}

// Draws an arrow from the right dot of node `fromId` to node `toId`.
export async function connectNodes(app, fromId, toId) {
  const dot = await app.driver.findElement(By.css(`[data-node-id="${fromId}"] .wb-dot-right`));
  const target = await app.driver.findElement(By.css(`[data-node-id="${toId}"]`));
  await drag(app, dot, target);
}

// Waits until the stored board satisfies `check`.
export async function waitForStored(app, id, check, message) {
  let last = null;
  await waitFor(
    async () => {
      last = await storedBoard(app, id).catch(() => null);
      return last !== null && check(last);
    },
    10_000,
    message,
  ).catch((error) => {
    throw new Error(`${error.message}; stored: ${JSON.stringify(last)}`);
  });
  return last;
}

// Page-script helpers for drags made of pointer events, to put at the head of a page script:
// `pause(ms)`, `pointer(type, target, x, y)`, and `dragBy(node, surface, dx, steps)`, which presses
// `node` near its corner, moves `dx` pixels to the right over the board's surface in `steps` moves
// 16 ms apart, and drops it there.
export const POINTER_DRAG_HELPERS = `
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const pointer = (type, target, x, y) => target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, buttons: type === 'pointerup' ? 0 : 1, pointerId: 1, isPrimary: true }));
  const dragBy = async (node, surface, dx, steps) => {
    const r = node.getBoundingClientRect();
    const x = r.left + 6;
    const y = r.top + 6;
    pointer('pointerdown', node, x, y);
    for (let step = 1; step <= steps; step += 1) {
      await pause(16);
      pointer('pointermove', surface, x + (step * dx) / steps, y);
    }
    pointer('pointerup', surface, x + dx, y);
  };`;
