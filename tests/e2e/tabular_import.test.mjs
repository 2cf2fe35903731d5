// A CSV in a linked folder, previewed and imported through the page's relay on the real window:
// its rows become tasks and issues that show in the sidebar tree. A CSV outside the linked
// folders is refused.
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, waitFor } from './lib/harness.mjs';

let app;

before(async () => {
  app = await startApp('tabular-import');
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
});

async function call(command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

const rowSelector = (id) => `li.core-object-tree-row[data-object-id="${id}"]`;

test('a linked CSV is previewed and imported, and its rows show in the sidebar', async () => {
  const sheets = path.join(app.home.root, 'sheets');
  mkdirSync(sheets, { recursive: true });
  const csv = path.join(sheets, 'backlog.csv');
  writeFileSync(csv, '\uFEFFTitle,Type,Due Date,Owner\nRenew the TLS certificate,Issue,2025-02-01,ops\n"Plan Q3, draft",task,,\nWater the office plants,,,\n');
  mkdirSync(app.home.appData, { recursive: true });
  writeFileSync(path.join(app.home.appData, 'linked-folders.txt'), realpathSync(sheets));

  const preview = await call('preview_tabular', { path: csv });
  assert.deepEqual(preview.headers, ['Title', 'Type', 'Due Date', 'Owner']);
  assert.equal(preview.total_rows, 3);
  assert.deepEqual(preview.rows[1], ['Plan Q3, draft', 'task', '', '']);

  const imported = await call('import_delimited', { path: csv });
  assert.deepEqual(
    imported.map((o) => [o.type, o.title, JSON.parse(o.props)]),
    [
      ['issue', 'Renew the TLS certificate', { Due_Date: '2025-02-01', Owner: 'ops', importRow: 2, status: 'triage' }],
      ['task', 'Plan Q3, draft', { importRow: 3, status: 'triage' }],
      ['task', 'Water the office plants', { importRow: 4, status: 'triage' }],
    ],
  );

  // The shell reads the workspace again on this event, as after any change. Right after the start
  // the shell may not listen yet, so the event is sent again (at most every half second) until the
  // rows show.
  let sent = 0;
  for (const object of imported) {
    await waitFor(
      async () => {
        if (Date.now() - sent >= 500) {
          sent = Date.now();
          await app.driver.executeScript(`window.dispatchEvent(new CustomEvent('corvane:workspace-changed'))`);
        }
        return app.driver.executeScript('return document.querySelector(arguments[0]) !== null', rowSelector(object.id));
      },
      10_000,
      `no sidebar row for ${object.title}`,
    );
  }
  const titles = await app.driver.executeScript(
    `return [...document.querySelectorAll('li.core-object-tree-row .core-object-row-title')].map((t) => t.textContent)`,
  );
  for (const object of imported) {
    assert.ok(titles.includes(object.title), `${object.title} is not among ${JSON.stringify(titles)}`);
  }
  // Two frames, so that the rows are painted before the picture is taken.
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  await app.screenshot('imported');
});

test('a CSV outside the linked folders is refused', async () => {
  const stray = path.join(app.home.root, 'stray.csv');
  writeFileSync(stray, 'Title\nsecret\n');
  for (const command of ['preview_tabular', 'import_delimited']) {
    const answer = await app.invoke(command, { path: stray });
    assert.deepEqual(answer, { ok: false, error: 'path is outside every folder you have linked' }, command);
  }
});
