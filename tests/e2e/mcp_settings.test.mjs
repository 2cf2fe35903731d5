// The MCP settings on the real window: widening a setting asks in a real GTK message dialog,
// driven with xdotool; Escape declines, the keyboard confirms. The server description names the
// program beside the running executable.
import assert from 'node:assert/strict';
import { existsSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { binary, startApp, waitFor } from './lib/harness.mjs';
import { privateDisplay, screenshotScreen, sendKeys, waitForWindow, windowsTitled } from './lib/x11.mjs';

// xdotool matches window names as regular expressions.
const financeWindow = 'Share finance data with AI\\?';

let app;
let stopDisplay;

before(async () => {
  stopDisplay = await privateDisplay();
  app = await startApp('mcp-settings');
});

after(async () => {
  if (app) {
    await screenshotScreen('mcp-settings-last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
  stopDisplay?.();
});

async function settings() {
  const answer = await app.invoke('mcp_settings_get');
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
}

test('sharing finance data asks first: Escape declines, the keyboard confirms', async () => {
  // The write-queue poller heartbeats as soon as the program is set up.
  const initial = await settings();
  assert.deepEqual({ ...initial, heartbeatAt: typeof initial.heartbeatAt }, {
    allowEdits: true,
    includeFinance: false,
    heartbeatAt: 'number',
  });

  let answer = app.invoke('mcp_settings_set', { key: 'include_finance', enabled: true });
  let dialog = await waitForWindow(financeWindow);
  await screenshotScreen('mcp-finance-dialog');
  await sendKeys(dialog, 'Escape');
  assert.deepEqual(await answer, { ok: false, error: 'Cancelled.' });
  assert.equal((await settings()).includeFinance, false);
  await waitFor(async () => (await windowsTitled(financeWindow)).length === 0, 5_000, 'the dialog stayed open');

  // Cancel holds the focus at first; Tab moves it to the confirming button.
  answer = app.invoke('mcp_settings_set', { key: 'include_finance', enabled: true });
  dialog = await waitForWindow(financeWindow);
  await sendKeys(dialog, 'Tab', 'space');
  assert.deepEqual(await answer, { ok: true, value: null });
  assert.equal((await settings()).includeFinance, true);

  // On again, and off: no dialog either time.
  assert.deepEqual(await app.invoke('mcp_settings_set', { key: 'include_finance', enabled: true }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('mcp_settings_set', { key: 'include_finance', enabled: false }), { ok: true, value: null });
  assert.deepEqual(await windowsTitled(financeWindow), []);
  assert.equal((await settings()).includeFinance, false);
});

test('a heartbeat shows in the settings and the server is described beside the program', async () => {
  assert.deepEqual(await app.invoke('mcp_cleanup_heartbeat', { favouriteId: null }), { ok: true, value: null });
  assert.equal(typeof (await settings()).heartbeatAt, 'number');

  const info = await app.invoke('mcp_info');
  assert.equal(info.ok, true, info.error);
  const server = path.join(path.dirname(realpathSync(binary)), 'corvane-mcp');
  assert.equal(info.value.command, server);
  assert.equal(info.value.serverScript, server);
  assert.equal(info.value.databasePath, path.join(app.home.appData, 'corvane.db'));
  assert.equal(info.value.bundled, existsSync(server));
  assert.deepEqual(JSON.parse(info.value.clientConfig), {
    mcpServers: { corvane: { args: [], command: server, env: { CORVANE_DB_PATH: info.value.databasePath } } },
  });
});
