// Diagrams and comparisons drawn in notes on the real window: a flowchart in paper and night with
// its code shown while the caret is in it, a syntax error, a hostile diagram that must stay inert,
// Copy image onto the X clipboard, a PNG saved through the (queued) save dialog at twice the view
// box, the full-screen viewer, and a compare block.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor } from './lib/harness.mjs';
import { createAndOpenNote, editorMarkdown } from './lib/notes.mjs';
import { openPluginsTab } from './lib/plugins_page.mjs';

const DRAW_MS = 20_000;
const FLOWCHART = 'flowchart TD\n  Start[Start] --> Check{Ready?}\n  Check -- yes --> Ship[Ship it]\n  Check -- no --> Start';

let app;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const markdown = () => editorMarkdown(app);
const frames = () => app.driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');

const openNote = (title, content) => createAndOpenNote(app, title, content);

// The state of the first code block of `language`.
function blockState(language) {
  return app.driver.executeScript(
    `const pre = document.querySelector('pre.core-code-block[data-lang="' + arguments[0] + '"]');
     if (pre === null) return null;
     const code = pre.querySelector(':scope > code');
     const diagram = pre.querySelector('.core-mermaid-diagram');
     return {
       rendered: pre.classList.contains('is-rendered'),
       ready: pre.querySelector('.core-code-render.nq-ready') !== null,
       codeShown: code.getBoundingClientRect().height > 0,
       svg: pre.querySelector('.core-mermaid-diagram svg') !== null,
       error: diagram?.classList.contains('core-mermaid-diagram-error') ? diagram.textContent : null,
       fixedLight: diagram?.classList.contains('has-fixed-light-theme') ?? false,
       label: pre.querySelector('.core-code-lang').textContent,
     };`,
    language,
  );
}

async function drawn(language = 'mermaid') {
  await waitFor(async () => (await blockState(language))?.ready === true, DRAW_MS, `the ${language} block was not drawn`);
}

async function shot(label) {
  await frames();
  await sleep(300);
  await app.screenshot(label);
}

async function setNight(on) {
  await app.driver.executeScript(
    `const root = document.documentElement;
     root.classList.toggle('core-night', arguments[0]);
     root.setAttribute('data-corvane-mode', arguments[0] ? 'dark' : 'light');`,
    on,
  );
}

before(async () => {
  app = await startApp('diagrams');
});

after(async () => {
  await app?.stop();
  app?.home.remove();
});

test('start-up loads none of the diagram code', async () => {
  await waitFor(async () => app.driver.executeScript(`return document.querySelectorAll('.core-object-row, .core-empty-page').length > 0`), 15_000, 'the page did not start');
  const loaded = await app.driver.executeScript(`return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => /mermaid|diagram_block|elk|katex|DiagramSettings/.test(n))`);
  assert.deepEqual(loaded, []);
});

test('a flowchart draws in paper and night, and its code shows while the caret is in it', async () => {
  await openNote('Flow', `Plan\n\n\`\`\`mermaid\n${FLOWCHART}\n\`\`\`\n\nAfter`);
  await drawn();
  let state = await blockState('mermaid');
  assert.equal(state.svg, true);
  assert.equal(state.codeShown, false);
  assert.equal(state.label, 'mermaid · edit');
  await shot('flowchart-paper');
  const paperFill = await app.driver.executeScript(`return getComputedStyle(document.querySelector('.core-mermaid-diagram svg .node rect, .core-mermaid-diagram svg .node polygon')).fill`);

  await setNight(true);
  await waitFor(
    async () =>
      (await app.driver.executeScript(`return getComputedStyle(document.querySelector('.core-mermaid-diagram svg .node rect, .core-mermaid-diagram svg .node polygon')).fill`)) !== paperFill,
    DRAW_MS,
    'the diagram did not follow night mode',
  );
  await shot('flowchart-night');
  await setNight(false);

  // The language button opens the code, the caret in it keeps it shown.
  await app.driver.findElement(By.css('pre[data-lang="mermaid"] .core-code-lang')).click();
  await waitFor(async () => (await blockState('mermaid')).codeShown, 5_000, 'the code did not show');
  state = await blockState('mermaid');
  assert.equal(state.svg, true);
  await shot('flowchart-editing');
  // Typing in the code draws the changed diagram after a pause.
  // Keys go to the focused editor where the caret is (an element's send keys would move it).
  await app.driver.actions().sendKeys(Key.ENTER, '  Ship --> Party[Party]').perform();
  await waitFor(async () => (await markdown()).includes('Party[Party]'), 5_000, 'the typed line did not arrive');
  await waitFor(
    async () => app.driver.executeScript(`return [...document.querySelectorAll('.core-mermaid-diagram svg text, .core-mermaid-diagram svg span')].some((n) => n.textContent === 'Party')`),
    DRAW_MS,
    'the diagram did not follow the code',
  ).catch(async (error) => {
    const area = await app.driver.executeScript(`return document.querySelector('.core-code-render')?.textContent.slice(0, 300)`);
    throw new Error(`${error.message}: ${JSON.stringify(await markdown())} / ${JSON.stringify(area)}`);
  });
});

test('a syntax error keeps the code and says why', async () => {
  await openNote('Broken', 'x\n\n```mermaid\nflowchart TD\n  A --> \n```');
  await waitFor(async () => (await blockState('mermaid'))?.error !== null, DRAW_MS, 'no error shown');
  const state = await blockState('mermaid');
  assert.ok(state.error.startsWith("Mermaid couldn't render this diagram: "), state.error);
  assert.ok(state.error.length > "Mermaid couldn't render this diagram: ".length);
  assert.equal(state.codeShown, true);
  assert.equal(state.rendered, false);
  await shot('syntax-error');
});

test('a hostile diagram leaves nothing active in the page', async () => {
  const hostile = [
    '%%{init: {"securityLevel": "loose"}}%%',
    'flowchart TD',
    '  A["<img src=x onerror=window.__pwned=1>"] --> B[Target]',
    '  click B callback "Run"',
    '  click A "javascript:window.__pwned=2"',
  ].join('\n');
  await openNote('Hostile', `x\n\n\`\`\`mermaid\n${hostile}\n\`\`\``);
  await waitFor(async () => {
    const state = await blockState('mermaid');
    return state?.ready === true || state?.error !== null;
  }, DRAW_MS, 'the hostile diagram neither drew nor failed');
  await sleep(500);
  const found = await app.driver.executeScript(
    `const area = document.querySelector('.core-code-render');
     const all = [...document.querySelectorAll('*')];
     return {
       scripts: [...area.querySelectorAll('script')].length,
       handlers: all.filter((el) => [...el.attributes].some((a) => a.name.toLowerCase().startsWith('on'))).map((el) => el.tagName),
       addresses: all.filter((el) => [...el.attributes].some((a) => /^\\s*javascript:/i.test(a.value))).map((el) => el.tagName),
       pwned: window.__pwned ?? null,
     };`,
  );
  assert.deepEqual(found, { scripts: 0, handlers: [], addresses: [], pwned: null });
  await shot('hostile');
});

test('Copy image, a PNG at twice the view box, and the viewer', async () => {
  await openNote('Pictures', `\`\`\`mermaid\n${FLOWCHART}\n\`\`\``);
  await drawn();
  const copy = await app.driver.findElement(By.xpath(`//div[contains(@class,'core-mermaid-actions')]/button[text()='Copy image']`));
  // A click that lands while the page is busy can be lost: click again until the copy is done.
  let copied = false;
  for (let attempt = 0; attempt < 3 && !copied; attempt += 1) {
    await copy.click();
    copied = await waitFor(async () => (await copy.getText()) === 'Copied', 5_000, '').then(
      () => true,
      () => false,
    );
  }
  assert.ok(copied, 'Copy image did not read "Copied"');
  const targets = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { encoding: 'utf8' });
  assert.match(targets, /^image\/png$/m);

  const target = path.join(app.home.root, 'flow.png');
  const queued = await app.run(`window.__CORVANE_TEST__.dialogs.queue(arguments[0]).then(() => done(true), (e) => done(String(e)));`, target);
  assert.equal(queued, true);
  const viewBox = await app.driver.executeScript(`return document.querySelector('.core-mermaid-diagram svg').getAttribute('viewBox').split(/[\\s,]+/).map(Number)`);
  await app.driver.findElement(By.xpath(`//div[contains(@class,'core-mermaid-actions')]/button[text()='PNG']`)).click();
  await waitFor(async () => {
    try {
      return readFileSync(target).length > 24;
    } catch {
      return false;
    }
  }, 10_000, 'no PNG was saved');
  const png = readFileSync(target);
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [Math.ceil(viewBox[2] * 2), Math.ceil(viewBox[3] * 2)]);

  await app.driver.findElement(By.xpath(`//div[contains(@class,'core-mermaid-actions')]/button[text()='Expand']`)).click();
  const viewer = By.css('.core-mermaid-viewer[role="dialog"]');
  await waitFor(async () => (await app.driver.findElements(viewer)).length > 0, 5_000, 'the viewer did not open');
  const fit = await app.driver.executeScript(
    `const box = document.querySelector('.core-mermaid-viewer-stage').getBoundingClientRect();
     return { scale: Number(document.querySelector('.core-mermaid-viewer').getAttribute('data-scale')), left: box.left, right: innerWidth - box.right, top: box.top, bottom: innerHeight - box.bottom, w: innerWidth, h: innerHeight };`,
  );
  const expected = Math.min((0.92 * fit.w) / viewBox[2], (0.88 * fit.h) / viewBox[3]);
  assert.ok(Math.abs(fit.scale - expected) < 0.001, `scale ${fit.scale} not ${expected}`);
  assert.ok(Math.abs(fit.left - fit.right) < 2 && Math.abs(fit.top - fit.bottom) < 2, `not centred: ${JSON.stringify(fit)}`);
  await shot('viewer-fitted');
  await app.driver.executeScript(`document.querySelector('.core-mermaid-viewer').dispatchEvent(new WheelEvent('wheel', { deltaY: -400, clientX: 200, clientY: 200, bubbles: true, cancelable: true }))`);
  const zoomed = await app.driver.executeScript(`return Number(document.querySelector('.core-mermaid-viewer').getAttribute('data-scale'))`);
  assert.ok(Math.abs(zoomed - fit.scale * Math.exp(0.6)) < 0.001, `wheel zoom ${zoomed}`);
  await app.driver.findElement(By.xpath(`//div[contains(@class,'core-mermaid-viewer-bar')]/button[text()='Close']`)).click();
  await waitFor(async () => (await app.driver.findElements(viewer)).length === 0, 5_000, 'the viewer stayed open');
});

test('a compare block shows both panes', async () => {
  await openNote('Compare', 'x\n\n```compare\nlet a = 1\nkeep\n=====\nlet a = 2\nkeep\nadded\n```');
  await drawn('compare');
  const panes = await app.driver.executeScript(
    `return [...document.querySelectorAll('.core-code-comparison-pane')].map((pane) => [pane.querySelector('h4').textContent, [...pane.querySelectorAll('li')].map((li) => li.className + ':' + li.textContent)])`,
  );
  assert.deepEqual(panes, [
    ['Previous version', ['is-changed:let a = 1', 'is-same:keep', 'is-added is-empty:']],
    ['New version', ['is-changed:let a = 2', 'is-same:keep', 'is-added:added']],
  ]);
  await shot('compare');
});

test('Diagram appearance: a node fill typed in the Hex field reaches the preview and the diagrams', async () => {
  await openPluginsTab(app, 'All');
  await waitFor(
    async () =>
      app.driver.executeScript(
        `document.querySelector('.core-plugin-row[data-plugin-id="corvane.editor-extensions"] .core-plugin-row-open')?.click();
         return document.querySelector('.core-diagram-preview .core-mermaid-diagram svg') !== null;`,
      ),
    DRAW_MS,
    'the settings panel did not draw its preview',
  );
  const hint = await app.driver.executeScript(`return document.querySelector('.core-diagram-settings > .core-hint').textContent`);
  assert.equal(hint, "These defaults apply on this device. A diagram's own config front matter still wins.");
  await app.driver.findElement(By.css('.core-diagram-colour-button[aria-label="Node fill"]')).click();
  const hex = await app.driver.findElement(By.css('.core-diagram-hex input'));
  await hex.sendKeys('#FFD0A0');
  const fill = () => app.driver.executeScript(`return getComputedStyle(document.querySelector('.core-diagram-preview svg .node rect, .core-diagram-preview svg .node polygon')).fill`);
  await waitFor(async () => (await fill()) === 'rgb(255, 208, 160)', DRAW_MS, 'the preview did not take the fill');
  await hex.sendKeys(Key.ENTER);
  await shot('appearance');
  const stored = await app.driver.executeScript(`return localStorage.getItem(Object.keys(localStorage).find((k) => k.includes('corvane.editor-extensions') && k.includes('mermaid.color.nodeFill')))`);
  assert.ok(String(stored).includes('#ffd0a0'), `stored ${stored}`);
});
