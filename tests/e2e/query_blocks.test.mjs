// Query blocks in notes on the real window: a task table in due order whose rows open the task
// (a hostile title stays text), eight blocks that typing elsewhere in the note neither draws again
// nor pushes into the ninth-block notice, and a block with a mistake showing its line. Screenshots land in
// build/e2e-artifacts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { createAndOpenNote, editorMarkdown } from './lib/notes.mjs';
import { surfaceHelpers } from './lib/surfaces.mjs';

const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.editor-extensions', 'corvane.queries'];
const TASK_SCHEMA = { fields: { status: { type: 'select', options: ['open', 'done'] }, due: { type: 'date' } } };
const HOSTILE = '<img src=x onerror="window.__queryHit = 1">';
const DRAW_MS = 20_000;

let app;
const { call, shot } = surfaceHelpers(() => app);

before(async () => {
  app = await startApp('query-blocks');
  await waitFor(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000, 'the page did not start');
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(SELECTION));
  await call('upsert_type', { name: 'task', schema: JSON.stringify(TASK_SCHEMA) });
  const tasks = [
    ['Pay the invoice', { status: 'open', due: '2026-03-02' }],
    [HOSTILE, { status: 'open', due: '2026-03-01' }],
    ['Write the report', { status: 'open', due: '2026-03-05' }],
    ['Already done', { status: 'done', due: '2026-02-01' }],
  ];
  for (const [title, props] of tasks) {
    await call('create_object', { type: 'task', title, props: JSON.stringify(props) });
  }
});

after(async () => {
  await app?.stop();
  app?.home.remove();
});

const blockStates = () =>
  app.driver.executeScript(
    `return [...document.querySelectorAll('pre.core-code-block[data-lang="corvane"]')].map((pre) => ({
       ready: pre.querySelector('.core-code-render.nq-ready') !== null,
       notice: pre.querySelector('.nq-notice')?.textContent ?? null,
       rows: [...pre.querySelectorAll('.nq-table > .nq-row')].map((row) => row.firstElementChild.textContent),
       summary: pre.querySelector('.nq-summary')?.textContent ?? null,
       error: pre.querySelector('.nq-error')?.textContent ?? null,
       images: pre.querySelectorAll('.core-code-render img').length,
     }));`,
  );

test('a task table lists the open tasks by due date, its titles stay text, and a row opens its task', async () => {
  await createAndOpenNote(app, 'Open work', 'What is open:\n\n```corvane\ntype: task\nstatus: open\nsort: due\nas: table\n```\n\nThe end');
  await waitFor(async () => (await blockStates())[0]?.ready === true, DRAW_MS, 'the query block did not draw');
  const [block] = await blockStates();
  assert.deepEqual(block.rows, [HOSTILE, 'Pay the invoice', 'Write the report']);
  assert.equal(block.summary, '3 results · task');
  assert.equal(block.images, 0);
  assert.equal(await app.driver.executeScript('return window.__queryHit ?? null'), null);
  await shot('query-table');
  await app.run(`[...document.querySelectorAll('.nq-table > .nq-row')].find((row) => row.textContent.startsWith('Pay the invoice')).click(); done();`);
  await waitFor(
    async () => (await app.driver.executeScript(`return document.querySelector('.core-title-input')?.value ?? null`)) === 'Pay the invoice',
    10_000,
    'the row did not open its task',
  );
});

test('typing in a note with eight query blocks draws none of them again and never shows the ninth-block notice', async () => {
  const blocks = Array.from({ length: 8 }, (_, i) => `Paragraph ${i} anchor-${i}\n\n\`\`\`corvane\ntype: task\nstatus: open\nlimit: ${i + 1}\n\`\`\``);
  await createAndOpenNote(app, 'Eight blocks', `${blocks.join('\n\n')}\n\nLast words`);
  await waitFor(async () => (await blockStates()).filter((state) => state.ready).length === 8, DRAW_MS, 'the eight blocks did not draw');
  await app.run(
    `const region = document.querySelector('.core-editor-content');
     const walker = document.createTreeWalker(region, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
       const at = node.data.indexOf('anchor-4');
       if (at >= 0) {
         region.focus();
         document.getSelection().collapse(node, at + 'anchor-4'.length);
         break;
       }
     }
     // Counts the blocks' drawings from here on: a drawn state replaces a block's content.
     const seen = (window.__queryDraws = { count: 0 });
     new MutationObserver((records) => {
       seen.count += records.filter((record) => record.target.classList?.contains('nq-content')).length;
     }).observe(region, { subtree: true, childList: true });
     requestAnimationFrame(() => done());`,
  );
  for (let round = 0; round < 3; round += 1) {
    for (const key of ' typing') {
      await app.driver.actions().sendKeys(key).perform();
    }
    // Past the save and the pass that follows a workspace change.
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    const states = await blockStates();
    assert.deepEqual(
      states.map((state) => [state.ready, state.notice]),
      Array.from({ length: 8 }, () => [true, null]),
    );
  }
  assert.ok((await editorMarkdown(app)).includes('anchor-4 typing typing typing'));
  // Neither the keys nor the saves they caused drew a block again.
  assert.equal(await app.driver.executeScript('return window.__queryDraws.count'), 0);
  await shot('query-eight-blocks');
});

test('a block with a mistake shows the line and what is wrong with it', async () => {
  await createAndOpenNote(app, 'Broken query', 'Before\n\n```corvane\ntype: task\npriority: high\n```\n\nAfter');
  await waitFor(async () => (await blockStates())[0]?.error !== null, DRAW_MS, 'the error did not show');
  const [block] = await blockStates();
  assert.equal(block.error, 'Query errorpriority: highunknown key "priority" — this type has: due, status, title, updated');
  assert.equal(block.ready, false);
  await shot('query-error');
});
