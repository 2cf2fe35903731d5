// Applying an AI cleanup request on the real window: the request is queued by a second connection
// to corvane.db (the sqlite3 program standing in for the MCP server, with titles of its own); the
// real GTK dialog names the notes by their current titles, the keyboard confirms, the notes leave
// the sidebar and a backup file is written first.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { snapshotVersion as versionIn } from './lib/workspace_sql.mjs';
import { privateDisplay, screenshotScreen, sendKeys, waitForWindow, windowsTitled } from './lib/x11.mjs';

// xdotool matches window names as regular expressions.
const applyWindow = 'Move notes to the Trash';

let app;
let stopDisplay;
let database;

before(async () => {
  stopDisplay = await privateDisplay();
  app = await startApp('mcp-cleanup-apply');
  database = path.join(app.home.appData, 'corvane.db');
});

after(async () => {
  if (app) {
    await screenshotScreen('mcp-cleanup-apply-last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
  stopDisplay?.();
});

async function call(command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

// Runs SQL through a connection of its own, as the MCP server does; answers the output.
function sqlite(sql, mode = 'list') {
  return execFileSync('sqlite3', [`-${mode}`, database], { input: `.timeout 5000\n${sql}\n`, encoding: 'utf8' }).trim();
}

function sqlText(text) {
  return `'${text.replaceAll("'", "''")}'`;
}

function snapshotVersion(id) {
  return versionIn(database, id);
}

function backupFiles() {
  const folder = path.join(app.home.appData, 'backups');
  return existsSync(folder) ? readdirSync(folder).filter((name) => /^corvane-.*\.db$/.test(name)) : [];
}

function sidebarRow(title) {
  return By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()=${JSON.stringify(title)}]]`);
}

async function reloadPage() {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
}

test('the dialog lists the current titles; the keyboard confirms and the notes move to the Trash', async (t) => {
  const titles = ['Tax return 2024', 'Garden shopping list'];
  const notes = [];
  for (const title of titles) {
    notes.push(await call('create_object', { type: 'note', title, content: '{"type":"doc","content":[]}', props: '{}' }));
  }
  const kept = await call('create_object', { type: 'note', title: 'Kept note', content: '{"type":"doc","content":[]}', props: '{}' });
  await reloadPage();
  for (const title of [...titles, 'Kept note']) {
    await waitFor(async () => (await app.driver.findElements(sidebarRow(title))).length > 0, 15_000, `no sidebar row for ${title}`);
  }

  await call('mcp_cleanup_scopes');
  sqlite(`INSERT INTO mcp_cleanup_scopes (scope_id, enabled_at) VALUES ('workspace', ${Date.now()});`);
  await call('mcp_cleanup_heartbeat', { favouriteId: null });
  const session = sqlite('SELECT session_id FROM mcp_cleanup_session WHERE id = 1;');
  assert.match(session, /^[0-9a-f-]{36}$/);
  // The agent's own titles, which the dialog must not show.
  const items = notes.map((note, i) => ({ id: note.id, version: snapshotVersion(note.id), title: `Old scratch note ${i}` }));
  items.push({ id: kept.id, version: snapshotVersion(kept.id), title: 'Kept note' });
  sqlite(
    `INSERT INTO mcp_cleanup_requests (id, session_id, client, reason, scope_id, items, status, created_at, expires_at) ` +
      `VALUES ('e2e-apply', ${sqlText(session)}, 'e2e agent', 'tidy up', 'workspace', ${sqlText(JSON.stringify(items))}, 'pending', ${Date.now()}, ${Date.now() + 600_000});`,
  );

  // The program may already have backed up at start; the apply adds one more.
  const backupsBefore = backupFiles();
  const answer = app.invoke('mcp_cleanup_apply', { requestId: 'e2e-apply', approvedIds: notes.map((note) => note.id) });
  const dialog = await waitForWindow(applyWindow);
  t.diagnostic(`dialog: ${await screenshotScreen('mcp-cleanup-apply-dialog')}`);
  // Cancel holds the focus at first; Tab moves it to the confirming button.
  await sendKeys(dialog, 'Tab', 'space');
  const result = await answer;
  assert.equal(result.ok, true, result.error);
  assert.equal(result.value.trashed, 2);
  assert.match(result.value.operation_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  await waitFor(async () => (await windowsTitled(applyWindow)).length === 0, 5_000, 'the dialog stayed open');

  const added = backupFiles().filter((name) => !backupsBefore.includes(name));
  assert.equal(added.length, 1, `new backups: ${added}`);
  assert.equal(sqlite(`SELECT status FROM mcp_cleanup_requests WHERE id = 'e2e-apply';`), 'applied');

  // Once the sidebar shows the note that stayed, the moved ones must be gone from it.
  await reloadPage();
  await waitFor(async () => (await app.driver.findElements(sidebarRow('Kept note'))).length === 1, 15_000, 'the kept note left the sidebar');
  for (const title of titles) {
    assert.equal((await app.driver.findElements(sidebarRow(title))).length, 0, `${title} is still in the sidebar`);
  }
  await app.screenshot('after');

  // Within the window the undo brings both back.
  const undone = await call('mcp_cleanup_undo', { operationId: result.value.operation_id });
  assert.deepEqual(undone, { restored: notes.map((note) => note.id), skipped: [] });
  assert.deepEqual(await call('mcp_cleanup_held'), []);
  await reloadPage();
  for (const title of titles) {
    await waitFor(async () => (await app.driver.findElements(sidebarRow(title))).length === 1, 15_000, `${title} did not come back`);
  }
  await app.screenshot('undone');
});
