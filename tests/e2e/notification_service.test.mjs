// A notification service that takes the call and never answers must not stop the window: the
// command waits for the service, while other commands and the page go on being answered.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { programEnvironment, startApp, testGlobal, waitFor } from './lib/harness.mjs';

const silentService = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'silent_notifications.py');

let app;
let service;
let serviceOutput = '';

before(async () => {
  app = await startApp('notification-service');
  service = spawn('/usr/bin/python3', [silentService], { env: programEnvironment(app), stdio: ['ignore', 'pipe', 'pipe'] });
  service.stdout.on('data', (chunk) => {
    serviceOutput += chunk;
  });
  service.stderr.on('data', (chunk) => {
    serviceOutput += chunk;
  });
  await waitFor(() => serviceOutput.includes('ready'), 10_000, `the silent service did not start:\n${serviceOutput}`);
});

after(async () => {
  service?.kill('SIGKILL');
  if (app) {
    await app.stop();
    app.home.remove();
  }
});

test('a notification service that never answers leaves the window responsive', async () => {
  // Fire the command from the page and keep its outcome on the window.
  await app.driver.executeScript(
    `const [global] = arguments;
     window.__notified = 'pending';
     window[global].invoke('show_notification', { title: 'Held forever' }).then(
       () => { window.__notified = 'answered'; },
       (error) => { window.__notified = 'error: ' + (error instanceof Error ? error.message : String(error)); });`,
    testGlobal,
  );
  await waitFor(() => serviceOutput.includes('held Held forever'), 10_000, `the call did not reach the service:\n${serviceOutput}`);

  // While the service sits on the call, commands are answered and the page runs.
  const started = Date.now();
  assert.deepEqual(await app.invoke('is_autostart_enabled'), { ok: true, value: false });
  const listed = await app.invoke('list_objects', {});
  assert.equal(listed.ok, true);
  assert.ok(Date.now() - started < 5_000, `commands took ${Date.now() - started} ms while the notification waited`);
  assert.equal(await app.driver.executeScript('return window.__notified'), 'pending');

  // When the service goes away, the waiting command is answered with the bus's error.
  service.kill('SIGKILL');
  await waitFor(
    () => app.driver.executeScript('return window.__notified !== "pending"'),
    10_000,
    'the notification was never answered after its service ended',
  );
  assert.match(await app.driver.executeScript('return window.__notified'), /^error: /);
});
