// The help viewer and the sidebar search on the real window: F1 opens the manual, a help link
// opens its page at the heading, which flashes; a clip plays in paper and in night; Ctrl+K
// focuses the search, a word lists the note that holds it with a snippet, a click opens it and
// Escape clears; settings and help sections are found and open where they should; the kind, tag
// and date filters narrow the hits; every section of the manual, opened from the hit for its
// heading, stands in view once its page has settled, in paper and in night; the filter row fits
// the sidebar at 100 % and 125 % interface size. Screenshots of both screens in paper, night and
// Polish land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { FRAME_WAIT, untilShown } from './lib/page_wait.mjs';

const THEME_KEY = 'corvane-core-theme';
const LANGUAGE_KEY = 'corvane-language';
let home;
let app;

function lineDocument(text) {
  return JSON.stringify({ type: 'doc', content: text.split('\n').map((line) => ({ type: 'paragraph', content: [{ type: 'text', text: line }] })) });
}

async function create(type, title, content, props = '{}') {
  const answer = await app.invoke('create_object', { type, title, props, content: lineDocument(content) });
  assert.equal(answer.ok, true, `create_object: ${answer.error}`);
  return answer.value;
}

// Reads `expression` in the page until `check` accepts it.
const until = (expression, check, message, ms) => untilShown(app, expression, check, message, ms);

const text = (selector) => `document.querySelector(${JSON.stringify(selector)})?.textContent.trim() ?? null`;
const texts = (selector) => `[...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent.trim())`;

async function press(...keys) {
  const actions = app.driver.actions({ async: true });
  const modifiers = keys.slice(0, -1);
  for (const key of modifiers) {
    actions.keyDown(key);
  }
  actions.sendKeys(keys[keys.length - 1]);
  for (const key of modifiers.reverse()) {
    actions.keyUp(key);
  }
  await actions.perform();
}

async function click(selector, label) {
  const clicked = await app.driver.executeScript(
    `const found = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim().startsWith(arguments[1]));
     if (!found) return false;
     found.scrollIntoView({ block: 'center' });
     found.click();
     return true;`,
    selector,
    label ?? null,
  );
  assert.equal(clicked, true, `nothing to click at ${selector} ${label ?? ''}`);
}

async function painted(label) {
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  return app.screenshot(label);
}

// Sets page storage and loads the page again.
// F1 until help shows: right after a reload the shell may not listen for keys yet.
async function openHelpWithF1() {
  await waitFor(
    async () => {
      if ((await app.driver.executeScript(`return ${text('.core-help-title')}`)) !== null) {
        return true;
      }
      await press(Key.F1);
      return false;
    },
    15_000,
    'F1 did not open help',
  );
}

async function reloadWith(key, value) {
  await app.driver.executeScript('localStorage.setItem(arguments[0], arguments[1]); location.reload();', key, value);
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
  await until(`document.querySelector('.core-sidebar') !== null`, Boolean, 'the page did not come back', 30_000);
}

async function typeSearch(words) {
  await press(Key.CONTROL, 'k');
  await until('document.activeElement?.classList.contains("core-search-input")', Boolean, 'Ctrl+K did not focus the search field');
  const field = await app.driver.switchTo().activeElement();
  await field.sendKeys(words);
}

// Ctrl+K until the search field has focus: right after a reload the shell may not listen yet.
async function openSearchByKey() {
  await waitFor(
    async () => {
      if (await app.driver.executeScript('return document.activeElement?.classList.contains("core-search-input") === true')) {
        return true;
      }
      await press(Key.CONTROL, 'k');
      return app.driver.executeScript(
        'return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(document.activeElement?.classList.contains("core-search-input") === true))))',
      );
    },
    15_000,
    'Ctrl+K did not focus the search field',
  );
}

// A clip's playing position grows.
async function clipPlays(src) {
  await until(`document.querySelector('video.core-help-video')?.getAttribute('data-shown') ?? null`, (shown) => shown === src, `the clip is not ${src}`);
  const first = await until(`document.querySelector('video.core-help-video').currentTime`, (time) => time > 0, 'the clip did not start');
  await until(`document.querySelector('video.core-help-video').currentTime`, (time) => time > first || time < first, 'the clip did not go on playing');
}

before(async () => {
  home = makeHome('help-search');
  app = await startApp('help-search', { home });
  await create('note', 'Gardening diary', 'Plant the tomato seedlings when the frost has passed and water them daily.', '{"tags":["garden"]}');
  await create('note', 'Kitchen list', 'Flour, eggs and a tin of tomato soup.');
  await create('task', 'Buy tomato stakes', 'From the hardware shop.');
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
  await until(texts('.core-object-row-title'), (titles) => titles.includes('Kitchen list'), 'the notes did not list');
});

after(async () => {
  await app?.stop();
  home?.remove();
});

test('F1 opens the manual; a help link opens its page at the heading, which flashes', async () => {
  await press(Key.F1);
  assert.equal(await until(text('.core-help-title'), (title) => title !== null, 'F1 did not open help'), 'Getting started');
  assert.equal(await app.driver.executeScript(`return ${text('.core-help-toc [aria-current="page"]')}`), 'Getting started');
  await click('.core-help-body a.core-help-link[data-help="settings"]', 'Recovery');
  assert.equal(await until(text('.core-help-title'), (title) => title === 'Settings', 'the link did not open Settings'), 'Settings');
  await until(`document.querySelector('#recovery')?.classList.contains('core-help-flash')`, Boolean, 'the heading did not flash');
  await until(
    `(() => { const r = document.querySelector('#recovery').getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight; })()`,
    Boolean,
    'the heading was not scrolled into view',
  );
  await until(`document.querySelector('#recovery').classList.contains('core-help-flash')`, (on) => on === false, 'the flash did not end', 4_000);
  await painted('help-paper');
});

test('a help clip plays in paper and in night', async () => {
  await click('.core-help-toc button', 'Move, export and delete');
  await clipPlays('help/move-to.webm');
  await app.driver.executeScript('document.documentElement.classList.add("core-night")');
  await clipPlays('help/move-to.dark.webm');
  await app.driver.executeScript('document.documentElement.classList.remove("core-night")');
  await clipPlays('help/move-to.webm');
});

test('Ctrl+K finds a note by a word with its snippet, opens it on a click and Escape clears', async () => {
  await typeSearch('seedlings');
  const hits = await until(texts('.core-search-hits .core-object-row-title'), (titles) => titles.length === 1, 'no single hit for a word');
  assert.deepEqual(hits, ['Gardening diary']);
  assert.match(await app.driver.executeScript(`return ${text('.core-search-hits .core-search-hit-snippet')}`), /tomato seedlings when the frost/);
  await click('.core-search-hits .core-search-hit');
  await until(`document.querySelector('.core-notes-section .core-title-input')?.value`, (title) => title === 'Gardening diary', 'the hit did not open');
  await painted('search-paper');
  const field = await app.driver.findElement({ css: '.core-search-input' });
  await field.sendKeys(Key.ESCAPE);
  await until(`document.querySelector('.core-search') === null && document.querySelector('.core-sidebar-tree-scroll') !== null`, Boolean, 'Escape did not close the search');
});

test('"dark" finds Appearance first and a help section opens at its heading', async () => {
  await typeSearch('dark');
  const settings = await until(
    `[...document.querySelectorAll('.core-search-scroll section')].filter((s) => s.querySelector('h2')?.textContent === 'Settings').flatMap((s) => [...s.querySelectorAll('.core-object-row-title')].map((e) => e.textContent))`,
    (titles) => titles.length > 0,
    'no settings hits',
  );
  assert.equal(settings[0], 'Appearance');
  const field = await app.driver.findElement({ css: '.core-search-input' });
  await field.sendKeys(Key.ESCAPE);
  await typeSearch('backlinks under');
  await until(texts('.core-search-setting .core-object-row-title'), (titles) => titles.includes('Backlinks'), 'no help hit for Backlinks');
  await click('.core-search-setting', 'Backlinks');
  await until(text('.core-help-title'), (title) => title === 'Search and backlinks', 'the help hit did not open its page');
  await until(`document.querySelector('#backlinks')?.classList.contains('core-help-flash')`, Boolean, 'the help heading did not flash');
  assert.equal(await app.driver.executeScript('return document.querySelector(".core-search")'), null, 'the search stayed open');
});

test('kind, tag and date filters narrow the hits', async () => {
  await typeSearch('tomato');
  const hitTitles = texts('.core-search-hits .core-object-row-title');
  assert.equal((await until(hitTitles, (titles) => titles.length === 3, 'not all three tomato objects listed')).length, 3);
  await click('.core-search-filters-toggle');
  const choose = async (label, option) => {
    await click(`.core-search-filters [aria-label="${label}"]`);
    await click('[role="option"]', option);
  };
  await choose('Filter by kind', 'Task');
  assert.deepEqual(await until(hitTitles, (titles) => titles.length === 1, 'the kind filter did not narrow'), ['Buy tomato stakes']);
  await choose('Filter by kind', 'Any kind');
  await choose('Filter by tag', 'garden');
  assert.deepEqual(await until(hitTitles, (titles) => titles.length === 1, 'the tag filter did not narrow'), ['Gardening diary']);
  await choose('Filter by tag', 'Any tag');
  await until(hitTitles, (titles) => titles.length === 3, 'clearing the tag did not widen');
  const yesterday = new Date(Date.now() - 86_400_000);
  const day = `${yesterday.getFullYear()}-${String(yesterday.getMonth() + 1).padStart(2, '0')}-${String(yesterday.getDate()).padStart(2, '0')}`;
  const to = await app.driver.findElement({ css: '.core-search-filters input[aria-label="To"]' });
  await to.sendKeys(day, Key.ENTER);
  await until(text('.core-search-scroll .core-empty'), (shown) => shown === 'Nothing matches this search.', 'the date filter did not narrow');
  await click('.core-search-chip-clear');
  await until(hitTitles, (titles) => titles.length === 3, 'Clear filters did not widen');
  await app.driver.findElement({ css: '.core-search-input' }).then((field) => field.sendKeys(Key.ESCAPE));
});

// Every section of the manual as the viewer draws it: each page of the contents opens in turn,
// its title stands for its first section and each heading of its body for one more.
async function manualSections() {
  return app.run(`
    const settle = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    (async () => {
      const pages = () => [...document.querySelectorAll('.core-help-chapter:not(.core-help-project-links) button')];
      const sections = [];
      for (let i = 0; i < pages().length; i += 1) {
        const button = pages()[i];
        const title = button.textContent.trim();
        button.click();
        while (document.querySelector('.core-help-title')?.textContent.trim() !== title) await settle();
        const media = document.querySelector('.core-help-body :is(img, video)') !== null;
        sections.push({ page: title, heading: title, slug: '', media });
        for (const h of document.querySelectorAll('.core-help-body :is(h1, h2, h3)')) {
          sections.push({ page: title, heading: h.textContent.trim(), slug: h.id, media });
        }
      }
      done(sections);
    })();`);
}

// With the search open: types the section's heading, clicks its Help hit, waits until the page has
// settled (stills loaded, clips on screen loaded, the main area no longer scrolling) and tells
// where the heading stands. Resolves {ok: true} or {ok: false, why}.
async function openSectionFromSearch(section) {
  return app.run(
    `const [section] = arguments;
    ${FRAME_WAIT}
    (async () => {
      const field = await until(() => document.activeElement?.classList.contains('core-search-input') && document.activeElement, 5000);
      if (!field) return done({ ok: false, why: 'the search field did not take focus' });
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, section.heading);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      const where = section.slug === '' ? 'Help' : section.page;
      const hit = await until(() => {
        const help = [...document.querySelectorAll('.core-search-scroll section')].find((s) => s.querySelector('h2')?.textContent === 'Help');
        return [...(help?.querySelectorAll('button') ?? [])].find(
          (b) => b.querySelector('.core-object-row-title')?.textContent === section.heading && b.querySelector('.core-search-hit-where')?.textContent === where,
        );
      }, 3000);
      if (!hit) return done({ ok: false, why: 'not listed for its heading' });
      hit.click();
      const main = document.querySelector('.core-main');
      const target = () => (section.slug === '' ? document.querySelector('.core-help-title') : document.getElementById(section.slug));
      const opened = await until(() => document.querySelector('.core-help-title')?.textContent.trim() === section.page && target(), 5000);
      if (!opened) return done({ ok: false, why: 'the page did not open' });
      const loaded = () =>
        [...document.querySelectorAll('.core-help-body img')].every((img) => img.complete) &&
        [...document.querySelectorAll('.core-help-body video')].every((video) => !video.hasAttribute('data-shown') || video.readyState >= 1);
      // Settled: stills loaded, and clips too where they hold a file (a clip off screen holds
      // none), and neither the scroll position nor the page's height has changed for a while
      // since then.
      let last = '';
      let frames = 0;
      let since = 0;
      const settled = await until(() => {
        const now = loaded() + ' ' + main.scrollTop + ' ' + main.scrollHeight;
        if (now !== last) {
          [last, frames, since] = [now, 0, performance.now()];
        }
        frames += 1;
        return loaded() && frames >= 8 && performance.now() - since >= 400;
      }, 10000);
      if (!settled) return done({ ok: false, why: 'the page did not settle (scrollTop ' + main.scrollTop + ')' });
      const view = main.getBoundingClientRect();
      const top = target().getBoundingClientRect().top;
      if (top < view.top - 1 || top >= view.bottom) {
        return done({ ok: false, why: 'heading top at ' + Math.round(top) + ' outside ' + Math.round(view.top) + '–' + Math.round(view.bottom) + ' (scrollTop ' + main.scrollTop + ')' });
      }
      done({ ok: true });
    })();`,
    section,
  );
}

// In night only the stills and clips differ from paper: by default the night round opens the
// sections of the pages that show them; CORVANE_HELP_NIGHT_ALL=1 opens every section there too.
const NIGHT_ALL = process.env.CORVANE_HELP_NIGHT_ALL === '1';

test('every help section opens from its search hit with its heading in view, in paper and in night', async () => {
  await openHelpWithF1();
  const sections = await manualSections();
  // settings#editor, settings#plugins, plugin-import-export#export and kinds-of-items#notes were once
  // pushed out of the capped hits for their own heading word.
  for (const [page, heading] of [['Settings', 'Editor'], ['Settings', 'Plugins'], ['Import and export', 'Export'], ['Kinds of items', 'Notes']]) {
    assert.ok(sections.some((s) => s.page === page && s.heading === heading), `the manual has no section ${heading} on ${page}`);
  }
  const failures = [];
  const rounds = [
    ['paper', sections],
    ['night', sections.filter((s) => NIGHT_ALL || s.media)],
  ];
  for (const [theme, opened] of rounds) {
    if (theme !== 'paper') {
      await reloadWith(THEME_KEY, theme);
    }
    for (const section of opened) {
      await openSearchByKey();
      const result = await openSectionFromSearch(section);
      if (!result.ok) {
        failures.push(`${theme}: ${section.page} › ${section.heading}: ${result.why}`);
      }
      if (section.slug === 'pictures') {
        await painted(`help-heading-${theme}`);
      }
    }
  }
  await reloadWith(THEME_KEY, 'paper');
  assert.deepEqual(failures, [], `${failures.length} of ${rounds.reduce((n, [, opened]) => n + opened.length, 0)} openings failed`);
});

test('the search with filters open fits the sidebar at 100 % and 125 % interface size', async () => {
  const zoom = (value) => app.invoke('plugin:webview|set_webview_zoom', { label: 'main', value });
  // Every part of the filter row ends inside the sidebar, nothing in the sidebar or the page
  // scrolls sideways, and focus on "To" leaves the search field where it was.
  const layout = `(() => {
    const sidebar = document.querySelector('.core-sidebar');
    const edge = sidebar.getBoundingClientRect().right;
    const sticking = [...document.querySelectorAll('.core-search-filters, .core-search-filters *')]
      .filter((e) => e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().right > edge + 0.5)
      .map((e) => e.getAttribute('aria-label') ?? e.className);
    const wide = [sidebar, ...sidebar.querySelectorAll('.core-search, .core-search-filters, .core-search-chip-dates, .core-search-scroll')]
      .filter((e) => e.scrollWidth > e.clientWidth + 1)
      .map((e) => e.className);
    const page = document.documentElement.scrollWidth > document.documentElement.clientWidth ? ['page'] : [];
    return [...sticking, ...wide, ...page];
  })()`;
  const fieldLeft = `document.querySelector('.core-search-input').getBoundingClientRect().left`;
  try {
    for (const [value, width] of [[1, 1440], [1.25, 1152]]) {
      assert.equal((await zoom(value)).ok, true);
      await until('innerWidth', (w) => w === width, `the page is not ${width} wide at ${value}`);
      await typeSearch('tomato');
      await click('.core-search-filters-toggle');
      await until(`document.querySelector('.core-search-filters input[aria-label="To"]') !== null`, Boolean, 'the filter row did not open');
      assert.deepEqual(await app.driver.executeScript(`return ${layout}`), [], `overflow at ${value}`);
      const before = await app.driver.executeScript(`return ${fieldLeft}`);
      // Focus as the keyboard gives it, which scrolls the field into view.
      await app.driver.executeScript(`document.querySelector('.core-search-filters input[aria-label="To"]').focus()`);
      await until('document.activeElement?.getAttribute("aria-label")', (label) => label === 'To', '"To" did not take focus');
      assert.equal(await app.driver.executeScript(`return ${fieldLeft}`), before, `focus on "To" moved the search field at ${value}`);
      assert.equal(await app.driver.executeScript(`return document.querySelector('.core-sidebar').scrollLeft`), 0);
      await press(Key.ESCAPE);
      await painted(`search-filters-${value * 100}`);
      await app.driver.findElement({ css: '.core-search-input' }).then((field) => field.sendKeys(Key.ESCAPE));
    }
  } finally {
    await zoom(1);
  }
});

test('help and search in night and in Polish', async () => {
  await reloadWith(THEME_KEY, 'night');
  await openHelpWithF1();
  await until(text('.core-help-title'), (title) => title === 'Getting started', 'help did not open in night');
  await painted('help-night');
  await typeSearch('tomato');
  await until(texts('.core-search-hits .core-object-row-title'), (titles) => titles.length === 3, 'no hits in night');
  await painted('search-night');
  await click('.core-search-filters-toggle');
  await until(`document.querySelector('.core-search-filters') !== null`, Boolean, 'the filter row did not open in night');
  await painted('search-filters-night');
  await reloadWith(THEME_KEY, 'paper');
  await reloadWith(LANGUAGE_KEY, 'pl');
  await openHelpWithF1();
  assert.equal(await until(text('.core-help-title'), (title) => title !== null, 'help did not open in Polish'), 'Pierwsze kroki');
  assert.equal(await app.driver.executeScript(`return ${text('.core-topbar-heading')}`), 'Pomoc');
  await painted('help-polish');
  await typeSearch('wyglad');
  await until(texts('.core-search-setting .core-object-row-title'), (titles) => titles[0] === 'Wygląd', 'no Polish settings hit');
  await painted('search-polish');
  await app.driver.executeScript('localStorage.removeItem(arguments[0])', LANGUAGE_KEY);
});
