// The tray and the quit hand-shake on the real window. Each test starts the program under its own
// bus with a status-notifier watcher (the tray host), through a wrapper that appends the program's
// exit status and the time of its end to a marker file. The tray menu is driven the way a tray
// host does it: over D-Bus, through the item's com.canonical.dbusmenu interface.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { binary, environmentOf } from './lib/harness.mjs';
import { alive, clickItem, closeWindows, exitRecord, itemProperty, menuItems, startWithTray, trayMenu, waitFor } from './lib/tray.mjs';

const WATCHDOG_MS = 3_000;

test('closing the window hides it while the tray keeps the program; Show brings it back', async () => {
  const { app, bus, marker, pid, stop } = await startWithTray('tray-close');
  try {
    const menu = await trayMenu(bus);
    assert.deepEqual((await menuItems(bus, menu)).map(([, label]) => label), ['Show Corvane', 'Quit']);
    // The page sends its tray texts at start; the tooltip becomes the item's title.
    await waitFor(
      async () => /'Corvane - a place for what matters'/.test(await itemProperty(bus, menu, 'Title')),
      10_000,
      'the page did not send its tray texts',
    );
    // The icon is handed over by file name: the built-in icon written as a PNG.
    const iconDir = /'([^']+)'/.exec(await itemProperty(bus, menu, 'IconThemePath'))[1];
    const iconName = /'([^']+)'/.exec(await itemProperty(bus, menu, 'IconName'))[1];
    assert.ok(readFileSync(path.join(iconDir, `${iconName}.png`)).subarray(1, 4).equals(Buffer.from('PNG')));

    assert.ok((await closeWindows(pid)) >= 1, 'no window of the program was found');
    await sleep(700);
    assert.equal(exitRecord(marker), null, 'the program ended on close');
    const state = await app.invoke('set_tray_texts', { show: 'Anzeigen', quit: 'Beenden', tooltip: 'Corvane DE' });
    assert.deepEqual(state, { ok: true, value: null });
    assert.deepEqual((await menuItems(bus, menu)).map(([, label]) => label), ['Anzeigen', 'Beenden']);
    assert.match(await itemProperty(bus, menu, 'Title'), /'Corvane DE'/);
    // The page learns of the hide from the web process, which may still be busy with its start on a
    // loaded machine: wait for it, then make sure the close did not end the program meanwhile.
    await waitFor(
      async () => (await app.driver.executeScript('return document.visibilityState')) === 'hidden',
      5_000,
      'the page was not hidden',
    );
    assert.equal(exitRecord(marker), null, 'the program ended on close');

    await clickItem(bus, menu, 'Anzeigen');
    await waitFor(
      async () => (await app.driver.executeScript('return document.visibilityState')) === 'visible',
      5_000,
      'Show did not bring the window back',
    );
  } finally {
    await stop();
  }
});

test("Quit runs the page's quit hand-shake, and quit_app ends the program with 0 well before the watchdog", async () => {
  const { app, bus, marker, stop } = await startWithTray('tray-quit');
  try {
    const menu = await trayMenu(bus);
    // The page's frame is up (and with it the hand-shake) once the empty object list is shown.
    await waitFor(
      () => app.driver.executeScript(`return document.querySelector('main.core-shell .core-empty') !== null`),
      15_000,
      'the page did not finish its first render',
    );
    const clicked = await clickItem(bus, menu, 'Quit');
    const record = await waitFor(async () => exitRecord(marker), 10_000, 'the program did not end');
    assert.equal(record.status, 0);
    // Nothing is dirty, so the page invokes quit_app at once; the watchdog would take 3 s.
    const elapsed = record.at - clicked.answered;
    assert.ok(elapsed < WATCHDOG_MS / 2, `ended after ${elapsed} ms`);
  } finally {
    await stop();
  }
});

test('with nobody answering, the watchdog ends the program with 0 after about 3 s', async () => {
  const { app, bus, marker, stop } = await startWithTray('tray-watchdog');
  try {
    const menu = await trayMenu(bus);
    // Registered for the capture phase, this listener runs before the page's own hand-shake and
    // keeps the request from it, so nobody answers.
    await app.driver.executeScript(
      `window.__quitRequests = 0;
       window.addEventListener('corvane:quit-requested', (event) => {
         event.stopImmediatePropagation();
         window.__quitRequests += 1;
       }, { capture: true });`,
    );
    const clicked = await clickItem(bus, menu, 'Quit');
    await waitFor(
      async () => (await app.driver.executeScript('return window.__quitRequests')) === 1,
      2_000,
      'the page did not receive corvane:quit-requested',
    );
    const record = await waitFor(async () => exitRecord(marker), 10_000, 'the watchdog did not end the program');
    assert.equal(record.status, 0);
    // The watchdog starts while the click's call is handled: after it was sent, before its answer
    // came back (which on a busy machine can take a while).
    const atLeast = record.at - clicked.sent;
    const atMost = record.at - clicked.answered;
    assert.ok(atLeast >= WATCHDOG_MS - 100 && atMost < WATCHDOG_MS + 2_000, `ended ${atLeast} ms after the click was sent, ${atMost} ms after its answer`);
  } finally {
    await stop();
  }
});

test('without a tray host, closing the window ends the program with 0', async () => {
  const { marker, pid, stop } = await startWithTray('tray-none', { trayHost: false });
  try {
    assert.ok((await closeWindows(pid)) >= 1, 'no window of the program was found');
    const record = await waitFor(async () => exitRecord(marker), 10_000, 'closing did not end the program');
    assert.equal(record.status, 0);
  } finally {
    await stop();
  }
});


test('a second launch brings the window that was closed to the tray forward', async () => {
  const { app, bus, marker, pid, stop } = await startWithTray('tray-second-launch');
  try {
    // A close before the program has met the tray host quits it, as with no host at all: the
    // close waits for the program's item to be registered.
    await trayMenu(bus);
    assert.ok((await closeWindows(pid)) >= 1, 'no window of the program was found');
    await waitFor(
      async () => (await app.driver.executeScript('return document.visibilityState')) === 'hidden',
      5_000,
      'closing did not hide the window',
    ).catch((error) => {
      throw new Error(`${error.message}; the program ${exitRecord(marker) === null ? 'still runs' : 'ended'}`);
    });
    const second = spawn(binary, [], { env: environmentOf(pid), stdio: 'ignore' });
    const status = await new Promise((resolve) => second.on('exit', (code, signal) => resolve(code ?? signal)));
    assert.equal(status, 0);
    await waitFor(
      async () => (await app.driver.executeScript('return document.visibilityState')) === 'visible',
      5_000,
      'the second launch did not present the running window',
    );
    assert.equal(exitRecord(marker), null, 'the first instance ended');
  } finally {
    await stop();
  }
});
