// Every way the program ends without a tray host keeps what the page had not saved yet: a close of
// the main window (a real WM_DELETE_WINDOW, as a window manager's close button sends) and SIGTERM
// run the quit hand-shake. Each case types or drags, ends the program a few milliseconds later,
// and reads what the workspace file holds once the program has ended with status 0, which is
// what the next start shows.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { after, test } from 'node:test';
import { makeHome } from './lib/harness.mjs';
import { boardContent, call, card, openRow, POINTER_DRAG_HELPERS, reloadPage } from './lib/boards.mjs';
import { createAndOpenNote } from './lib/notes.mjs';
import { armedClose, exitRecord, startWithTray, waitFor } from './lib/tray.mjs';
import { sqlite, sqlText } from './lib/workspace_sql.mjs';

// Each case has folders of its own, removed at the end.
const homes = [];
after(() => homes.forEach((home) => home.remove()));
function freshHome(name) {
  const home = makeHome(name);
  homes.push(home);
  return home;
}

function storedContent(home, id) {
  const database = path.join(home.appData, 'corvane.db');
  return sqlite(database, `SELECT content FROM objects WHERE id = ${sqlText(id)};`);
}

async function ended(marker) {
  const record = await waitFor(async () => exitRecord(marker), 10_000, 'the program did not end');
  assert.equal(record.status, 0);
  return record;
}

// Puts the caret after the text `after` in the open note's editor, then types `text` as keys.
async function typeAfter(app, after, text) {
  await app.driver.executeScript(
    `const region = document.querySelector('.core-editor-content');
     const walker = document.createTreeWalker(region, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
       const at = node.data.indexOf(arguments[0]);
       if (at >= 0) {
         region.focus();
         document.getSelection().collapse(node, at + arguments[0].length);
         return;
       }
     }
     throw new Error('no text ' + arguments[0]);`,
    after,
  );
  await app.driver.actions().sendKeys(text).perform();
}

// Waits until `ms` after `since` (epoch ms).
function until(since, ms) {
  return new Promise((resolve) => setTimeout(resolve, Math.max(0, since + ms - Date.now())));
}

async function noteIdOf(app, title) {
  const objects = await call(app, 'query_objects', { type: 'note' });
  return objects.find((object) => object.title === title).id;
}

// Under Xvfb with no window manager, a close message now and then never reaches the program: its
// window toolkit reports no close at all, and a second close ends it at once. Such a close is told
// apart from a hand-shake that hangs by what the page heard: a close that arrived asks the page to
// quit (and the watchdog ends the program 3 s later whatever the page does), a lost one asks
// nothing. This counts the page's quit requests from here on.
const CLOSE_TRIES = 3;
async function countQuitRequests(app) {
  await app.run(`window.addEventListener('corvane:quit-requested', () => { window.__quitRequests = (window.__quitRequests ?? 0) + 1; }); done(true);`);
}

// The exit record once the program has ended, or null when it still runs 5 s after a close that
// the page never heard of (lost on the way, so the case may be tried again).
async function endedOrLost(app, marker) {
  const deadline = Date.now() + 5_000;
  while (Date.now() < deadline) {
    const record = exitRecord(marker);
    if (record !== null) {
      assert.equal(record.status, 0);
      return record;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const heard = await app.run(`done(window.__quitRequests ?? 0);`);
  assert.equal(heard, 0, 'the page was asked to quit, yet the program did not end');
  return null;
}

// How each case ends the program, made ready first, then sent `delayMs` after the last key
// (answering when it went, epoch ms): a window close 100 ms after typing, SIGTERM 50 ms after.
// On a loaded machine either may go out later; the test holds as long as it goes well before the
// editor's own save (700 ms after the last key), so only the hand-shake can have saved the text.
const EDITOR_SAVE_MS = 700;
const BOARD_SAVE_MS = 450;
// "Well before": at most this share of the page's own delay.
const BEFORE_SAVE = 0.8;
for (const [how, ready, delayMs, tries] of [
  [
    'a window close',
    async (pid) => {
      const close = await armedClose(pid);
      return async () => {
        const { windows, at } = await close.fire();
        assert.ok(windows >= 1, 'no window of the program was found');
        return at;
      };
    },
    100,
    CLOSE_TRIES,
  ],
  [
    'SIGTERM',
    async (pid) => async () => {
      process.kill(pid, 'SIGTERM');
      return Date.now();
    },
    50,
    1,
  ],
]) {
  test(`${how} ${delayMs} ms after typing keeps every character`, async (t) => {
    const name = `quit-note-${how.replaceAll(' ', '-')}`;
    const home = freshHome(name);
    const { app, marker, pid, stop } = await startWithTray(name, { trayHost: false, home });
    try {
      const title = `Typed before ${how}`;
      await createAndOpenNote(app, title, 'first');
      const id = await noteIdOf(app, title);
      await countQuitRequests(app);
      // Each try types a word of its own after the one before.
      const words = [];
      for (let ended = null; ended === null; ) {
        assert.ok(words.length < tries, `${tries} tries in a row never reached the program`);
        const end = await ready(pid);
        const word = ['second', 'third', 'fourth'][words.length];
        await typeAfter(app, words.at(-1) ?? 'first', ` ${word}`);
        words.push(word);
        // The page handled the keys before the typing answered: the end is timed from here.
        const typed = Date.now();
        await until(typed, delayMs);
        const sent = (await end()) - typed;
        assert.ok(sent >= delayMs && sent < EDITOR_SAVE_MS * BEFORE_SAVE, `the end came ${sent} ms after typing (aimed at ${delayMs} ms)`);
        ended = await endedOrLost(app, marker);
        if (ended === null) {
          t.diagnostic(`${how} ${words.length} never reached the program; the typing and ${how} are tried again`);
        }
      }
      assert.match(storedContent(home, id), new RegExp(`first ${words.join(' ')}`));
    } finally {
      await stop();
    }
  });
}

const DROP_CLOSE_MS = 50;

test('a window close 50 ms after a whiteboard drag keeps the card where it was dropped', async (t) => {
  const home = freshHome('quit-board');
  const { app, marker, pid, stop } = await startWithTray('quit-board', { trayHost: false, home });
  try {
    const made = await call(app, 'create_object', { type: 'whiteboard', title: 'Closed board', content: boardContent([card('node_drag', 40, 40, 'Dragged')]), props: '{}' });
    await reloadPage(app);
    await openRow(app, 'Closed board');
    await countQuitRequests(app);
    let shown;
    let drags = 0;
    for (let ended = null; ended === null; ) {
      assert.ok(drags < CLOSE_TRIES, `${CLOSE_TRIES} closes in a row never reached the program`);
      drags += 1;
      const close = await armedClose(pid);
      // One drag of 200 units to the right, as pointer events; the board saves 450 ms after it.
      shown = await app.run(
        `${POINTER_DRAG_HELPERS}
         (async () => {
           await dragBy(document.querySelector('[data-node-id="node_drag"]'), document.querySelector('.wb-surface'), 200, 5);
           done({ left: document.querySelector('[data-node-id="node_drag"]').style.left, dropped: Date.now() });
         })();`,
      );
      // The close goes 50 ms after the drop; anything well before the board's own save shows the
      // hand-shake saved it.
      await until(shown.dropped, DROP_CLOSE_MS);
      const { windows, at } = await close.fire();
      assert.ok(windows >= 1, 'no window of the program was found');
      const sent = at - shown.dropped;
      assert.ok(sent >= DROP_CLOSE_MS && sent < BOARD_SAVE_MS * BEFORE_SAVE, `the close came ${sent} ms after the drop (aimed at ${DROP_CLOSE_MS} ms)`);
      ended = await endedOrLost(app, marker);
      if (ended === null) {
        t.diagnostic(`close ${drags} never reached the program; the drag and close are tried again`);
      }
    }
    // Every drag moved the card 200 units from where the one before left it (x 40 at first).
    const board = JSON.parse(storedContent(home, made.id));
    const node = board.nodes.find((n) => n.id === 'node_drag');
    assert.ok(node.x >= 200 * drags, `the card stands at x ${node.x} after ${drags} drags (shown at ${shown.left})`);
  } finally {
    await stop();
  }
});

// Asks the session manager on `bus` to end the session once `fire()` is called: the bus connection
// is made beforehand, so the request goes within a few milliseconds; `fire` answers when it went
// (epoch ms).
const END_SESSION_PY = String.raw`
import sys, time
from gi.repository import Gio
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
print('ready', flush=True)
sys.stdin.readline()
at = int(time.time() * 1000)
bus.call_sync('org.gnome.SessionManager', '/org/gnome/SessionManager', 'org.gnome.SessionManager', 'EndSessionNow', None, None, Gio.DBusCallFlags.NONE, -1, None)
print(at, flush=True)
`;

async function armedSessionEnd(bus) {
  const child = spawn('/usr/bin/python3', ['-c', END_SESSION_PY], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus }, stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => {
    out += chunk;
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await waitFor(() => out.startsWith('ready'), 10_000, 'the session-end helper did not start');
  return async () => {
    child.stdin.end('\n');
    assert.equal(await exited, 0, out);
    return Number(out.slice('ready'.length).trim());
  };
}

test('the end of the desktop session 50 ms after typing keeps every character', async () => {
  const home = freshHome('quit-session-end');
  const { app, bus, marker, stop } = await startWithTray('quit-session-end', { trayHost: false, sessionManager: true, home });
  try {
    await createAndOpenNote(app, 'Typed before the log-out', 'first');
    const id = await noteIdOf(app, 'Typed before the log-out');
    // The session manager the program registered with at start ends the session, as a log-out.
    const end = await armedSessionEnd(bus);
    await typeAfter(app, 'first', ' second');
    const typed = Date.now();
    await until(typed, 50);
    const sent = (await end()) - typed;
    assert.ok(sent >= 50 && sent < EDITOR_SAVE_MS * BEFORE_SAVE, `the session ended ${sent} ms after typing`);
    await ended(marker);
    assert.match(storedContent(home, id), /first second/);
  } finally {
    await stop();
  }
});
