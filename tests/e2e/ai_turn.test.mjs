// An AI turn through each command-line agent, from the page: the agents are a Node stand-in
// (fixtures/fake_agent.mjs) that starts the real corvane-mcp the way the agent was told to, reads
// a seeded note with get_note and proposes a new title. The answer comes back to the page, and
// the proposal stays a proposal: nothing is queued and the note is unchanged.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { makeHome, startApp } from './lib/harness.mjs';
import { sqlite, sqlText } from './lib/workspace_sql.mjs';

const fakeAgent = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'fake_agent.mjs');

let app;
let home;
let database;
let note;

before(async () => {
  home = makeHome('ai-turn');
  // The program looks agents up in $HOME/.local/bin, among other places.
  const bin = path.join(home.root, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  for (const provider of ['claude', 'codex']) {
    const agent = path.join(bin, provider);
    writeFileSync(agent, `#!/bin/sh\nexec '${process.execPath}' '${fakeAgent}' ${provider} "$@"\n`);
    chmodSync(agent, 0o755);
  }
  process.env.HOME = home.root;
  app = await startApp('ai-turn', { home });
  database = path.join(home.appData, 'corvane.db');
  const created = await app.invoke('create_object', {
    type: 'note',
    title: 'Quarterly plan',
    content: JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Ship it' }] }] }),
    props: '{}',
  });
  assert.equal(created.ok, true, created.error);
  note = created.value;
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
  }
  home?.remove();
});

for (const provider of ['claude', 'codex']) {
  test(`a ${provider} turn reads the note through corvane-mcp and only proposes`, async () => {
    const answer = await app.invoke('ai_run_turn', {
      request: { provider, messages: [{ role: 'user', content: `Review the note ${note.id}, please.` }] },
    });
    assert.equal(answer.ok, true, answer.error);
    assert.deepEqual(answer.value, {
      answer: 'Quarterly plan',
      proposals: [
        {
          kind: 'update',
          objectId: note.id,
          objectType: null,
          expectedUpdatedAt: note.updated_at,
          title: 'Quarterly plan (reviewed)',
          content: null,
          props: null,
          parentId: null,
          reason: 'asked',
        },
      ],
    });
    assert.equal(sqlite(database, 'SELECT COUNT(*) FROM mcp_write_requests;'), '0');
    assert.equal(sqlite(database, `SELECT title FROM objects WHERE id = ${sqlText(note.id)};`), 'Quarterly plan');
    assert.equal(existsSync(path.join(home.appData, 'ai-last-response.json')), false);
  });
}
