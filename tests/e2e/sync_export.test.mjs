// A sync plugin's export on the real window: the page asks for the snapshot of a 10,000-object
// workspace (about 30 MB of answer) through the bridge and must receive all of it. What the page
// got is compared, by length and SHA-256, with the snapshot read straight from the database file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { makeHome, startApp } from './lib/harness.mjs';

const OBJECTS = 10_000;
const DEVICE = '6f1c2a4e-8b7d-4c3e-9a5f-0123456789ab';
// A local revision far ahead of the clock, so that the export's cursor is this very number.
const CURSOR = 4_102_444_800_000;

let app;
let home;

function sqlite(db, sql, { json = false } = {}) {
  const args = json ? ['-json', db] : [db];
  const out = execFileSync('sqlite3', args, { input: `.timeout 5000\n${sql}`, encoding: 'utf8', maxBuffer: 512 * 1024 * 1024 });
  return json ? (out.trim() === '' ? [] : JSON.parse(out)) : out;
}

// Objects with text that needs escaping and characters beyond ASCII, props with and without the
// member that stays at home, archived objects and a parent for every third note. Triggers are off
// while the rows go in, so the outbox stays empty.
function fillWorkspace(db) {
  sqlite(db, `.dbconfig enable_trigger off
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${OBJECTS - 1})
INSERT INTO objects (id, type, title, content, props, created_at, updated_at, archived_at)
SELECT printf('%08x-0000-4000-8000-%012x', i, i),
       CASE WHEN i % 10 = 0 THEN 'project' ELSE 'note' END,
       'Note ' || i || ' "quoted" \\ żółć',
       'First line' || char(10) || 'tab' || char(9) || hex(randomblob(1450)) || ' 🙂 </script>' || char(1),
       CASE WHEN i % 10 = 0 THEN '{"status": "open", "_projectCalendarEvents": [{"id": 1}]}'
            ELSE '{ "tags" : ["a", "b"] }' END,
       1700000000000 + i, 1700000000000 + (i * 7919) % ${OBJECTS},
       CASE WHEN i % 97 = 0 THEN 1700000100000 END
FROM n;
INSERT INTO relations (from_id, to_id, kind)
SELECT id, printf('%08x-0000-4000-8000-%012x', 0, 0), 'in' FROM objects WHERE type = 'note' AND rowid % 3 = 0;
DELETE FROM sync_outbox;
INSERT OR REPLACE INTO sync_state (key, value) VALUES ('device_id', '${DEVICE}'), ('local_rev', '${CURSOR}');
COMMIT;
`);
}

// The snapshot the back end must have sent, built from the file with keys in the record order.
function expectedSnapshot(db) {
  const objects = sqlite(
    db,
    `SELECT id, type, title, content, props, created_at, updated_at, archived_at, trashed_at,
            (SELECT to_id FROM relations WHERE from_id = id AND kind = 'in' LIMIT 1) AS parent_id
     FROM objects ORDER BY updated_at, id;`,
    { json: true },
  ).map((o) => {
    const props = JSON.parse(o.props);
    if ('_projectCalendarEvents' in props) {
      delete props._projectCalendarEvents;
      o.props = JSON.stringify(props);
    }
    return o;
  });
  const relations = sqlite(
    db,
    `SELECT r.from_id, r.to_id, r.kind, COALESCE(s.created_at, 0) AS created_at FROM relations r
     LEFT JOIN sync_relation_state s ON s.from_id = r.from_id AND s.to_id = r.to_id AND s.kind = r.kind
     ORDER BY r.from_id, r.to_id, r.kind;`,
    { json: true },
  );
  return {
    deviceId: DEVICE,
    cursor: CURSOR,
    objects,
    relations,
    tombstones: [],
    relationTombstones: [],
    outbox: [],
    conflicts: [],
  };
}

before(async () => {
  home = makeHome('sync-export');
  // The first start makes and migrates the database; the rows go in while no app runs.
  const first = await startApp('sync-export-first', { home });
  await first.stop();
  fillWorkspace(path.join(home.appData, 'corvane.db'));
  app = await startApp('sync-export', { home });
});

after(async () => {
  if (app) {
    await app.stop();
  }
  home?.remove();
});

test('the page receives a 30 MB snapshot whole', async () => {
  const received = await app.run(`
    const started = performance.now();
    window.__CORVANE_TEST__.invoke('sync_export', {}).then(async (snapshot) => {
      const ms = performance.now() - started;
      const bytes = new TextEncoder().encode(JSON.stringify(snapshot));
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      done({
        length: bytes.length,
        sha256: [...digest].map((b) => b.toString(16).padStart(2, '0')).join(''),
        objects: snapshot.objects.length,
        ms,
      });
    }, (error) => done({ error: String(error) }));`);
  assert.equal(received.error, undefined, received.error);

  const text = Buffer.from(JSON.stringify(expectedSnapshot(path.join(home.appData, 'corvane.db'))));
  assert.equal(received.objects, OBJECTS);
  assert.ok(text.length > 30_000_000, `the snapshot holds ${text.length} bytes`);
  assert.equal(received.length, text.length);
  assert.equal(received.sha256, createHash('sha256').update(text).digest('hex'));
  console.log(`sync_export: ${(text.length / 1e6).toFixed(1)} MB received by the page in ${received.ms.toFixed(0)} ms`);
});
