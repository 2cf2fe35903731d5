// sync_apply on the real window while another program holds a read transaction open on the
// workspace file: the apply gives up with "database is locked" within the busy time-out, leaves
// nothing behind, and the window answers other commands meanwhile. Once the reader is gone a new
// note saves and is still there after a restart.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { makeHome, startApp, startupTypesWritten } from './lib/harness.mjs';
import { sqlite } from './lib/workspace_sql.mjs';

const NOTES = 200;

let app;
let home;
let reader;

function noteId(i) {
  return `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
}

function request() {
  const objects = [];
  for (let i = 0; i < NOTES; i++) {
    objects.push({
      id: noteId(i), type: 'note', title: `peer note ${i}`, content: '{}', props: '{}',
      created_at: 1_700_000_000_000, updated_at: 1_700_000_000_000 + i,
      archived_at: null, trashed_at: null, parent_id: null,
    });
  }
  return { cursor: 0, objects, relations: [], tombstones: [], relation_tombstones: [] };
}

// Starts `sqlite3` on the file with a read transaction open; resolves once its read has run (the
// program's output to a pipe is buffered, so it reports through a file of its own).
async function holdReadTransaction(db) {
  const marker = path.join(home.root, 'reader-in');
  const child = spawn('sqlite3', [db], { stdio: ['pipe', 'ignore', 'inherit'] });
  child.stdin.write(`.timeout 5000\nBEGIN; SELECT count(*) FROM objects;\n.once ${marker}\nSELECT 'in';\n`);
  for (const started = Date.now(); Date.now() - started < 10_000;) {
    if (existsSync(marker) && readFileSync(marker, 'utf8').trim() === 'in') {
      return child;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  child.kill();
  throw new Error('the reader did not start its transaction');
}

function endReader() {
  if (!reader) {
    return Promise.resolve();
  }
  const child = reader;
  reader = undefined;
  return new Promise((resolve) => {
    child.once('exit', resolve);
    child.stdin.end('ROLLBACK;\n');
  });
}

before(async () => {
  home = makeHome('sync-apply-locked');
  app = await startApp('sync-apply-locked', { home });
  // A reader takes the file only after the page's own start-up writes.
  await startupTypesWritten(app);
});

after(async () => {
  await endReader();
  if (app) {
    await app.stop();
  }
  home?.remove();
});

test('an apply that meets a reader gives up within the busy time-out and the window answers meanwhile', async () => {
  const db = path.join(home.appData, 'corvane.db');
  reader = await holdReadTransaction(db);

  const seen = await app.run(`
    const invoke = window.__CORVANE_TEST__.invoke;
    const started = performance.now();
    const applying = invoke('sync_apply', { request: arguments[0] }).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error: error instanceof Error ? error.message : String(error) }),
    ).then((answer) => ({ ...answer, ms: performance.now() - started }));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const asked = performance.now();
    const types = await invoke('list_types', {});
    const listMs = performance.now() - asked;
    done({ apply: await applying, listMs, types: types.length });`, request());

  assert.equal(seen.apply.ok, false, JSON.stringify(seen.apply));
  assert.equal(seen.apply.error, 'database is locked');
  assert.ok(seen.apply.ms < 6000, `sync_apply answered after ${seen.apply.ms.toFixed(0)} ms (list_types after ${seen.listMs.toFixed(0)} ms)`);
  assert.ok(seen.types > 0);
  assert.ok(seen.listMs < 200, `list_types answered after ${seen.listMs.toFixed(0)} ms during the wait`);

  await endReader();
  assert.equal(sqlite(db, "SELECT count(*) FROM objects WHERE title LIKE 'peer note %';").trim(), '0');

  const created = await app.invoke('create_object', { type: 'note', title: 'after the lock' });
  assert.equal(created.ok, true, created.error);
  await app.stop();
  app = await startApp('sync-apply-locked-again', { home });
  const read = await app.invoke('get_object', { id: created.value.id });
  assert.equal(read.ok, true, read.error);
  assert.equal(read.value.title, 'after the lock');
});
