// The slash, link and create menus on the real window: a heading and a wiki link picked from the
// menus (and the link pick undone), the menu opening above a caret on the last visible line, a
// picture chosen through the picker's file input, the "+" menu's target, a project's Modules
// dialog narrowing its tab bar, and a board that keeps its content when its title changes.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';

function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

async function call(app, command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

async function reloadPage(app) {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
}

// Screenshots wait for two frames, so what was just drawn is on them.
async function shot(app, label) {
  await app.run(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await app.screenshot(label);
}

const markdown = (app) => app.driver.executeScript(`return window[arguments[0]].editor.markdown();`, testGlobal);

async function openByRow(app, title) {
  const row = By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`);
  await waitFor(async () => (await app.driver.findElements(row)).length > 0, 15_000, `no sidebar row "${title}"`);
  await app.driver.findElement(row).click();
  await waitFor(
    async () => (await app.driver.executeScript(`return document.querySelector('.core-title-input')?.value ?? null`)) === title,
    10_000,
    `"${title}" did not open`,
  );
}

async function editorAtEnd(app) {
  const content = await app.driver.findElement(By.css('.core-note-editor [contenteditable="true"]'));
  await content.click();
  await content.sendKeys(Key.chord(Key.CONTROL, Key.END));
  return content;
}

const menuRows = (app) =>
  app.driver.executeScript(`return [...document.querySelectorAll('.core-slash-menu-row:not([hidden]) .core-slash-menu-name')].map((row) => row.textContent)`);

async function waitMarkdown(app, wanted, message) {
  await waitFor(async () => (await markdown(app)) === wanted, 5_000, message).catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await markdown(app))}`);
  });
}

test('headings and wiki links come from the menus, and a pick is one undo step', async () => {
  const app = await startApp('menus-picks');
  try {
    await call(app, 'create_object', { type: 'note', title: 'Project plan', content: lineDocument('plan'), props: '{}' });
    await call(app, 'create_object', { type: 'note', title: 'Other project', content: lineDocument(''), props: '{}' });
    await call(app, 'create_object', { type: 'note', title: 'Writing', content: lineDocument(''), props: '{}' });
    await reloadPage(app);
    await openByRow(app, 'Writing');
    const content = await editorAtEnd(app);
    await content.sendKeys('/', 'head');
    await waitFor(async () => (await menuRows(app)).length === 3, 5_000, 'the slash menu did not show the three headings');
    assert.deepEqual(await menuRows(app), ['Heading 1', 'Heading 2', 'Heading 3']);
    await shot(app, 'slash-menu');
    await content.sendKeys(Key.ENTER);
    await waitMarkdown(app, '# ', 'Enter did not insert the heading');
    await content.sendKeys('Plan ', '[', '[', 'Pro');
    await waitFor(async () => (await menuRows(app))[0] === 'Project plan', 5_000, 'the link menu did not list "Project plan" first');
    assert.deepEqual(await menuRows(app), ['Project plan', 'Other project']);
    await shot(app, 'link-menu');
    await content.sendKeys(Key.ENTER);
    await waitMarkdown(app, '# Plan [[Project plan]]', 'the link pick did not consume the automatic "]]"');
    await content.sendKeys(Key.chord(Key.CONTROL, 'z'));
    await waitMarkdown(app, '# Plan [[Pro]]', 'Ctrl+Z did not undo the pick');
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test('on the last visible line the menu opens above the caret', async () => {
  const app = await startApp('menus-above');
  try {
    const lines = Array.from({ length: 120 }, (_, i) => `line ${i + 1}`).join('\n');
    await call(app, 'create_object', { type: 'note', title: 'Long', content: lineDocument(lines), props: '{}' });
    await reloadPage(app);
    await openByRow(app, 'Long');
    const content = await editorAtEnd(app);
    await content.sendKeys(' /');
    await waitFor(async () => (await menuRows(app)).length > 0, 5_000, 'no menu');
    const place = await app.driver.executeScript(`
      const menu = document.querySelector('.core-slash-menu').getBoundingClientRect();
      const range = getSelection().getRangeAt(0).getBoundingClientRect();
      return { menuBottom: menu.bottom, caretTop: range.top, caretBottom: range.bottom, window: innerHeight };`);
    assert.ok(place.caretBottom > place.window - 300, `the caret is not low in the window: ${JSON.stringify(place)}`);
    assert.ok(place.menuBottom <= place.caretTop, `the menu is not above the caret: ${JSON.stringify(place)}`);
    await shot(app, 'menu-above');
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test('an SVG chosen in the image picker is stored and shown', async () => {
  const app = await startApp('menus-image');
  try {
    await call(app, 'create_object', { type: 'note', title: 'Pictures', content: lineDocument('Look:'), props: '{}' });
    await reloadPage(app);
    await openByRow(app, 'Pictures');
    const content = await editorAtEnd(app);
    await content.sendKeys(Key.ENTER, '/image');
    await waitFor(async () => (await menuRows(app))[0] === 'Image', 5_000, 'no Image row');
    await content.sendKeys(Key.ENTER);
    await app.driver.executeScript(`
      const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect width="40" height="30" fill="teal"/></svg>';
      const input = document.querySelector('.core-image-input');
      const transfer = new DataTransfer();
      transfer.items.add(new File([svg], 'box [1].svg', { type: 'image/svg+xml' }));
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));`);
    await waitFor(async () => /^Look:\n!\[box 1\.svg\]\([^)]+\.svg\)$/.test(await markdown(app)), 5_000, 'the picture line was not inserted').catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await markdown(app))}`);
    });
    await waitFor(
      async () => app.driver.executeScript(`const img = document.querySelector('.core-md-image'); return img !== null && img.complete && img.naturalWidth > 0;`),
      5_000,
      'the picture does not show',
    );
    await shot(app, 'picture');
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test('"+" creates inside the project of the open task, or at the top level', async () => {
  const app = await startApp('menus-create');
  try {
    const project = await call(app, 'create_object', { type: 'project', title: 'Apollo', content: lineDocument(''), props: '{}' });
    await call(app, 'create_object', { type: 'task', title: 'Launch', content: lineDocument(''), props: '{}', parentId: project.id });
    await reloadPage(app);
    // The page opens the newest object after the reload, which shows the project expanded.
    await openByRow(app, 'Launch');
    const newNote = async (topLevel) => {
      await app.driver.findElement(By.css('.core-new-button')).click();
      await waitFor(async () => (await app.driver.findElements(By.css('.core-create-menu-target'))).length > 0, 5_000, 'no target line');
      const target = await app.driver.findElement(By.css('.core-create-menu-target')).getText();
      if (topLevel) {
        await app.driver.findElement(By.css('.core-create-menu-target button')).click();
      }
      await shot(app, topLevel ? 'create-top-level' : 'create-inside');
      await app.driver.findElement(By.xpath("//button[contains(@class,'core-create-menu-row')][.//span[text()='New note']]")).click();
      await waitFor(async () => app.driver.executeScript(`return document.activeElement?.classList.contains('core-title-input')`), 5_000, 'no new note');
      await app.driver.findElement(By.css('.core-title-input')).sendKeys(topLevel ? 'Root note' : 'Inner note');
      return target;
    };
    assert.match(await newNote(false), /^Inside Apollo/);
    await openByRow(app, 'Launch');
    await newNote(true);
    await waitFor(
      async () => {
        const all = await call(app, 'list_objects', { limit: 5000, offset: 0 });
        const parentOf = (title) => all.find((o) => o.title === title)?.parent_id;
        return parentOf('Inner note') === project.id && parentOf('Root note') === null;
      },
      5_000,
      'the notes did not land inside the project and at the top level',
    );
  } finally {
    await app.stop();
    app.home.remove();
  }
});

// A trusted test plugin adding two tabs to projects, installed as the plugin screens would.
async function withProjectTabs(name) {
  const id = 'e2e.tabs';
  const manifest = { id, name: 'Tab Tester', version: '1.0.0', apiVersion: '1.29', entry: 'main.js', permissions: ['workspace.ui'] };
  const home = makeHome(name);
  const folder = path.join(home.appData, 'plugins', id);
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'plugin.json'), JSON.stringify(manifest));
  writeFileSync(
    path.join(folder, 'main.js'),
    `export default { manifest: ${JSON.stringify(manifest)}, onload(context) {
      for (const [tab, order] of [['overview', 10], ['ledger', 20]]) {
        context.views.registerObjectTab({ id: tab, label: tab[0].toUpperCase() + tab.slice(1), objectTypes: ['project'], order, mount: (element) => { element.textContent = tab; } });
      }
    } };`,
  );
  let app = await startApp(name, { home });
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Install and run').then(() => done());`);
  await call(app, 'upsert_plugin_registry', { pluginId: id, version: '1.0.0', source: 'local-file', installPath: folder, manifest: JSON.stringify(manifest), verified: false });
  await call(app, 'grant_plugin_trust', { pluginId: id, version: '1.0.0' });
  await call(app, 'set_plugin_registry_state', { pluginId: id, version: '1.0.0', pluginState: 'active', lastError: null });
  await app.stop();
  app = await startApp(name, { home });
  return app;
}

test("a project's Modules dialog unticks a tab and the tab bar follows", async () => {
  const app = await withProjectTabs('menus-modules');
  try {
    const project = await call(app, 'create_object', { type: 'project', title: 'Hermes', content: lineDocument(''), props: '{}' });
    await reloadPage(app);
    await openByRow(app, 'Hermes');
    const tabs = () => app.driver.executeScript(`return [...document.querySelectorAll('.core-object-tab')].map((tab) => tab.textContent)`);
    await waitFor(async () => (await tabs()).length > 1, 10_000, 'the project shows fewer than two tabs');
    const before = await tabs();
    await app.driver.findElement(By.css('.core-modules-button')).click();
    await waitFor(async () => (await app.driver.findElements(By.css('.cmp-row input'))).length === before.length, 5_000, 'the dialog does not list the tabs');
    const boxes = await app.driver.findElements(By.css('.cmp-row input'));
    await boxes[0].click();
    const dropped = await app.driver.executeScript(`return document.querySelector('.cmp-row span span').textContent`);
    await shot(app, 'modules-dialog');
    await app.driver.findElement(By.css('.cmp-confirm')).click();
    await waitFor(async () => !(await tabs()).includes(dropped) && (await tabs()).length === before.length - 1, 5_000, 'the tab bar kept the unticked tab');
    const stored = JSON.parse((await call(app, 'get_object', { id: project.id })).props);
    assert.equal(stored._modules.length, before.length - 1);
  } finally {
    await app.stop();
    app.home.remove();
  }
});

test('a whiteboard keeps its board after a rename', async () => {
  const app = await startApp('menus-board');
  try {
    const board = JSON.stringify({ type: 'whiteboard', elements: [{ id: 'e1', kind: 'rect', x: 10, y: 20 }] });
    const made = await call(app, 'create_object', { type: 'whiteboard', title: 'Sketch', content: board, props: '{}' });
    await reloadPage(app);
    await openByRow(app, 'Sketch');
    const title = await app.driver.findElement(By.css('.core-title-input'));
    await title.sendKeys(' two');
    await waitFor(async () => (await call(app, 'get_object', { id: made.id })).title === 'Sketch two', 5_000, 'the rename was not saved');
    assert.equal((await call(app, 'get_object', { id: made.id })).content, board);
  } finally {
    await app.stop();
    app.home.remove();
  }
});
