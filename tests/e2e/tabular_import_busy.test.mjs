// Large workbook imports on the real window: while 10,000 rows of an .xlsx and of an .ods are
// written, the window goes on answering (list_types, asked every 20 ms, answers within 200 ms each
// time), and a kill in the middle of the write leaves none or all of the rows.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { killApp, makeHome, startApp, startupTypesWritten, waitFor } from './lib/harness.mjs';
import { sqlite } from './lib/workspace_sql.mjs';
import { odsWorkbook, xlsxWorkbook } from './lib/workbooks.mjs';

const ROWS = 10_000;
const COLUMNS = 10;
const PROBE_EVERY_MS = 20;
const PROBE_LIMIT_MS = 200;

let app;
let home;
let sheets;

function rows() {
  const out = [Array.from({ length: COLUMNS }, (_, c) => `Column ${c + 1}`)];
  for (let r = 1; r <= ROWS; r++) {
    out.push(Array.from({ length: COLUMNS }, (_, c) => (c === 0 ? `Row ${r}` : `cell ${r}.${c}`)));
  }
  return out;
}

function database() {
  return path.join(home.appData, 'corvane.db');
}

async function start(name) {
  app = await startApp(name, { home });
  await startupTypesWritten(app);
}

before(async () => {
  home = makeHome('tabular-import-busy');
  sheets = path.join(home.root, 'sheets');
  mkdirSync(sheets, { recursive: true });
  const table = rows();
  writeFileSync(path.join(sheets, 'rows.xlsx'), xlsxWorkbook(table));
  writeFileSync(path.join(sheets, 'rows.ods'), odsWorkbook(table));
  mkdirSync(home.appData, { recursive: true });
  writeFileSync(path.join(home.appData, 'linked-folders.txt'), realpathSync(sheets));
  await start('tabular-import-busy');
});

after(async () => {
  if (app) {
    await app.stop();
  }
  home?.remove();
});

function importArgs(file, objectType) {
  return { path: path.join(realpathSync(sheets), file), parentId: null, objectType, mapping: [[0, '__title']] };
}

for (const file of ['rows.xlsx', 'rows.ods']) {
  test(`the window answers every probe while ${file} is imported`, async () => {
    const objectType = 'task';
    const seen = await app.run(
      `const [args, every] = arguments;
       const invoke = window.__CORVANE_TEST__.invoke;
       let finished = false;
       const importing = invoke('import_mapped_tabular', args).then(
         (value) => ({ ok: true, count: value.length, last: value[value.length - 1]?.title }),
         (error) => ({ ok: false, error: error instanceof Error ? error.message : String(error) }),
       ).finally(() => { finished = true; });
       const probes = [];
       while (!finished) {
         const asked = performance.now();
         const types = await invoke('list_types', {});
         probes.push({ ms: performance.now() - asked, types: types.length });
         await new Promise((resolve) => setTimeout(resolve, every));
       }
       done({ answer: await importing, probes });`,
      importArgs(file, objectType),
      PROBE_EVERY_MS,
    );
    assert.equal(seen.answer.ok, true, seen.answer.error);
    assert.equal(seen.answer.count, ROWS);
    assert.equal(seen.answer.last, `Row ${ROWS}`);
    // The import lasts long enough to be probed many times; every probe is answered in time.
    assert.ok(seen.probes.length >= 5, `only ${seen.probes.length} probes`);
    const times = seen.probes.map((p) => p.ms);
    const slowest = Math.max(...times);
    assert.ok(
      slowest < PROBE_LIMIT_MS,
      `list_types took ${slowest.toFixed(0)} ms at probe ${times.indexOf(slowest) + 1} of ${times.length}`,
    );
    assert.ok(seen.probes.every((p) => p.types > 0));
  });
}

test('a kill in the middle of the write leaves none or all of the rows', async () => {
  const db = database();
  const before = Number(sqlite(db, "SELECT count(*) FROM objects WHERE type = 'note' AND title LIKE 'Row %';"));
  assert.equal(before, 0);
  const journal = `${db}-journal`;
  await app.run(
    `window.__CORVANE_TEST__.invoke('import_mapped_tabular', arguments[0]).catch(() => {}); done();`,
    importArgs('rows.xlsx', 'note'),
  );
  // The journal appears with the first row written and goes at the commit.
  await waitFor(() => existsSync(journal), 20_000, 'the import did not begin to write');
  await new Promise((resolve) => setTimeout(resolve, 100));
  await killApp(app);
  app = undefined;

  const kept = Number(sqlite(db, "SELECT count(*) FROM objects WHERE type = 'note' AND title LIKE 'Row %';"));
  assert.ok(kept === 0 || kept === ROWS, `${kept} rows kept`);
  assert.equal(sqlite(db, 'PRAGMA integrity_check;'), 'ok');
});
