// The page's command bridge on the real window: the page asks the back end through its named
// wrappers and shows the answer, and a back-end event reaches a listener the page registered
// through the bridge.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { secondLaunch as launchAgain, startApp } from './lib/harness.mjs';

let app;

before(async () => {
  app = await startApp('bridge');
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
});

// The titles the page lists, once it has finished loading.
async function shownTitles() {
    // innerText is the rendered text, so markup in a title shows as its characters.
  return app.driver.executeScript(
    `return [...document.querySelectorAll('.core-object-list .core-object-row-title')].map((item) => item.innerText);`,
  );
}

async function waitForTitles(check, message) {
  let last = [];
  await app.driver.wait(async () => check((last = await shownTitles())), 15_000).catch(() => {
    throw new Error(`${message}; the page shows ${JSON.stringify(last)}`);
  });
  return last;
}


test('the page lists what the back end answers through the bridge', async () => {
  const titles = ['Bridge · first', 'Bridge · second <b>not markup</b>'];
  for (const title of titles) {
    const created = await app.invoke('create_object', { type: 'note', title });
    assert.equal(created.ok, true, created.error);
  }
  await app.driver.navigate().refresh();
  // list_objects answers newest first; the page shows the answer as text, in the
  // tree's order: top-level notes by creation, oldest first.
  const answer = (await app.invoke('list_objects', { limit: 200, offset: 0 })).value;
  assert.deepEqual(answer.slice(0, 2).map((o) => o.title), [...titles].reverse());
  const expected = answer
    .filter((o) => o.parent_id === null)
    .sort((a, b) => a.created_at - b.created_at || (a.id < b.id ? -1 : 1))
    .map((o) => o.title);
  assert.deepEqual(expected.slice(-2), titles);
  assert.deepEqual(await waitForTitles((shown) => JSON.stringify(shown) === JSON.stringify(expected), 'the list did not load'), expected);
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  await app.screenshot('listed');
});

// An answer mostly in ASCII reaches the page with its other characters escaped; one mostly past
// ASCII goes as the UTF-8 it is. Either way the text must come back as it was sent, from Latin-1
// through characters past U+FFFF, and in the JSON a note's content is.
test('text past ASCII comes back through the bridge as it was sent', async () => {
  const titles = ['Café · 中文 😀 "quoted" \\ end', `${'中文笔记'.repeat(40)} 😀 "quoted" \\ end`];
  for (const title of titles) {
    const content = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: `naïve — ${title} \u2028 \u{1F4DD}` }] }] });
    const created = await app.invoke('create_object', { type: 'note', title, content });
    assert.equal(created.ok, true, created.error);
    const read = await app.invoke('get_object', { id: created.value.id });
    assert.equal(read.ok, true, read.error);
    assert.equal(read.value.title, title);
    assert.equal(read.value.content, content);
  }
});

// Launches the program once more with `args`; the launch hands them to the running window.
async function secondLaunch(args) {
  const { status, stderr } = await launchAgain(app, args);
  assert.equal(status, 0, stderr);
}

test('a back-end event reaches page listeners until they unlisten', async () => {
  writeFileSync(path.join(app.home.root, 'handover.md'), '# Handed over\n');
  // Two listeners through the bridge; each counts what it hears in a page global.
  const subscribed = await app.run(`
    const bridge = window.__CORVANE_TEST__;
    window.__heard = { kept: [], dropped: [] };
    Promise.all(['kept', 'dropped'].map((name) =>
      bridge.listen('markdown-open-pending', (e) => window.__heard[name].push({ event: e.event, payload: e.payload }))))
      .then(([, dropLater]) => { window.__dropLater = dropLater; done(true); }, (error) => done(String(error)));`);
  assert.equal(subscribed, true);
  const heard = () => app.driver.executeScript('return window.__heard');
  const waitForKept = (count) =>
    app.driver.wait(async () => (await heard()).kept.length === count, 10_000, `the page did not hear event ${count}`);

  await secondLaunch(['handover.md']);
  await waitForKept(1);
  assert.deepEqual(await heard(), {
    kept: [{ event: 'markdown-open-pending', payload: null }],
    dropped: [{ event: 'markdown-open-pending', payload: null }],
  });

  const unlistened = await app.run('window.__dropLater().then(() => done(true), (error) => done(String(error)))');
  assert.equal(unlistened, true);
  await secondLaunch(['handover.md']);
  await waitForKept(2);
  assert.equal((await heard()).dropped.length, 1);
});
