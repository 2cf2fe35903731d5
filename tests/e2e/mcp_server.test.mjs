// The MCP server program corvane-mcp as an agent runs it: the MCP client library over the
// server's standard streams, with the environment passed explicitly. First on a workspace whose
// application is closed (what each mode lists, propose-only changing nothing, the version of a
// note, ping, the end of the session, a write refused at once), then beside the real window,
// whose poller applies the server's writes.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { By } from 'selenium-webdriver';
import { binary, startApp, waitFor } from './lib/harness.mjs';
import { snapshotVersion, sqlite, sqlText } from './lib/workspace_sql.mjs';

const serverBinary = path.join(path.dirname(binary), 'corvane-mcp');

const PROPOSE_ONLY_TOOLS = ['search_notes', 'list_notes', 'get_note', 'list_types', 'list_changes', 'propose_object_update'];
const NORMAL_TOOLS = [...PROPOSE_ONLY_TOOLS, 'create_note', 'undo_note_update', 'propose_note_cleanup', 'get_note_cleanup'];

const NOT_RUNNING = 'Corvane is not running. Open Corvane and try again.';
const EDITS_OFF = 'Edits through MCP are turned off in Corvane.';
// The server's session with the client ends this soon after the client closes its side.
const SERVER_ENDS_WITHIN_MS = 1_000;
// A refusal "at once" comes long before the 30-second wait of a queued write.
const AT_ONCE_MS = 2_000;
// The poller's pass every 400 ms applies a write well within this.
const APPLIED_WITHIN_MS = 5_000;
// How old the session row is made to stand for an application closed a while ago (fresh means
// under 25 seconds).
const CLOSED_FOR_MS = 60_000;

let app;
let home;
let database;
const notes = {};
const clients = [];

// Starts the server with exactly these variables (the library adds only a few safe ones).
async function connect(mode) {
  const env = { CORVANE_DB_PATH: database };
  if (mode) {
    env.CORVANE_MCP_APPROVAL_MODE = mode;
  }
  const transport = new StdioClientTransport({ command: serverBinary, args: [], env, stderr: 'pipe' });
  const client = new Client({ name: 'corvane-e2e', version: '1.0.0' });
  await client.connect(transport);
  clients.push(client);
  return { client, transport };
}

// A tool's answer as the agent reads it: its one text and whether it is an error.
async function callTool(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1, JSON.stringify(result));
  assert.equal(result.content[0].type, 'text');
  return { text: result.content[0].text, isError: result.isError };
}

async function invoke(command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

function emptyDocument(text) {
  return JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
}

before(async () => {
  assert.ok(existsSync(serverBinary), `no server program at ${serverBinary}`);
  app = await startApp('mcp_server');
  home = app.home;
  database = path.join(home.appData, 'corvane.db');
  for (const [key, title] of [['retitled', 'Weekly review'], ['first', 'Scratch one'], ['second', 'Scratch two']]) {
    notes[key] = await invoke('create_object', { type: 'note', title, content: emptyDocument(`${title} body`), props: '{}' });
  }
  // The first part needs the application closed: its poller would write the file.
  await app.stop();
  app = undefined;
});

after(async () => {
  for (const client of clients) {
    await client.close().catch(() => {});
  }
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
  }
  home?.remove();
});

test('propose-only lists its six tools in order, and no call of any tool name changes corvane.db', async () => {
  const { client } = await connect('propose-only');
  const listed = await client.listTools();
  assert.deepEqual(listed.tools.map((tool) => tool.name), PROPOSE_ONLY_TOOLS);

  const before = readFileSync(database);
  const note = JSON.parse((await callTool(client, 'get_note', { id: notes.retitled.id })).text).object;
  const calls = {
    search_notes: { query: 'Scratch' },
    list_notes: {},
    get_note: { id: notes.first.id },
    list_types: {},
    list_changes: {},
    propose_object_update: { id: note.id, expectedUpdatedAt: note.updated_at, title: 'Proposed title', reason: 'tidier' },
    create_note: { type: 'note', title: 'Should not exist' },
    undo_note_update: { id: note.id, historyId: 1 },
    propose_note_cleanup: { scopeId: 'workspace', items: [{ id: notes.first.id }], reason: 'old' },
    get_note_cleanup: { requestId: 'none' },
  };
  for (const name of NORMAL_TOOLS) {
    if (PROPOSE_ONLY_TOOLS.includes(name)) {
      const answer = await callTool(client, name, calls[name]);
      assert.equal(answer.isError, false, `${name}: ${answer.text}`);
    } else {
      await assert.rejects(client.callTool({ name, arguments: calls[name] }), (error) => error.code === -32602, name);
    }
  }
  const proposal = JSON.parse((await callTool(client, 'propose_object_update', calls.propose_object_update)).text);
  assert.equal(proposal.proposal.title, 'Proposed title');
  assert.match(proposal.message, /still needs the user's approval/);
  assert.ok(readFileSync(database).equals(before), 'corvane.db changed');
  assert.equal(sqlite(database, `SELECT title FROM objects WHERE id = ${sqlText(note.id)};`), 'Weekly review');
});

test('the normal mode lists ten tools; get_note carries the snapshot version; ping answers', async () => {
  const { client } = await connect(undefined);
  const listed = await client.listTools();
  assert.deepEqual(listed.tools.map((tool) => tool.name), NORMAL_TOOLS);
  for (const key of ['retitled', 'first']) {
    const answer = await callTool(client, 'get_note', { id: notes[key].id });
    assert.equal(answer.isError, false, answer.text);
    const got = JSON.parse(answer.text);
    assert.equal(got.object.id, notes[key].id);
    assert.match(got.version, /^[0-9a-f]{64}$/);
    assert.equal(got.version, snapshotVersion(database, notes[key].id));
  }
  assert.deepEqual(await client.ping(), {});
});

test('closing the client ends the server with status 0 within a second', async () => {
  const { client, transport } = await connect('propose-only');
  // The library keeps its child process to itself; its exit status is read from there.
  const child = transport._process;
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal, at: Date.now() })));
  const closing = Date.now();
  await client.close();
  const { code, signal, at } = await exited;
  assert.equal(signal, null);
  assert.equal(code, 0);
  assert.ok(at - closing < SERVER_ENDS_WITHIN_MS, `the server ended ${at - closing} ms after the close`);
});

test('with the application closed, a write is refused at once and nothing is queued', async () => {
  sqlite(database, `UPDATE mcp_write_session SET heartbeat_at = ${Date.now() - CLOSED_FOR_MS};`);
  const { client } = await connect(undefined);
  const started = Date.now();
  const answer = await callTool(client, 'create_note', { type: 'note', title: 'Nobody applies this' });
  const took = Date.now() - started;
  assert.deepEqual(answer, { text: NOT_RUNNING, isError: true });
  assert.ok(took < AT_ONCE_MS, `refused after ${took} ms`);
  assert.equal(sqlite(database, 'SELECT COUNT(*) FROM mcp_write_requests;'), '0');
});

async function shownTitle() {
  return app.driver.executeScript(`return document.querySelector('.core-title-input')?.value ?? null`);
}

function sidebarRow(title) {
  return By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()=${JSON.stringify(title)}]]`);
}

test('beside the real window: an update applied and shown, a cleanup proposed, edits turned off', async (t) => {
  app = await startApp('mcp_server', { home });
  const row = sidebarRow('Weekly review');
  await waitFor(async () => (await app.driver.findElements(row)).length > 0, 15_000, 'no sidebar row for the note');
  await app.driver.findElement(row).click();
  await waitFor(async () => (await shownTitle()) === 'Weekly review', 10_000, 'the note did not open');
  const { client } = await connect(undefined);
  await waitFor(
    async () => Number(sqlite(database, 'SELECT heartbeat_at FROM mcp_write_session;')) > Date.now() - CLOSED_FOR_MS / 2,
    10_000,
    'the application wrote no heartbeat',
  );

  const current = JSON.parse((await callTool(client, 'get_note', { id: notes.retitled.id })).text).object;
  const started = Date.now();
  const updated = await callTool(client, 'propose_object_update', {
    id: current.id,
    expectedUpdatedAt: current.updated_at,
    title: 'Agenda tidied by the agent',
    reason: 'clearer title',
  });
  t.diagnostic(`answered after ${Date.now() - started} ms`);
  assert.equal(updated.isError, false, updated.text);
  const applied = JSON.parse(updated.text);
  assert.deepEqual(Object.keys(applied), ['historyId', 'id']);
  assert.equal(typeof applied.historyId, 'number');
  assert.equal(applied.id, current.id);
  await waitFor(async () => (await shownTitle()) === 'Agenda tidied by the agent', APPLIED_WITHIN_MS, 'the page kept the old title');
  const renamed = sidebarRow('Agenda tidied by the agent');
  await waitFor(async () => (await app.driver.findElements(renamed)).length > 0, APPLIED_WITHIN_MS, 'the sidebar kept the old title');
  // A web view screenshot taken now may still show the frame from before the write, which was
  // painted without any input since; a pointer move makes the view paint again.
  await app.driver.actions().move({ x: 600, y: 400 }).perform();
  await new Promise((resolve) => setTimeout(resolve, 300));
  t.diagnostic(`screenshot: ${await app.screenshot('retitled')}`);

  // Cleanup in the workspace scope, allowed as the settings screen stores it once confirmed.
  await invoke('mcp_cleanup_scopes');
  sqlite(database, `INSERT INTO mcp_cleanup_scopes (scope_id, enabled_at) VALUES ('workspace', ${Date.now()});`);
  const proposed = await callTool(client, 'propose_note_cleanup', {
    scopeId: 'workspace',
    items: [{ id: notes.first.id, version: snapshotVersion(database, notes.first.id) }, { id: notes.second.id }],
    reason: 'two scratch notes nobody reads',
  });
  assert.equal(proposed.isError, false, proposed.text);
  const { requestId } = JSON.parse(proposed.text);
  const listed = (await invoke('mcp_cleanup_list')).find((request) => request.id === requestId);
  assert.ok(listed, `request ${requestId} is not listed`);
  assert.equal(listed.client, 'corvane-e2e');
  assert.deepEqual(
    listed.items.map((item) => ({ id: item.id, title: item.title_at_request, problem: item.problem })),
    [
      { id: notes.first.id, title: 'Scratch one', problem: null },
      { id: notes.second.id, title: 'Scratch two', problem: null },
    ],
  );

  await invoke('mcp_settings_set', { key: 'allow_edits', enabled: false });
  const refused = await callTool(client, 'create_note', { type: 'note', title: 'Not while edits are off' });
  assert.deepEqual(refused, { text: EDITS_OFF, isError: true });
  assert.equal(sqlite(database, `SELECT COUNT(*) FROM objects WHERE title = 'Not while edits are off';`), '0');
});
