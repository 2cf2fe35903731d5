// An AI turn through each command-line agent, from the page: the agents are a Node stand-in
// (fixtures/fake_agent.mjs) that starts the real corvane-mcp the way the agent was told to, reads
// a seeded note with get_note and proposes a new title. The answer comes back to the page, and
// the proposal stays a proposal: nothing is queued and the note is unchanged.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { makeHome, startApp, waitFor } from './lib/harness.mjs';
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
    // The sign-in test ("auth status", "login status") answers "signed in" at once. With the
    // file slow-turns in the home folder, a turn ("-p" for Claude, "exec" for Codex) takes 20 s
    // longer, as a real agent's turn takes minutes.
    writeFileSync(
      agent,
      `#!/bin/sh\ncase "$1 $2" in "auth status"|"login status") exit 0;; esac\n` +
        `case "$1" in -p|exec) [ -e "$HOME/slow-turns" ] && sleep 20;; esac\n` +
        `exec '${process.execPath}' '${fakeAgent}' ${provider} "$@"\n`,
    );
    chmodSync(agent, 0o755);
  }
  process.env.HOME = home.root;
  // An unlocked keyring answers the provider status's key lookup at once.
  app = await startApp('ai-turn', { home, keyring: true });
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

// Agent turns wait minutes for their process: four of them at once still leave the short work
// (plugin module files, the provider status) answered at once.
test('four long agent turns stall neither plugin module loads nor the provider status', async () => {
  const module = path.join(home.appData, 'plugins', 'e2e-plugin', '1.0.0', 'main.js');
  mkdirSync(path.dirname(module), { recursive: true });
  writeFileSync(module, 'export const answer = 42;\n');
  const slow = path.join(home.root, 'slow-turns');
  writeFileSync(slow, '');
  try {
    const started = Date.now();
    // Started in the page and left running there: the driver's session stays free meanwhile.
    await app.run(
      `const [global, note] = arguments;
       Promise.all(['claude', 'codex', 'claude', 'codex'].map((provider) =>
         window[global].invoke('ai_run_turn', { request: { provider, messages: [{ role: 'user', content: 'Review the note ' + note + ', please.' }] } })
           .then(() => 'ok', (error) => String(error)))).then((results) => (window.__e2eTurns = results));
       done(null);`,
      '__CORVANE_TEST__',
      note.id,
    );
    // Let the four turns reach their agents.
    await new Promise((resolve) => setTimeout(resolve, 3_000));
    const loaded = await app.run(
      `const started = performance.now();
       import(arguments[0]).then(
         (module) => done({ answer: module.answer, ms: performance.now() - started }),
         (error) => done({ error: String(error) }));`,
      `plugin://localhost/${encodeURIComponent(module)}?reload=1`,
    );
    assert.equal(loaded.answer, 42, loaded.error);
    assert.ok(loaded.ms < 500, `the module took ${loaded.ms} ms`);
    const asked = Date.now();
    const status = await app.invoke('ai_provider_status');
    const statusMs = Date.now() - asked;
    assert.equal(status.ok, true, status.error);
    assert.ok(statusMs < 1_000, `the provider status took ${statusMs} ms`);
    let turns = null;
    await waitFor(async () => (turns = await app.run('done(window.__e2eTurns ?? null);')) !== null, 90_000, 'the turns did not end');
    assert.deepEqual(turns, ['ok', 'ok', 'ok', 'ok']);
    assert.ok(Date.now() - started >= 20_000, 'the turns were not slow');
  } finally {
    rmSync(slow, { force: true });
  }
});
