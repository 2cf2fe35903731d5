// One instance per session bus: a second launch hands its arguments to the running window and
// ends at once. Notifications go to the session's notification service, and without one the
// command answers that service's error text.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { binary, programEnvironment, startApp, waitFor } from './lib/harness.mjs';

let app;
let appEnv;
const helpers = [];


// Starts a helper on the program's bus; it is ended after the suite.
function startHelper(command, args) {
  const child = spawn(command, args, { env: appEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => {
    output += chunk;
  });
  child.stderr.on('data', (chunk) => {
    output += chunk;
  });
  helpers.push(child);
  return { child, output: () => output };
}


before(async () => {
  app = await startApp('instance');
  appEnv = programEnvironment(app);
  assert.ok(appEnv.DBUS_SESSION_BUS_ADDRESS, 'the program runs without a session bus');
});

after(async () => {
  for (const child of helpers) {
    child.kill('SIGTERM');
  }
  if (app) {
    await app.stop();
    app.home.remove();
  }
});

test('a second launch hands its markdown paths to the running window and exits at once', async () => {
  await app.run(`window.__CORVANE_TEST__.listen('markdown-open-pending', () => { window.__handedOver = (window.__handedOver ?? 0) + 1; }).then(() => done());`);
  const cwd = app.home.root;
  const started = Date.now();
  const second = spawn(binary, ['note.md', 'other.txt'], { env: appEnv, cwd, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  second.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const status = await new Promise((resolve) => second.on('exit', (code, signal) => resolve(code ?? signal)));
  const elapsed = Date.now() - started;
  assert.equal(status, 0, stderr);
  // A second window (web context, page) would take a second or more to come up.
  assert.ok(elapsed < 3_000, `the second launch took ${elapsed} ms`);
  await waitFor(
    () => app.driver.executeScript('return window.__handedOver === 1'),
    5_000,
    'the running window was not told about the handed-over path',
  );
  // The first instance still answers and is the only one.
  assert.deepEqual(await app.invoke('is_autostart_enabled'), { ok: true, value: false });
});

test('start at login writes, reports and removes the autostart entry', async () => {
  const entry = path.join(app.home.config, 'autostart', 'com.corvane.app.desktop');
  assert.deepEqual(await app.invoke('set_autostart', { enabled: true }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('is_autostart_enabled'), { ok: true, value: true });
  assert.match(readFileSync(entry, 'utf8'), new RegExp(`^Exec=${realpathSync(binary)}$`, 'm'));
  assert.deepEqual(await app.invoke('set_autostart', { enabled: false }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('is_autostart_enabled'), { ok: true, value: false });
});

test('show_notification answers the service error without a daemon and reaches notification-daemon', async () => {
  const missing = await app.invoke('show_notification', { title: 'Nobody listens' });
  assert.equal(missing.ok, false);
  assert.match(missing.error, /org\.freedesktop\.DBus\.Error\.ServiceUnknown/);

  const monitor = startHelper('dbus-monitor', ['--session', "interface='org.freedesktop.Notifications',member='Notify'"]);
  startHelper('/usr/lib/notification-daemon/notification-daemon', []);
  await waitFor(
    async () => {
      const names = startHelper('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
        '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames']);
      await new Promise((resolve) => names.child.on('exit', resolve));
      return names.output().includes('"org.freedesktop.Notifications"');
    },
    10_000,
    'notification-daemon did not take its bus name',
  );
  const title = `Saved ${process.pid}`;
  assert.deepEqual(await app.invoke('show_notification', { title, body: 'All notes are on disk' }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('show_notification', { title: 'Title only', body: null }), { ok: true, value: null });
  await waitFor(
    () => monitor.output().includes(`string "${title}"`) && monitor.output().includes('string "Title only"'),
    5_000,
    `the bus did not carry both notifications:\n${monitor.output()}`,
  );
  const calls = monitor.output();
  assert.match(calls, /string "All notes are on disk"/);
  assert.match(calls, /string "Corvane"/);
});
