// An MCP write queued by a second connection to corvane.db (the sqlite3 program standing in for
// the MCP server) retitles the note open in the window within a second: the poller applies it and
// emits corvane-mcp-writes, the page takes the write events and reloads the open note.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';

// The poller runs every 400 ms; the page must show the write well within a second.
const SHOWN_WITHIN_MS = 1_000;

function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

async function call(app, command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

// Runs SQL through a connection of its own, as the MCP server does; answers the output.
function sqlite(file, sql) {
  return execFileSync('sqlite3', [file], { input: `.timeout 5000\n${sql}\n`, encoding: 'utf8' }).trim();
}

function sqlText(text) {
  return `'${text.replaceAll("'", "''")}'`;
}

async function shownTitle() {
  return app.driver.executeScript(`return document.querySelector('.core-title-input')?.value ?? null`);
}

let app;
let database;

before(async () => {
  app = await startApp('mcp_write_queue');
  database = path.join(app.home.appData, 'corvane.db');
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
});

test('a queued MCP update retitles the open note within a second', async (t) => {
  const note = await call(app, 'create_object', { type: 'note', title: 'Before the agent', content: lineDocument('Agenda for Monday'), props: '{}' });
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
  const row = By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='Before the agent']]`);
  await waitFor(async () => (await app.driver.findElements(row)).length > 0, 15_000, 'no sidebar row for the note');
  await app.driver.findElement(row).click();
  await waitFor(async () => (await shownTitle()) === 'Before the agent', 10_000, 'the note did not open');
  await app.screenshot('before');

  const request = JSON.stringify({
    action: 'update',
    id: note.id,
    expectedUpdatedAt: note.updated_at,
    title: 'Retitled by the agent',
    content: note.content,
    props: {},
  });
  sqlite(
    database,
    `INSERT INTO mcp_write_requests (id, expires_at, durable, request) VALUES ('e2e-retitle', ${Date.now() + 60_000}, 0, ${sqlText(request)});`,
  );
  const queued = Date.now();
  await waitFor(async () => (await shownTitle()) === 'Retitled by the agent', SHOWN_WITHIN_MS, 'the open note was not retitled within a second');
  const shownAfter = Date.now() - queued;
  t.diagnostic(`shown ${shownAfter} ms after the request was queued`);
  await app.screenshot('retitled');

  // The sidebar follows, the row is answered, and the page took the write's event.
  const renamedRow = By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='Retitled by the agent']]`);
  await waitFor(async () => (await app.driver.findElements(renamedRow)).length > 0, 5_000, 'the sidebar row keeps the old title');
  const response = JSON.parse(sqlite(database, `SELECT response FROM mcp_write_requests WHERE id = 'e2e-retitle';`));
  assert.equal(response.id, note.id);
  assert.equal(typeof response.historyId, 'number');
  await waitFor(async () => sqlite(database, 'SELECT COUNT(*) FROM mcp_write_events;') === '0', 5_000, 'the write event was not taken');
  // The text of the note is the stored one, untouched by the reload.
  const stored = await call(app, 'get_object', { id: note.id });
  assert.equal(stored.title, 'Retitled by the agent');
  assert.equal(stored.content, note.content);
  assert.ok(shownAfter <= SHOWN_WITHIN_MS, `shown after ${shownAfter} ms`);
});
