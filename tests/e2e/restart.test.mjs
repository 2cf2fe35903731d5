// What a restart keeps: the page's local storage (under the app-data folder) and the window's
// size (in .window-state.json).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { folderHolds, makeHome, startApp, waitFor } from './lib/harness.mjs';

const sizeOf = (rect) => [rect.width, rect.height];

test('local storage and the window size survive a restart', async () => {
  const home = makeHome('restart');
  const key = 'corvane-e2e-persist';
  const value = `kept-${process.pid}-${Date.now()}`;
  let app;
  try {
    app = await startApp('restart-first', { home });
    const window = app.driver.manage().window();
    // The window takes a new size a little after the driver answered (the display has no window
    // manager to do it at once): each size is read once it is there, or after 5 s.
    const sizeBecomes = async (expected) => {
      let size = null;
      await waitFor(async () => {
        size = sizeOf(await window.getRect());
        return size[0] === expected[0] && size[1] === expected[1];
      }, 5_000, 'the window kept its size').catch(() => {});
      return size;
    };
    // The window cannot be made smaller than its minimum size.
    await window.setRect({ width: 800, height: 500 });
    assert.deepEqual(await sizeBecomes([960, 640]), [960, 640]);
    await window.setRect({ width: 1200, height: 800 });
    assert.deepEqual(await sizeBecomes([1200, 800]), [1200, 800]);
    await app.driver.executeScript('localStorage.setItem(arguments[0], arguments[1])', key, value);
    // The web process hands storage to disk on its own schedule: wait until it is there
    // (under the app-data folder), as it would be long before a person quits.
    await app.driver.wait(async () => folderHolds(home.appData, value), 10_000, 'the value never reached the app-data folder');
    await app.stop();

    app = await startApp('restart-second', { home });
    assert.equal(await app.driver.executeScript('return localStorage.getItem(arguments[0])', key), value);
    assert.deepEqual(sizeOf(await app.driver.manage().window().getRect()), [1200, 800]);
  } finally {
    await app?.stop();
    home.remove();
  }
});
