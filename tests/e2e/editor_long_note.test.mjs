// A 5,000-line note on the real window, caught in the first frame that shows it, while its later
// blocks are still waiting to be built: typing at its end, a search for what was typed and undo
// behave as in a note built whole.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';

// The quiet time after which a burst of typing becomes one undo step, and a margin over it.
const PAST_BURST_MS = 700 + 400;
const TITLE = 'A long note';
const LINES = Array.from({ length: 5_000 }, (_, i) =>
  [`## Part ${i}`, `Line ${i} with **bold** and ==marked== words in it.`, `- item ${i}`, `- [ ] task ${i}`, '', '| name | value |', '| --- | --- |', `| row ${i} | ${i} |`, '', `> quoted ${i}`, '', `Plain line ${i}.`][i % 12],
);
const LAST = 'The end of the note.';
const MARKDOWN = [...LINES, LAST].join('\n');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The stored form of a markdown text: one paragraph per line.
function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

let app;

before(async () => {
  app = await startApp('editor-long-note');
  const created = await app.invoke('create_object', { type: 'note', title: TITLE, content: lineDocument(MARKDOWN) });
  assert.ok(created.ok, created.error);
  await app.driver.navigate().refresh();
  await waitFor(() => app.driver.executeScript(`return document.querySelector('.core-object-row') !== null`), 15_000, 'the note did not show in the sidebar');
});

after(async () => {
  await app?.stop();
  app?.home.remove();
});

const markdown = () => app.driver.executeScript(`return window[arguments[0]].editor.markdown()`, testGlobal);

async function markdownIs(expected) {
  try {
    await waitFor(async () => (await markdown()) === expected, 5_000, 'timeout');
  } catch {
    assert.equal(await markdown(), expected);
  }
}

// Keys typed, then the frame after them drawn.
async function type(...keys) {
  for (const key of keys) {
    const actions = app.driver.actions();
    if (Array.isArray(key)) {
      actions.keyDown(key[0]).sendKeys(key[1]).keyUp(key[0]);
    } else {
      actions.sendKeys(key);
    }
    await actions.perform();
  }
  await app.driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
}

// A function in the page: focuses the region and puts the caret at the end of its last text,
// which it answers.
const CARET_AT_END = `() => {
  const region = document.querySelector('.core-editor-content');
  region.focus();
  let node = region;
  while (node.lastChild !== null && node.lastChild.nodeName !== 'BR') node = node.lastChild;
  document.getSelection().collapse(node, node.nodeType === Node.TEXT_NODE ? node.data.length : 0);
  return node.nodeType === Node.TEXT_NODE ? node.data : null;
}`;

test('typing at the end, a search for it and undo while the note is still being built', async () => {
  // Opened from script. The blocks still waiting are counted as soon as the note is in the page
  // (a busy machine may hold the first frame back while the rest is built); the caret goes to
  // the end of the note in the first frame that shows it.
  const first = await app.driver.executeAsyncScript(
    `const [title, done] = arguments;
     const atEnd = ${CARET_AT_END};
     const shown = () => {
       const region = document.querySelector('.core-editor-content');
       return document.querySelector('.core-notes-section .core-title-input')?.value === title && region?.textContent.includes('Part 0') ? region : null;
     };
     let waiting = null;
     const count = new MutationObserver(() => {
       const region = shown();
       if (region !== null) {
         count.disconnect();
         waiting = region.querySelectorAll('[data-core-pending]').length;
       }
     });
     count.observe(document.body, { childList: true, subtree: true, characterData: true });
     const row = [...document.querySelectorAll('.core-object-row')].find((r) => r.querySelector('.core-object-row-title')?.textContent === title);
     row.click();
     const look = () => {
       const region = shown();
       if (region === null) {
         requestAnimationFrame(look);
         return;
       }
       count.disconnect();
       waiting ??= region.querySelectorAll('[data-core-pending]').length;
       done({ waiting, last: atEnd() });
     };
     look();`,
    TITLE,
  );
  assert.ok(first.waiting > 1_000, `${first.waiting} blocks were still waiting when the note first came into the page`);
  assert.equal(first.last, LAST);
  const word = ' tailword';
  await type(word);
  const typed = `${MARKDOWN}${word}`;
  await markdownIs(typed);
  assert.equal(await app.driver.executeScript(`return window[arguments[0]].editor.caret()`, testGlobal), typed.length);
  assert.equal(await app.driver.executeScript(`return document.querySelectorAll('.core-editor-content [data-core-pending]').length`), 0);

  await type([Key.CONTROL, 'k']);
  await waitFor(() => app.driver.executeScript(`return document.activeElement?.classList.contains('core-search-input') === true`), 5_000, 'Ctrl+K did not open the search');
  await (await app.driver.switchTo().activeElement()).sendKeys('tailword');
  await waitFor(
    async () => (await app.driver.executeScript(`return [...document.querySelectorAll('.core-search-hits .core-object-row-title')].map((e) => e.textContent)`)).includes(TITLE),
    10_000,
    'the search did not find the word typed at the end of the note',
  );
  await (await app.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);

  await sleep(PAST_BURST_MS);
  assert.equal(await app.driver.executeScript(`return (${CARET_AT_END})()`), `${LAST} tailword`);
  // One Ctrl+Z undoes the typing, unless the machine was so slow that the keys of the word
  // came more than a burst's quiet time apart: then each part takes one, down to a key each.
  for (let undo = 0; undo < word.length && (await markdown()) !== MARKDOWN; undo += 1) {
    await type([Key.CONTROL, 'z']);
    await sleep(200);
  }
  await markdownIs(MARKDOWN);
});

test('once built, the groups out of view skip their rendering, and the note lays out as it did', async () => {
  await waitFor(
    () => app.driver.executeScript(`const groups = [...document.querySelector('.core-editor-content').children];
      const caret = document.getSelection().focusNode;
      return groups.length > 10 && groups.slice(1).every((g) => g.style.contentVisibility === 'auto' || g.contains(caret))`),
    10_000,
    'the groups after the first (but the one with the caret) do not skip their rendering out of view',
  );
  // Every block's place in the region with the groups held as they are but all rendered, and
  // with none of what holds them.
  const placed = await app.driver.executeScript(`
    const region = document.querySelector('.core-editor-content');
    const groups = [...region.children];
    const blocks = groups.flatMap((g) => [...g.children]);
    const tops = () => { const top = region.getBoundingClientRect().top; return blocks.map((b) => b.getBoundingClientRect().top - top); };
    const kept = groups.map((g) => g.getAttribute('style'));
    groups.forEach((g) => { if (g.style.contentVisibility === 'auto') { g.style.contentVisibility = 'visible'; g.style.contain = 'layout style paint'; } });
    const held = tops();
    groups.forEach((g) => g.removeAttribute('style'));
    const free = tops();
    groups.forEach((g, i) => (kept[i] === null ? g.removeAttribute('style') : g.setAttribute('style', kept[i])));
    return { apart: Math.max(...held.map((top, i) => Math.abs(top - free[i]))), last: free[free.length - 1] };`);
  assert.ok(placed.last > 10_000, `the last block is ${placed.last} px down`);
  assert.ok(placed.apart < 0.5, `a block moved ${placed.apart} px`);
});
