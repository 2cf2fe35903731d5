// Code blocks and pasting on the real window, with content put on the X clipboard by xclip and
// a real Ctrl+V (a trusted paste): a formatted page and tab-separated rows over a select-all; a
// page the shell reads as the clipboard holds it (links as written, weights from its style
// sheet, UTF-16 text); an address over a selected word and lines into a quote; a PNG picture
// stored, shown and undone; an SVG-only clipboard, which the page gets through the shell; a
// SELECT typed into an empty fence getting its language, JSON pretty printed from the Format
// menu, Copy, and the coloured blocks in paper and night.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { gradientPng } from './lib/images.mjs';

const DETECT_MS = 700;
const COPIED_MS = 1_200;

function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

let app;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const markdown = () => app.driver.executeScript(`return window[arguments[0]].editor.markdown();`, testGlobal);
const frames = () => app.driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');

async function markdownMatches(check, message, ms = 5_000) {
  await waitFor(async () => check(await markdown()), ms, message).catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await markdown())}`);
  });
}

// Serves `data` as the clipboard's `type` until the returned function is called. xclip stays
// in the foreground (-quiet), so its own process id ends it.
async function clipboard(type, data) {
  const child = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end(data);
  await sleep(200);
  return () => child.kill();
}

const ctrl = (key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

async function pasteFrom(type, data) {
  const release = await clipboard(type, data);
  try {
    await ctrl('v');
    await frames();
    await sleep(300);
  } finally {
    release();
  }
}

// Invokes `cmd` from a paste event that a script dispatched (with `html` as its page, if any);
// answers "read" or the error text.
function invokeInScriptPaste(cmd, html = null) {
  return app.driver.executeAsyncScript(
    `const [global, cmd, html, done] = arguments;
     const data = new DataTransfer();
     if (html !== null) data.setData('text/html', html);
     addEventListener('paste', () => window[global].invoke(cmd).then(() => done('read'), (e) => done(String(e))), { once: true });
     document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));`,
    testGlobal,
    cmd,
    html,
  );
}

async function openNote(title, content) {
  const answer = await app.invoke('create_object', { type: 'note', title, content: lineDocument(content), props: '{}' });
  assert.equal(answer.ok, true, answer.error);
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
  const row = By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`);
  await waitFor(async () => (await app.driver.findElements(row)).length > 0, 15_000, `no sidebar row "${title}"`);
  await app.driver.findElement(row).click();
  await markdownMatches((md) => md === content, `"${title}" did not open`, 10_000);
}

// Focuses the editor and puts the caret at the end of the first text holding `needle` (or of the note).
async function caretAfter(needle = null) {
  await app.driver.executeAsyncScript(
    `const region = document.querySelector('.core-editor-content');
     region.focus();
     const w = document.createTreeWalker(region, NodeFilter.SHOW_TEXT);
     let node = null;
     for (let n = w.nextNode(); n !== null; n = w.nextNode()) {
       if (arguments[0] === null ? n.data.trim() !== '' : n.data.includes(arguments[0])) { node = n; if (arguments[0] !== null) break; }
     }
     const at = arguments[0] === null ? node.data.length : node.data.indexOf(arguments[0]) + arguments[0].length;
     document.getSelection().setBaseAndExtent(node, at, node, at);
     requestAnimationFrame(() => arguments[arguments.length - 1]());`,
    needle,
  );
}

// Selects the first occurrence of `needle` in the editor.
async function select(needle) {
  await app.driver.executeAsyncScript(
    `const region = document.querySelector('.core-editor-content');
     region.focus();
     const w = document.createTreeWalker(region, NodeFilter.SHOW_TEXT);
     for (let n = w.nextNode(); n !== null; n = w.nextNode()) {
       const at = n.data.indexOf(arguments[0]);
       if (at >= 0) {
         document.getSelection().setBaseAndExtent(n, at, n, at + arguments[0].length);
         break;
       }
     }
     requestAnimationFrame(() => arguments[arguments.length - 1]());`,
    needle,
  );
}

async function shot(label) {
  await frames();
  await sleep(200);
  await app.screenshot(label);
}

before(async () => {
  app = await startApp('code-paste');
});

after(async () => {
  await app?.stop();
  app?.home.remove();
});

test('a formatted page, and tab-separated rows over a select-all', async () => {
  await openNote('Pasting', 'start');
  await caretAfter('start');
  await pasteFrom('text/html', '<p style="margin:0">A <b>bold</b><span class="Apple-converted-space">&nbsp;</span>word</p><ul><li>one</li><li>two</li></ul><script>x()</script>');
  await markdownMatches((md) => md === 'start\nA **bold** word\n\n- one\n- two', 'the page did not become markdown');
  await shot('html-paste');

  await ctrl('a');
  await pasteFrom('text/plain', 'a\tb\tc\n1\t2\t3\n');
  const table = '| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |';
  await markdownMatches((md) => md === table, 'the rows did not replace the note as a table');
});

test("a page is read by the shell as the clipboard holds it: its own links, a sheet's weights, UTF-16", async () => {
  // Outside a paste, and during a paste event a script made, the shell does not read the page.
  const refusal = 'the clipboard is read only during a paste';
  const outside = await app.invoke('shell:clipboard|pasted_page');
  assert.deepEqual([outside.ok, outside.error], [false, refusal]);
  assert.equal(await invokeInScriptPaste('shell:clipboard|pasted_page', '<b>x</b>'), refusal);

  await openNote('Raw page', 'start');
  await caretAfter('start');
  // The web view's copy of a page writes "https://example.org" as "https://example.org/".
  const sheet = '<style>.n { font-weight: normal }</style>';
  await pasteFrom('text/html', `${sheet}<p><a href="https://example.org">site</a>, <strong class="n">plain</strong> and <strong>bold</strong></p>`);
  await markdownMatches((md) => md === 'start[site](https://example.org), plain and **bold**', 'the raw page did not become markdown');

  // Firefox writes its pages as UTF-16 with a byte-order mark.
  const utf16 = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('<ul><li>café</li><li>日本 😀</li></ul>', 'utf16le')]);
  await pasteFrom('text/html', utf16);
  await markdownMatches((md) => md.endsWith('**bold**\n- café\n- 日本 😀'), 'the UTF-16 page did not become markdown');
});

test('an address over a selected word, and lines into a quote', async () => {
  await openNote('Links and quotes', 'see docs now\n> quoted');
  await select('docs');
  await pasteFrom('text/plain', 'https://example.org/guide');
  await markdownMatches((md) => md.startsWith('see [docs](https://example.org/guide) now\n'), 'the selected word was not linked');

  await caretAfter('quoted');
  await pasteFrom('text/plain', ' one\ntwo\nthree');
  await markdownMatches((md) => md.endsWith('\n> quoted one\n> two\n> three'), 'the lines were not prefixed in the quote');
  await shot('link-and-quote');
});

test('a picture on the clipboard is stored, shown, and undone with one Ctrl+Z', async () => {
  const before = 'above\nbelow';
  await openNote('Picture', before);
  await caretAfter('above');
  const png = gradientPng();
  await pasteFrom('image/png', png);
  const line = /^above\n!\[\]\(media\/([0-9a-f-]{36}\.png)\)\nbelow$/;
  await markdownMatches((md) => line.test(md), 'the picture did not go into the note');
  const name = (await markdown()).match(line)[1];
  assert.deepEqual(readFileSync(path.join(app.home.appData, 'media', name)), png);
  await waitFor(
    async () => app.driver.executeScript(`return [...document.querySelectorAll('.core-editor-content img')].some((img) => img.complete && img.naturalWidth === 96)`),
    5_000,
    'the picture is not shown',
  );
  await shot('picture-paste');

  await ctrl('z');
  await markdownMatches((md) => md === before, 'Ctrl+Z did not restore the text before the picture');
});

test('an SVG-only clipboard is read by the shell during the paste and stored as svg', async () => {
  // Outside a paste, and during a paste event a script made, the shell does not read the clipboard.
  const refusal = 'the clipboard is read only during a paste';
  const outside = await app.invoke('shell:clipboard|pasted_picture');
  assert.deepEqual([outside.ok, outside.error], [false, refusal]);
  assert.equal(await invokeInScriptPaste('shell:clipboard|pasted_picture'), refusal);

  const before = 'above\nbelow';
  await openNote('Drawing', before);
  await caretAfter('above');
  const svg = '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="48" height="32"><rect width="48" height="32" fill="#c04040"/></svg>\n';
  await pasteFrom('image/svg+xml', svg);
  const line = /^above\n!\[\]\(media\/([0-9a-f-]{36}\.svg)\)\nbelow$/;
  await markdownMatches((md) => line.test(md), 'the SVG picture did not go into the note');
  const name = (await markdown()).match(line)[1];
  assert.equal(readFileSync(path.join(app.home.appData, 'media', name), 'utf8'), svg);
  await waitFor(
    async () => app.driver.executeScript(`return [...document.querySelectorAll('.core-editor-content img')].some((img) => img.complete && img.naturalWidth === 48)`),
    5_000,
    'the SVG picture is not shown',
  );
  await shot('svg-paste');
});

test('code blocks: language detection, JSON from the Format menu, Copy, colours', async () => {
  await openNote('Code', 'intro\n```\n```\n\n```json\n{"b":[1,2],"a":true}\n```\n\n```python\ndef f(x):\n    return "x" # note\n```');
  await app.driver.executeAsyncScript(
    `const code = document.querySelector('pre.core-code-block code');
     document.querySelector('.core-editor-content').focus();
     document.getSelection().setBaseAndExtent(code, 0, code, 0);
     requestAnimationFrame(() => arguments[0]());`,
  );
  const content = await app.driver.findElement(By.css('.core-editor-content'));
  await content.sendKeys('SELECT id', Key.ENTER, 'FROM t');
  await sleep(DETECT_MS / 2);
  assert.ok((await markdown()).includes('```\nSELECT id\nFROM t\n```'), 'detected before the pause');
  await markdownMatches((md) => md.includes('```sql\nSELECT id\nFROM t\n```'), 'the SELECT did not get sql', 3_000);

  await caretAfter('"a":true}');
  await app.driver.executeScript(`document.querySelector('pre[data-lang="json"] .core-code-format').click()`);
  const pretty = By.xpath(`//div[contains(@class,'core-code-menu')]//button[text()='Pretty print JSON']`);
  await waitFor(async () => (await app.driver.findElements(pretty)).length > 0, 5_000, 'Format did not offer "Pretty print JSON"');
  await shot('format-menu');
  await app.driver.findElement(pretty).click();
  await markdownMatches((md) => md.includes('```json\n{\n  "b": [\n    1,\n    2\n  ],\n  "a": true\n}\n```'), 'the JSON was not pretty printed');

  const copy = await app.driver.findElement(By.xpath(`//pre[@data-lang='python']//button[contains(@class,'core-code-copy')]`));
  await copy.click();
  await waitFor(async () => (await copy.getText()) === 'Copied', 2_000, 'Copy did not read "Copied"');
  const copied = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
  assert.equal(copied, 'def f(x):\n    return "x" # note');
  await sleep(COPIED_MS + 300);
  assert.equal(await copy.getText(), 'Copy');

  const coloured = await app.driver.executeScript(`return ['core-code-keyword', 'core-code-literal', 'core-code-comment'].map((n) => CSS.highlights.get(n)?.size ?? 0)`);
  assert.ok(coloured.every((size) => size > 0), `ranges of every kind: ${coloured}`);
  await shot('colours-paper');
  await app.driver.executeScript(`document.documentElement.classList.add('core-night')`);
  await shot('colours-night');
  await app.driver.executeScript(`document.documentElement.classList.remove('core-night')`);
});
