// The markdown editor of the notes section on the real window: keys typed through WebDriver into
// an open note, and the markdown and caret the editor reports (read through the page's test
// global). One app serves every case; each case opens a note of its own, made before the page
// loads, so no case sees another's text.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';

// The quiet time after which a burst of typing becomes one undo step, and a margin over it.
const BURST_MS = 700;
const PAST_BURST_MS = BURST_MS + 400;

// The stored form of a markdown text: one paragraph per line.
function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

let app;
const notes = new Map();
let seq = 0;

// A note for one case: a unique title, and `markdown` as its stored content.
function note(markdown = '') {
  seq += 1;
  const title = `Editor case ${String(seq).padStart(2, '0')}`;
  notes.set(title, markdown);
  return title;
}

// -- Reading the editor ------------------------------------------------------------------

async function editorState() {
  return app.driver.executeScript(`const e = window[arguments[0]].editor; return { markdown: e.markdown(), caret: e.caret() };`, testGlobal);
}

async function markdownIs(expected, ms = 3_000) {
  try {
    await waitFor(async () => (await editorState()).markdown === expected, ms, 'timeout');
  } catch {
    const { markdown } = await editorState();
    assert.equal(markdown, expected);
  }
}

// -- Driving the editor ------------------------------------------------------------------

// Opens the case's note with a click on its row and waits until the editor shows its text.
async function open(title) {
  const row = await app.driver.findElement(By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`));
  await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", row);
  await row.click();
  await waitFor(
    () =>
      app.driver.executeScript(
        `return document.querySelector('.core-notes-section .core-title-input')?.value === arguments[0]
           && window[arguments[1]].editor.markdown() === arguments[2]
           && document.querySelector('.core-editor-content') !== null;`,
        title,
        testGlobal,
        notes.get(title),
      ),
    10_000,
    `note "${title}" did not open in the editor`,
  );
}

// Page-side helpers: focus the region and put the caret (or a selection) on text it shows.
// `at` is an offset into the first text that holds `needle`; `needle` null means the end of
// the last block.
const CARET_SCRIPT = `
  const region = document.querySelector('.core-editor-content');
  const walker = (root) => document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const find = (needle) => {
    const w = walker(region);
    for (let n = w.nextNode(); n !== null; n = w.nextNode()) {
      const i = n.data.indexOf(needle);
      if (i >= 0) return [n, i];
    }
    throw new Error('no text ' + JSON.stringify(needle) + ' in the editor');
  };
  const end = () => {
    let node = region.lastElementChild ?? region;
    while (node.lastChild !== null && node.lastChild.nodeName !== 'BR') node = node.lastChild;
    if (node.nodeType === Node.TEXT_NODE) return [node, node.data.length];
    return [node, node.lastChild === null ? 0 : node.childNodes.length - 1];
  };
  const point = (needle, at) => {
    if (needle === null) return end();
    const [n, i] = find(needle);
    return [n, i + at];
  };
  region.focus();
  const [an, ao] = point(arguments[0], arguments[1]);
  const [fn, fo] = arguments[2] == null ? [an, ao] : point(arguments[2], arguments[3]);
  document.getSelection().setBaseAndExtent(an, ao, fn, fo);
  requestAnimationFrame(() => arguments[arguments.length - 1]());
`;

async function caretAt(needle = null, at = 0) {
  await app.driver.executeAsyncScript(CARET_SCRIPT, needle, at, undefined, undefined);
}

async function select(fromNeedle, fromAt, toNeedle, toAt) {
  await app.driver.executeAsyncScript(CARET_SCRIPT, fromNeedle, fromAt, toNeedle, toAt);
}

// Shift+Tab sent through WebKitWebDriver reaches the page with the key "Unidentified" (the
// driver's Tab with Shift held becomes a key WebKit does not name), so that chord is dispatched
// from script as the key event a keyboard gives.
const SHIFT_TAB_SCRIPT = `
  const target = document.activeElement ?? document.body;
  const init = { key: 'Tab', code: 'Tab', keyCode: 9, shiftKey: true, bubbles: true, cancelable: true, composed: true };
  target.dispatchEvent(new KeyboardEvent('keydown', init));
  target.dispatchEvent(new KeyboardEvent('keyup', init));`;

// Types `keys` one action at a time: strings as typed text, arrays as a chord (modifiers first).
async function type(...keys) {
  for (const key of keys) {
    if (Array.isArray(key) && key.length === 2 && key[0] === Key.SHIFT && key[1] === Key.TAB) {
      await app.driver.executeScript(SHIFT_TAB_SCRIPT);
      continue;
    }
    const actions = app.driver.actions();
    if (Array.isArray(key)) {
      const [last, ...modifiers] = [...key].reverse();
      for (const m of [...modifiers].reverse()) {
        actions.keyDown(m);
      }
      actions.sendKeys(last);
      for (const m of modifiers) {
        actions.keyUp(m);
      }
    } else {
      actions.sendKeys(key);
    }
    await actions.perform();
  }
  // The handlers of the last key have run and their frame is drawn before anything is read.
  await app.driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
}

// Whether a key of `type` is typed text rather than a named key (WebDriver's keys are
// private-use characters) or a chord.
const isText = (key) => typeof key === 'string' && ![...key].some((ch) => ch >= '\uE000' && ch <= '\uF8FF');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// -- Cases ---------------------------------------------------------------------------------

// Typing into an empty note: what is typed, the markdown, and the caret (the end unless given).
const TYPED = [
  { keys: ['one', Key.ENTER, 'two'], markdown: 'one\ntwo' },
  { keys: ['# Title', Key.ENTER, 'Body'], markdown: '# Title\nBody' },
  { keys: ['## Two'], markdown: '## Two' },
  { keys: ['> quoted'], markdown: '> quoted' },
  { keys: ['- one', Key.ENTER, 'two'], markdown: '- one\n- two' },
  { keys: ['5. five', Key.ENTER, 'six'], markdown: '5. five\n6. six' },
  { keys: ['- [ ] task', Key.ENTER, 'next'], markdown: '- [ ] task\n- [ ] next' },
  { keys: ['- one', Key.ENTER, Key.ENTER, 'after'], markdown: '- one\nafter' },
  // The closing brackets are stepped over, so the text typed after them lands behind them.
  { keys: ['see [x] and (y) z'], markdown: 'see [x] and (y) z' },
  { keys: ['a [b'], markdown: 'a [b]', caret: 4 },
  { keys: ['**bold** and *it*'], markdown: '**bold** and *it*' },
].map((c) => ({ ...c, title: note('') }));

// Enter and Tab on stored structure: where the caret goes, what is typed, the markdown after.
const STRUCTURE = [
  { name: 'Enter splits a paragraph', text: 'helloworld', caret: ['world', 0], keys: [Key.ENTER], markdown: 'hello\nworld', at: 6 },
  { name: 'Enter continues a bullet list', text: '- one', caret: ['one', 3], keys: [Key.ENTER, 'two'], markdown: '- one\n- two' },
  { name: 'Enter in the middle of an item splits it', text: '- onetwo', caret: ['onetwo', 3], keys: [Key.ENTER], markdown: '- one\n- two', at: 8 },
  { name: 'Enter after a ticked task starts an unticked one', text: '- [x] done', caret: ['done', 4], keys: [Key.ENTER, 'next'], markdown: '- [x] done\n- [ ] next' },
  { name: 'Enter continues an indented task at its depth', text: '- [ ] a\n\t- [ ] b', caret: ['b', 1], keys: [Key.ENTER, 'c'], markdown: '- [ ] a\n\t- [ ] b\n\t- [ ] c' },
  { name: 'Enter on an empty item ends the list', text: '- one\n- two', caret: ['two', 3], keys: [Key.ENTER, Key.ENTER, 'after'], markdown: '- one\n- two\nafter' },
  { name: 'Tab indents a task under the one above', text: '- [ ] one\n- [ ] two', caret: ['two', 1], keys: [Key.TAB], markdown: '- [ ] one\n\t- [ ] two', at: 18 },
  { name: 'Tab goes at most one step deeper than the item above', text: '- [ ] one\n- [ ] two', caret: ['two', 0], keys: [Key.TAB, Key.TAB], markdown: '- [ ] one\n\t- [ ] two', at: 17 },
  { name: 'Tab on the first item does nothing', text: '- [ ] one\n- [ ] two', caret: ['one', 1], keys: [Key.TAB], markdown: '- [ ] one\n- [ ] two' },
  { name: 'Shift+Tab outdents a task', text: '- [ ] one\n\t- [ ] two', caret: ['two', 1], keys: [[Key.SHIFT, Key.TAB]], markdown: '- [ ] one\n- [ ] two', at: 17 },
  { name: 'Tab in a paragraph inserts a tab', text: 'ab', caret: ['ab', 1], keys: [Key.TAB], markdown: 'a\tb', at: 2 },
].map((c) => ({ ...c, title: note(c.text) }));

const TABLE = '| a | b |\n| --- | --- |\n| c | d |';
const TABLE_CASES = [
  { name: 'Tab selects the next cell', caret: ['a', 1], keys: [Key.TAB, 'X'], markdown: '| a | X |\n| --- | --- |\n| c | d |', at: 7 },
  { name: 'Shift+Tab selects the previous cell', caret: ['d', 1], keys: [[Key.SHIFT, Key.TAB], 'Y'], markdown: '| a | b |\n| --- | --- |\n| Y | d |', at: 27 },
  { name: 'Tab in the last cell adds a row', caret: ['d', 1], keys: [Key.TAB, 'e'], markdown: '| a | b |\n| --- | --- |\n| c | d |\n| e |  |', at: 37 },
].map((c) => ({ ...c, title: note(TABLE) }));

const BURSTS = note('');
const BOLD_LIST = note('- one\n- two');
const FOOTNOTE = note('Text');
const COMPOSE = note('ab');
// Long enough that the editor keeps its blocks in groups of a hundred.
const LONG_LINES = Array.from({ length: 450 }, (_, i) => `Line ${String(i).padStart(3, '0')}`);
const LONG = note(LONG_LINES.join('\n'));

before(async () => {
  app = await startApp('editor');
  for (const [title, markdown] of notes) {
    const created = await app.invoke('create_object', { type: 'note', title, content: lineDocument(markdown) });
    assert.equal(created.ok, true, created.error);
  }
  await app.driver.navigate().refresh();
  await waitFor(
    () => app.driver.executeScript(`return document.querySelectorAll('.core-object-list .core-object-row').length`).then((n) => n >= notes.size),
    15_000,
    'the notes did not show in the sidebar',
  );
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
});

describe('typing markdown into an empty note', () => {
  for (const c of TYPED) {
    test(JSON.stringify(c.markdown), async () => {
      await open(c.title);
      await caretAt();
      await type(...c.keys);
      await markdownIs(c.markdown);
      assert.equal((await editorState()).caret, c.caret ?? c.markdown.length);
    });
  }
});

describe('Enter and Tab on lists, tasks and paragraphs', () => {
  for (const c of [...STRUCTURE, ...TABLE_CASES]) {
    test(c.name, async () => {
      await open(c.title);
      await caretAt(...c.caret);
      await type(...c.keys);
      await markdownIs(c.markdown);
      // After typed text the caret ends the text; after a bare key only where the case says.
      if (c.at !== undefined || isText(c.keys.at(-1))) {
        assert.equal((await editorState()).caret, c.at ?? c.markdown.length);
      }
    });
  }
});

// Records the times of the keydowns the page gets from now on.
async function recordKeyTimes() {
  await app.driver.executeScript(`
    window.__keyTimes = [];
    if (!window.__keyTimesHooked) {
      window.__keyTimesHooked = true;
      document.addEventListener('keydown', (event) => window.__keyTimes?.push(event.timeStamp), true);
    }`);
}

// The longest pause between two keys recorded since recordKeyTimes.
async function longestKeyPause() {
  const times = await app.driver.executeScript('return window.__keyTimes');
  return Math.max(0, ...times.slice(1).map((t, i) => t - times[i]));
}

// Keys typed as one burst must reach the page closer together than the quiet time. On a loaded
// machine the driver now and then hands them over further apart, which rightly makes two bursts of
// them; the page's keydown times show when that happened, and the case then starts again after the
// text it left.
const BURST_ATTEMPTS = 3;

test('undo and redo step over whole bursts of typing', async () => {
  await open(BURSTS);
  const pauses = [];
  for (let attempt = 0; attempt < BURST_ATTEMPTS; attempt += 1) {
    // What an earlier attempt left, as one burst of its own.
    await sleep(PAST_BURST_MS);
    const start = (await editorState()).markdown;
    const typeBurst = async (text) => {
      await recordKeyTimes();
      await type(text);
      const pause = await longestKeyPause();
      pauses.push(pause);
      return pause < BURST_MS / 2;
    };
    await caretAt();
    if (!(await typeBurst('abc'))) {
      continue;
    }
    await sleep(PAST_BURST_MS);
    if (!(await typeBurst('def'))) {
      continue;
    }
    await sleep(PAST_BURST_MS);
    await markdownIs(`${start}abcdef`);
    const undo = [Key.CONTROL, 'z'];
    const redo = [Key.CONTROL, 'y'];
    // Each step: the keys and the markdown; the caret goes to the smaller of the caret before and
    // the restored text's length.
    const steps = [
      [undo, 'abc'],
      [undo, ''],
      [redo, 'abc'],
      [redo, 'abcdef'],
      // Redo with nothing left changes nothing.
      [redo, 'abcdef'],
      [undo, 'abc'],
      [[Key.CONTROL, Key.SHIFT, 'z'], 'abcdef'],
    ];
    let caret = start.length + 6;
    for (const [keys, added] of steps) {
      const markdown = start + added;
      caret = Math.min(caret, markdown.length);
      await type(keys);
      await markdownIs(markdown);
      assert.equal((await editorState()).caret, caret, `caret after ${JSON.stringify(markdown)}`);
    }
    // Typing within one burst (keys closer than the quiet time) is one step. The driver makes
    // the pause between the keys, so that no round trip of ours lengthens it.
    await caretAt();
    await recordKeyTimes();
    await app.driver.actions().sendKeys('g').pause(Math.round(BURST_MS / 3)).sendKeys('h').perform();
    await app.driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
    const pause = await longestKeyPause();
    pauses.push(pause);
    if (pause >= BURST_MS - BURST_MS / 3) {
      continue;
    }
    await sleep(PAST_BURST_MS);
    await markdownIs(`${start}abcdefgh`);
    await type(undo);
    await markdownIs(`${start}abcdef`);
    assert.equal((await editorState()).caret, start.length + 6);
    return;
  }
  assert.fail(`no attempt had the keys of its bursts close enough together: pauses ${pauses.map(Math.round).join(', ')} ms`);
});

test('Bold from the selection toolbar wraps each of two list items', async () => {
  await open(BOLD_LIST);
  await select('one', 0, 'two', 3);
  const bold = await app.driver.wait(
    async () => (await app.driver.findElements(By.css('.core-selection-toolbar button[title="Bold"], .core-selection-toolbar button[aria-label="Bold"]')))[0],
    5_000,
    'the selection toolbar did not show a Bold button',
  );
  await app.screenshot('selection-toolbar');
  await bold.click();
  await markdownIs('- **one**\n- **two**');
  assert.equal((await editorState()).caret, '- **one**\n- **two**'.length);
});

test('footnotes inserted with Ctrl+Alt+F: a definition to write, the next number, definitions gathered at the end', async () => {
  await open(FOOTNOTE);
  await caretAt('Text', 4);
  await type([Key.CONTROL, Key.ALT, 'f']);
  await markdownIs('Text[^1]\n\n[^1]: ');
  assert.equal((await editorState()).caret, 'Text[^1]\n\n[^1]: '.length);
  await type('the note');
  await markdownIs('Text[^1]\n\n[^1]: the note');
  const shown = await app.driver.executeScript(`
    const region = document.querySelector('.core-editor-content');
    return { ref: region.querySelector('.core-md-fnref')?.getAttribute('data-fn') ?? null,
             def: region.querySelector('.core-md-fndef')?.textContent ?? null };`);
  assert.equal(shown.ref, '1');
  assert.match(shown.def ?? '', /the note/);
  // A second footnote takes the next number and its definition goes after the first.
  await caretAt('Text', 2);
  await type([Key.CONTROL, Key.ALT, 'f']);
  await markdownIs('Te[^2]xt[^1]\n\n[^1]: the note\n[^2]: ');
  await app.screenshot('footnotes');
});

test('a composition is taken whole when it ends, and typing goes on after it', async () => {
  await open(COMPOSE);
  await caretAt('ab', 1);
  // The engine's part of a composition (the text entering the page) is done by the script, as
  // no input method runs under the test display; the events are the ones an input method sends.
  const during = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const region = document.querySelector('.core-editor-content');
    const sel = document.getSelection();
    const node = sel.anchorNode;
    const at = sel.anchorOffset;
    region.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
    const steps = ['に', 'にほ', '日本'];
    let shown = '';
    for (const text of steps) {
      node.replaceData(at, shown.length, text);
      shown = text;
      sel.collapse(node, at + text.length);
      region.dispatchEvent(new CompositionEvent('compositionupdate', { bubbles: true, data: text }));
      region.dispatchEvent(new InputEvent('input', { bubbles: true, isComposing: true, inputType: 'insertCompositionText', data: text }));
    }
    requestAnimationFrame(() => {
      const kept = node.isConnected && region.contains(node);
      region.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '日本' }));
      requestAnimationFrame(() => done({ kept, text: node.isConnected ? node.data : null }));
    });`);
  assert.deepEqual(during, { kept: true, text: 'a日本b' });
  await markdownIs('a日本b');
  assert.equal((await editorState()).caret, 3);
  await type('c');
  await markdownIs('a日本cb');
  assert.equal((await editorState()).caret, 4);
});

test('a long note kept in groups: Enter, Backspace and undo across the edges of its groups', async () => {
  await open(LONG);
  const groups = await app.driver.executeScript(`return document.querySelectorAll('.core-editor-content > .core-editor-group').length`);
  assert.ok(groups >= 4, `the 450 lines were kept in ${groups} groups`);
  const steps = [LONG_LINES];
  const edit = (change) => {
    const lines = [...steps.at(-1)];
    change(lines);
    steps.push(lines);
    return lines.join('\n');
  };
  // Enter at the end of the first group's last block (one undo step), then text on the new line.
  await caretAt('Line 099', 8);
  await type(Key.ENTER);
  await markdownIs(edit((lines) => lines.splice(100, 0, '')));
  await sleep(PAST_BURST_MS);
  await type('new');
  await markdownIs(edit((lines) => (lines[100] = 'new')));
  await sleep(PAST_BURST_MS);
  // Backspace at the start of a group's first block joins it to the group before.
  await caretAt('Line 200', 0);
  await type(Key.BACK_SPACE);
  const joined = edit((lines) => lines.splice(lines.indexOf('Line 199'), 2, 'Line 199Line 200'));
  await markdownIs(joined);
  assert.equal((await editorState()).caret, joined.indexOf('Line 200'));
  await sleep(PAST_BURST_MS);
  for (const lines of steps.slice(0, -1).reverse()) {
    await type([Key.CONTROL, 'z']);
    await markdownIs(lines.join('\n'));
  }
});
