// Registering the MCP server with an agent from the real window: the command asks in a real
// GTK message dialog, driven with xdotool. The agent is a fake script in the program's HOME
// that logs its arguments; nothing reaches a real agent.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { binary, makeHome, startApp, waitFor } from './lib/harness.mjs';
import { privateDisplay, screenshotScreen, sendKeys, waitForWindow, windowsTitled } from './lib/x11.mjs';

const dialogTitle = 'Configure AI provider';

let app;
let home;
let stopDisplay;
let argvLog;

before(async () => {
  stopDisplay = await privateDisplay();
  home = makeHome('ai-agents');
  // The program looks agents up in $HOME/.local/bin, among other places.
  const bin = path.join(home.root, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  argvLog = path.join(home.root, 'argv.log');
  const agent = path.join(bin, 'claude');
  writeFileSync(agent, `#!/bin/sh\nprintf '[%s]' "$@" >> '${argvLog}'\necho >> '${argvLog}'\n`);
  chmodSync(agent, 0o755);
  process.env.HOME = home.root;
  app = await startApp('ai-agents', { home });
});

after(async () => {
  if (app) {
    await screenshotScreen('ai-agents-last').catch(() => {});
    await app.stop();
  }
  home?.remove();
  stopDisplay?.();
});

test('configuring MCP asks first: Escape cancels, Run by keyboard registers with the agent', async () => {
  let answer = app.invoke('ai_configure_mcp', { provider: 'claude' });
  let dialog = await waitForWindow(dialogTitle);
  await screenshotScreen('ai-configure-dialog');
  await sendKeys(dialog, 'Escape');
  assert.deepEqual(await answer, { ok: false, error: 'Cancelled.' });
  assert.equal(existsSync(argvLog), false);
  await waitFor(async () => (await windowsTitled(dialogTitle)).length === 0, 5_000, 'the dialog stayed open');

  // Cancel holds the focus at first; Tab moves it to "Run".
  answer = app.invoke('ai_configure_mcp', { provider: 'claude' });
  dialog = await waitForWindow(dialogTitle);
  await sendKeys(dialog, 'Tab', 'space');
  assert.deepEqual(await answer, { ok: true, value: 'Corvane MCP configured' });
  const server = path.join(path.dirname(realpathSync(binary)), 'corvane-mcp');
  const db = path.join(home.appData, 'corvane.db');
  assert.equal(
    readFileSync(argvLog, 'utf8'),
    '[mcp][remove][corvane][--scope][user]\n' +
      `[mcp][add][--scope][user][--transport][stdio][--env][CORVANE_DB_PATH=${db}]` +
      `[CORVANE_MCP_APPROVAL_MODE=propose-only][corvane][--][${server}]\n`,
  );
});
