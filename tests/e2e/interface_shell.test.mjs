// The interface shell on the real window: the frame in both themes with the first object open,
// and a markdown file handed over by a second launch opening in the running page.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { folderHolds, makeHome, secondLaunch, startApp, waitFor } from './lib/harness.mjs';

const THEME_KEY = 'corvane-core-theme';
let home;
let app;

before(() => {
  home = makeHome('interface-shell');
});

after(async () => {
  await app?.stop();
  home?.remove();
});


// The parts of the frame that the shell promises, read from the page.
async function frame() {
  return app.driver.executeScript(`
    const q = (s) => document.querySelector(s);
    return {
      shell: q('main.core-shell')?.getAttribute('data-core-only') ?? null,
      sidebar: q('aside#core-sidebar.core-sidebar')?.getAttribute('data-corvane-region') ?? null,
      brand: q('.core-sidebar .core-brand')?.textContent.trim() ?? null,
      nav: [...document.querySelectorAll('.core-sidebar nav.core-nav button')].map((b) => b.textContent.trim()),
      main: q('section.core-main')?.getAttribute('data-corvane-region') ?? null,
      mode: document.documentElement.getAttribute('data-corvane-mode'),
      modeClass: ['core-paper', 'core-night'].filter((c) => document.documentElement.classList.contains(c)),
      density: q('main.core-shell')?.getAttribute('data-corvane-density') ?? null,
      listed: [...document.querySelectorAll('.core-object-list .core-object-row-title')].map((e) => e.textContent),
      selected: q('.core-object-row.is-selected .core-object-row-title')?.textContent ?? null,
    };`);
}

// Read in one script so a re-render between finding and reading cannot leave a stale element.
async function openTitle() {
  return app.driver.executeScript(
    "const e = document.querySelector('.core-notes-section .core-title-input'); return e === null ? null : e.value;",
  );
}

async function painted(label) {
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  return app.screenshot(label);
}

test('the frame renders in paper and in night, with the newest object open', async () => {
  app = await startApp('interface-shell-paper', { home });
  const titles = ['Shell · oldest', 'Shell · middle', 'Shell · newest'];
  for (const title of titles) {
    const created = await app.invoke('create_object', { type: 'note', title });
    assert.equal(created.ok, true, created.error);
  }
  // A type kept out of the tree never opens first, even when it is the newest.
  const upserted = await app.invoke('upsert_type', { name: 'logentry', schema: JSON.stringify({ fields: {}, behaviour: { treeHidden: true } }) });
  assert.equal(upserted.ok, true, upserted.error);
  const hidden = await app.invoke('create_object', { type: 'logentry', title: 'Shell · hidden' });
  assert.equal(hidden.ok, true, hidden.error);
  await app.driver.navigate().refresh();
  await waitFor(async () => (await openTitle()) === 'Shell · newest', 15_000, 'the newest note did not open');
  const paper = await frame();
  assert.deepEqual(paper, {
    shell: 'true',
    sidebar: 'sidebar',
    brand: 'Corvane',
    nav: ['Notes'],
    main: 'main',
    mode: 'light',
    modeClass: ['core-paper'],
    density: 'comfortable',
    // Top-level notes without a manual order list oldest first.
    listed: titles,
    selected: 'Shell · newest',
  });
  await painted('paper');

  // A click on another row opens it.
  await app.driver.findElement(By.xpath("//button[contains(@class,'core-object-row')][.//span[text()='Shell · oldest']]")).click();
  await waitFor(async () => (await openTitle()) === 'Shell · oldest', 5_000, 'a click did not open the note');

  await app.driver.executeScript('localStorage.setItem(arguments[0], "night")', THEME_KEY);
  await waitFor(async () => folderHolds(home.appData, 'night'), 10_000, 'the theme never reached the app-data folder');
  await app.stop();

  app = await startApp('interface-shell-night', { home });
  await waitFor(async () => (await openTitle()) === 'Shell · newest', 15_000, 'the newest note did not open after the restart');
  const night = await frame();
  assert.equal(night.mode, 'dark');
  assert.deepEqual(night.modeClass, ['core-night']);
  assert.equal(night.selected, 'Shell · newest');
  await painted('night');
});

test('a markdown file handed over by a second launch opens in the running page', async () => {
  writeFileSync(path.join(home.root, 'gamma.md'), '# Gamma\n\nhanded over\n');
  const { status, stderr } = await secondLaunch(app, ['gamma.md'], { cwd: home.root });
  assert.equal(status, 0, stderr);
  await waitFor(async () => (await openTitle()) === 'Gamma', 10_000, 'the handed-over file did not open');
  const shown = await frame();
  // The newest top-level note: last in the tree.
  assert.equal(shown.listed.at(-1), 'Gamma');
  assert.equal(shown.selected, 'Gamma');
  const listed = await app.invoke('list_objects', { limit: 50, offset: 0 });
  assert.ok(listed.value.some((o) => o.title === 'Gamma' && o.type === 'note'), JSON.stringify(listed));
  // The page took the queue: nothing is left for anyone else.
  assert.deepEqual(await app.invoke('drain_markdown_opens'), { ok: true, value: [] });
  await painted('open-with');
});
