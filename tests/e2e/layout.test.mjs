// A layout check over every screen of the real window, one app start: the shell (empty and
// filled), a note with its properties panel, a task, a project with each tab and each views
// layout, a workspace, a manuscript with its tabs, a whiteboard, every settings section and
// plugins tab, help, search, the conflicts queue, and the "Exported to …" notice. Each screen is
// measured in paper and night at 1440×900 and 1024×700; the violations of all of them are
// collected and asserted once:
// - a visible element's box reaching past the window, or past an ancestor that clips it;
// - an element's box reaching past the framed box (border or background) it sits in;
// - text cut without an ellipsis (scrollWidth > clientWidth on a text element);
// - a short label (a button, tab, badge) broken over two lines;
// - the first content under a tab bar not starting at the title's left edge (±2 px);
// - text left selected after a kanban drag.
// Screenshots of every screen in both themes at 1440×900 land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { lineDocument } from './lib/notes.mjs';
import { chooseBuiltins, surfaceHelpers } from './lib/surfaces.mjs';

const ALL_BUILTINS = [
  'corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.planning', 'corvane.automations', 'corvane.finance',
  'corvane.calendar', 'corvane.editor-extensions', 'corvane.queries', 'corvane.whiteboard', 'corvane.search',
  'corvane.import-export', 'corvane.themes', 'corvane.typewriter',
];
const SIZES = [[1440, 900], [1024, 700]];
const THEMES = ['paper', 'night'];
const SETTINGS = ['appearance', 'languages', 'editor', 'files', 'hotkeys', 'plugins', 'recovery', 'ai-cleanup', 'updates', 'about'];
const LONG_TAG = 'a-rather-long-tag-name-that-keeps-going-well-past-the-panel';
const LONG_TITLE = 'Quarterly review of every supplier contract with the renewal calendar for the coming year';

let app;
const { call } = surfaceHelpers(() => app);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Measures the page as it is now; answers a list of violation texts.
const CHECK = String.raw`
const out = [];
const W = document.documentElement.clientWidth;
const H = document.documentElement.clientHeight;
const name = (el) => {
  const cls = [...el.classList].slice(0, 2).join('.');
  const text = (el.innerText ?? el.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 40);
  return el.tagName.toLowerCase() + (cls ? '.' + cls : '') + (text ? ' "' + text + '"' : '');
};
const styles = new Map();
const style = (el) => { let s = styles.get(el); if (!s) { s = getComputedStyle(el); styles.set(el, s); } return s; };
const shown = (el, r) => r.width > 1 && r.height > 1 && style(el).visibility !== 'hidden' && el.checkVisibility({ opacityProperty: true });
const skipped = (el) => el.closest('svg, canvas, [contenteditable="true"], .ProseMirror, .core-wb-stage, [aria-hidden="true"], #nb-popover-layer') !== null && el.tagName !== 'svg';
const framed = (el) => {
  const s = style(el);
  const border = parseFloat(s.borderLeftWidth) > 0 && s.borderLeftStyle !== 'none' && s.borderLeftColor !== 'rgba(0, 0, 0, 0)' && parseFloat(s.borderRightWidth) > 0;
  const fill = s.backgroundColor !== 'rgba(0, 0, 0, 0)' && s.backgroundColor !== 'transparent';
  return (border || fill) && s.display !== 'inline';
};
// The nearest ancestor that clips or scrolls el horizontally (null: the window), and the nearest
// framed ancestor in between.
const around = (el) => {
  let frame = null;
  let fixed = style(el).position === 'fixed';
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
    const s = style(p);
    if (frame === null && framed(p)) frame = p;
    if (s.overflowX !== 'visible') return { clip: fixed ? null : p, frame };
    if (s.position === 'fixed') fixed = true;
  }
  return { clip: null, frame };
};
const seen = new Set();
const report = (text) => { if (!seen.has(text)) { seen.add(text); out.push(text); } };
for (const el of document.body.querySelectorAll('*')) {
  if (skipped(el)) continue;
  const r = el.getBoundingClientRect();
  if (!shown(el, r)) continue;
  const s = style(el);
  const { clip, frame } = around(el);
  if (clip === null) {
    if (r.right > W + 1 || r.left < -1) report('past the window: ' + name(el) + ' [' + Math.round(r.left) + '..' + Math.round(r.right) + ' of ' + W + ']');
  } else {
    const c = clip.getBoundingClientRect();
    const left = c.left + clip.clientLeft;
    const right = left + clip.clientWidth;
    const cs = style(clip);
    const scrolls = cs.overflowX === 'auto' || cs.overflowX === 'scroll';
    if (!scrolls && (r.right > right + 1 || r.left < left - 1) && r.left < right && r.right > left) {
      report('clipped by ' + name(clip).slice(0, 40) + ': ' + name(el));
    }
  }
  if (frame !== null && s.position !== 'absolute' && s.position !== 'fixed') {
    const f = frame.getBoundingClientRect();
    const fs = style(frame);
    const inScroll = clip !== null && frame.contains(clip) && clip !== frame;
    if (!inScroll && fs.overflowX === 'visible' && (r.right > f.right + 1 || r.left < f.left - 1)) {
      report('past its box ' + name(frame).slice(0, 40) + ': ' + name(el));
    }
  }
  const ownText = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
  if (!ownText || ['INPUT', 'TEXTAREA', 'SELECT', 'OPTION', 'PRE', 'CODE'].includes(el.tagName) || s.display === 'inline' || s.display === 'contents') continue;
  const scrolls = s.overflowX === 'auto' || s.overflowX === 'scroll';
  if (el.scrollWidth > el.clientWidth + 1 && !scrolls && s.textOverflow !== 'ellipsis') {
    report('text cut: ' + name(el) + ' (' + el.scrollWidth + ' > ' + el.clientWidth + ')');
  }
  const label = el.closest('button, [role="tab"], [class*="badge"], [class*="chip"], [class*="count"], [class*="pill"], .core-list-heading');
  const text = el.textContent.trim();
  if (label !== null && text.length <= 32 && /\s/.test(text) && s.whiteSpace !== 'pre-wrap') {
    // A text node broken over lines has boxes whose tops differ by about a line.
    for (const node of el.childNodes) {
      if (node.nodeType !== 3 || node.textContent.trim() === '') continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const boxes = [...range.getClientRects()].filter((q) => q.width > 0);
      if (boxes.length > 1 && Math.max(...boxes.map((q) => q.top)) - Math.min(...boxes.map((q) => q.top)) > boxes[0].height / 2) {
        report('label wraps: ' + name(el));
        break;
      }
    }
  }
}
// A container page: its tab bar (when it has one) and the content under it.
for (const page of document.querySelectorAll('.core-object-page')) {
  const title = page.querySelector('.core-title-input');
  const bar = page.querySelector('.core-object-tabbar');
  const tabPage = page.querySelector('.core-object-tab-page');
  if (title === null || (bar === null && tabPage === null)) continue;
  const edge = title.getBoundingClientRect().left + parseFloat(style(title).paddingLeft);
  const tabs = bar?.querySelector('.core-object-tabs');
  if (tabs && Math.abs(tabs.getBoundingClientRect().left - edge) > 2) report('tab bar off the title edge by ' + Math.round(tabs.getBoundingClientRect().left - edge) + ' px');
  const content = [];
  if (bar) { for (let next = bar.nextElementSibling; next; next = next.nextElementSibling) content.push(next); } else content.push(...tabPage.children);
  // The content under the bar: its left-most text, field or framed box starts at the title's edge.
  let left = Infinity;
  let first = null;
  for (const next of content) {
    for (const el of [next, ...next.querySelectorAll('*')]) {
      if (el.closest('svg, canvas, [aria-hidden="true"]') !== null) continue;
      const r = el.getBoundingClientRect();
      if (!shown(el, r)) continue;
      const st = style(el);
      if (st.position === 'fixed' || st.position === 'absolute') continue;
      const text = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      if (!(text || framed(el) || el.tagName === 'INPUT' || el.tagName === 'BUTTON')) continue;
      const x = r.left + (framed(el) || el.tagName === 'BUTTON' || el.tagName === 'INPUT' ? 0 : parseFloat(st.paddingLeft) + parseFloat(st.borderLeftWidth));
      if (x < left) { left = x; first = el; }
    }
  }
  if (first !== null && Math.abs(left - edge) > 2) report('content under the tab bar off the title edge by ' + Math.round(left - edge) + ' px: ' + name(first));
}
done(out);`;

const check = () => app.run(CHECK);

const painted = async () => {
  await app.run(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
};

// Waits until the page shows `selector` (a CSS selector); `poke` runs in the page between tries
// (a click that may have come before the page listened).
async function until(selector, poke = '', ms = 15_000) {
  await waitFor(
    () => app.run(`if (document.querySelector(arguments[0]) !== null) { done(true); return; } ${poke}; setTimeout(() => done(false), 150);`, selector),
    ms,
    `${selector} did not show`,
  );
}

const navigate = (detail) => `window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: ${JSON.stringify(detail)} }))`;
const toNotes = navigate({ section: 'notes' });

// Opens an object from its sidebar row until `ready` shows on its page.
async function openRow(title, ready) {
  await waitFor(
    () =>
      app.run(
        `const input = document.querySelector('.core-object-page .core-title-input');
         if (input?.value === arguments[0] && document.querySelector('.core-object-page ' + arguments[1]) !== null) { done(true); return; }
         if (document.querySelector('.core-settings-shell, section.core-help, section.core-conflicts') !== null) ${toNotes};
         else if (input?.value !== arguments[0]) {
           const row = [...document.querySelectorAll('button.core-object-row')].find((b) => b.querySelector('.core-object-row-title')?.textContent === arguments[0]);
           if (row) row.click(); else window.dispatchEvent(new CustomEvent('corvane:workspace-changed'));
         }
         setTimeout(() => done(false), 150);`,
        title,
        ready,
      ),
    15_000,
    `"${title}" did not open with ${ready}`,
  );
}

// Picks a tab (by its text) under `bar` and waits for it to be the active one.
async function pickTab(bar, label) {
  await waitFor(
    () =>
      app.run(
        `const tab = [...document.querySelectorAll(arguments[0] + ' [role="tab"]')].find((t) => t.textContent.trim() === arguments[1]);
         if (tab === undefined) { done(false); return; }
         if (tab.getAttribute('aria-selected') === 'true' || tab.classList.contains('is-active')) { done(true); return; }
         tab.click(); setTimeout(() => done(false), 150);`,
        bar,
        label,
      ),
    10_000,
    `no tab "${label}"`,
  );
}

const tabLabels = (bar) => app.run(`done([...document.querySelectorAll(arguments[0] + ' [role="tab"]')].map((t) => t.textContent.trim()));`, bar);

// Lets lazy content arrive: no "Loading…" left in the main area, then two frames.
async function settle() {
  await sleep(250);
  await waitFor(() => app.run(`done(!/Loading…/.test(document.querySelector('section.core-main')?.innerText ?? ''));`), 5_000, 'still loading').catch(() => {});
  await painted();
}

async function setTheme(theme) {
  await app.run(
    `const root = document.documentElement;
     root.classList.toggle('core-night', arguments[0] === 'night');
     root.classList.toggle('core-paper', arguments[0] === 'paper');
     root.setAttribute('data-corvane-mode', arguments[0] === 'night' ? 'dark' : 'light');
     done();`,
    theme,
  );
}

async function setSize(width, height) {
  const window = app.driver.manage().window();
  const pageSize = () => app.run(`done([window.innerWidth, window.innerHeight]);`);
  const before = await pageSize();
  await window.setRect({ width, height });
  // The page learns of the window's new size a little after the window has it: read before
  // then, the size would be the old one and the frame's share below would be wrong.
  let inner = before;
  if (before[0] !== width || before[1] !== height) {
    await waitFor(
      async () => {
        inner = await pageSize();
        return inner[0] !== before[0] || inner[1] !== before[1];
      },
      5_000,
      `the page kept its size ${before.join('×')} after the window was set to ${width}×${height}`,
    );
  }
  // The window may carry a frame: grown until the page itself has the size.
  if (inner[0] !== width || inner[1] !== height) {
    await window.setRect({ width: width + (width - inner[0]), height: height + (height - inner[1]) });
  }
  await waitFor(async () => (await app.run(`done(window.innerWidth);`)) === width, 5_000, `the page did not become ${width} wide`);
}

const make = (type, title, props = {}, text = '', parentId) =>
  call('create_object', { type, title, content: lineDocument(text), props: JSON.stringify(props), ...(parentId ? { parentId } : {}) });

// The screens, each opened from wherever the last one left the window. A screen may list
// `variants`: further states reached from it (tabs, layouts), each measured on its own.
function screens() {
  const list = [];
  list.push({ name: 'shell', open: () => openRow('Alpha', '.core-note-editor') });
  list.push({
    name: 'note-properties',
    open: async () => {
      await openRow('Field notes', '.core-note-editor');
      await until('.core-note-properties', `const b = document.querySelector('.core-properties-toggle'); if (b && b.getAttribute('aria-pressed') !== 'true') b.click();`);
    },
  });
  list.push({ name: 'task', open: () => openRow('Call the supplier', '.core-note-editor, .core-object-tabbar') });
  list.push({ name: 'project', open: () => openRow('Apollo', '.core-object-tabbar'), tabs: true, views: true });
  list.push({ name: 'workspace', open: () => openRow('Home', '.core-object-tabbar'), tabs: true });
  list.push({ name: 'manuscript', open: () => openRow('Novel', '.core-object-tabbar'), tabs: true });
  list.push({ name: 'whiteboard', open: () => openRow('Board', '.core-object-tab-page') });
  for (const section of SETTINGS) {
    list.push({
      name: `settings-${section}`,
      open: () => until(`.core-settings-nav [aria-current="page"][data-settings-section="${section}"]`, navigate({ settingsSection: section })),
      settings: section,
    });
  }
  list.push({ name: 'help', open: () => until('section.core-help', navigate({ section: 'help' })) });
  list.push({
    name: 'search',
    open: async () => {
      await app.run(`${toNotes}; done();`);
      await until('.core-search-input', `document.querySelector('.core-search-action')?.click()`);
      await app.run(
        `const field = document.querySelector('.core-search-input');
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'supplier');
         field.dispatchEvent(new Event('input', { bubbles: true }));
         done();`,
      );
      await until('.core-search-filters', `document.querySelector('.core-search-filters-toggle')?.click()`);
      await until('.core-search-hit');
    },
    close: () => app.run(`document.querySelector('.core-search-action.is-active')?.click(); done();`),
  });
  list.push({ name: 'conflicts', open: () => until('section.core-conflicts', navigate({ section: 'sync-conflicts' })) });
  list.push({
    name: 'export-notice',
    open: async () => {
      await openRow('Apollo', '.core-object-tabbar');
      await pickTab('.core-object-tabbar', 'Tasks');
      await until('.core-views-surface');
      // The export's notice names the file under the data folder: a long path.
      await waitFor(
        () =>
          app.run(
            `if ([...document.querySelectorAll('.core-notice, .core-plugin-notice')].some((n) => n.textContent.includes('Exported to'))) { done(true); return; }
             const find = (label) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label || b.getAttribute('aria-label') === label);
             const item = find('Export CSV');
             if (item) item.click(); else find('More actions')?.click();
             setTimeout(() => done(false), 200);`,
          ),
        15_000,
        'no "Exported to" notice',
      );
    },
  });
  return list;
}

before(async () => {
  app = await startApp('layout');
  await chooseBuiltins(app, ALL_BUILTINS);
});

after(async () => {
  await app?.stop();
  app?.home.remove();
});

test('every screen keeps its boxes inside, its text whole and its tab content on the title edge, in both themes and sizes', async () => {
  const violations = [];
  const record = (where, found) => {
    for (const text of found) violations.push(`${where}: ${text}`);
  };

  // The empty workspace first, before anything is made.
  await until('.core-sidebar .core-object-list, .core-sidebar .core-empty, .core-sidebar .core-list-heading');
  for (const [width, height] of SIZES) {
    await setSize(width, height);
    for (const theme of THEMES) {
      await setTheme(theme);
      await settle();
      record(`shell-empty ${theme} ${width}x${height}`, await check());
      if (width === 1440) await app.screenshot(`shell-empty-${theme}`);
    }
  }
  // The empty note sits below the heading it belongs to.
  const order = await app.run(
    `const heading = document.querySelector('.core-sidebar .core-list-heading');
     const empty = [...document.querySelectorAll('.core-sidebar p, .core-sidebar .core-empty')].find((e) => e.textContent.includes('Your workspace is empty.'));
     done(heading && empty ? Boolean(heading.compareDocumentPosition(empty) & Node.DOCUMENT_POSITION_FOLLOWING) : null);`,
  );
  if (order === false) violations.push('shell-empty: "Your workspace is empty." stands above the list heading');

  await make('note', 'Alpha', {}, 'Alpha text');
  await make('note', 'Field notes', { tags: [LONG_TAG, 'short'], status: 'draft' }, 'Some notes');
  await make('note', LONG_TITLE, {}, '');
  await make('task', 'Call the supplier', { status: 'todo', priority: 'high', due: '2026-03-10' }, 'Ask about the renewal');
  const project = await make('project', 'Apollo', { statusSet: 'simple' });
  for (const [title, props] of [
    ['Write spec', { status: 'todo', priority: 'high', due: '2026-03-10' }],
    ['Review draft', { status: 'in-progress', priority: 'medium' }],
    ['Fix login', { status: 'blocked', priority: 'urgent', due: '2026-02-01' }],
    ['Loose end', { priority: 'low' }],
  ]) {
    await make('task', title, props, '', project.id);
  }
  const space = await make('space', 'Home');
  await make('note', 'Shopping', {}, 'Before Friday:\n- [ ] Buy milk', space.id);
  // Waits under Triage, where each row carries the Type and Project selects.
  await make('task', 'Sort the garage', { status: 'triage' }, '', space.id);
  await make('corvane.typewriter.manuscript', 'Novel');
  await make('whiteboard', 'Board');
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);

  // One drag on the kanban board, then no text may be selected.
  await openRow('Apollo', '.core-object-tabbar');
  await pickTab('.core-object-tabbar', 'Tasks');
  await until('.core-views-surface');
  await app.run(`[...document.querySelectorAll('.core-views-layouts button')].find((b) => b.textContent === 'Kanban')?.click(); done();`);
  await until('.core-views-layout.core-views-kanban .core-views-card');
  const card = await app.driver.findElement(By.xpath(`//div[contains(@class,'core-views-card')][.//span[text()='Write spec']]`));
  await app.driver.actions({ async: true }).move({ origin: card }).press().move({ origin: card, x: 12, y: 6 }).perform();
  // Empty columns show once the drag has started, after the board draws again.
  await until('section[aria-label="Done"] .core-views-column-head');
  const target = await app.driver.findElement(By.css(`section[aria-label="Done"] .core-views-column-head`));
  await app.driver.executeScript(`arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });`, target);
  await app.driver.actions({ async: true }).move({ origin: target }).release().perform();
  await sleep(300);
  const selected = await app.run(`done(String(getSelection() ?? ''));`);
  if (selected.trim() !== '') violations.push(`kanban drag: text left selected: "${selected.trim().slice(0, 40)}"`);

  const list = screens();
  for (const [width, height] of SIZES) {
    await setSize(width, height);
    for (const theme of THEMES) {
      await setTheme(theme);
      for (const screen of list) {
        const where = `${screen.name} ${theme} ${width}x${height}`;
        const measure = async (label) => {
          await settle();
          await setTheme(theme);
          record(`${label} ${theme} ${width}x${height}`, await check());
          if (width === 1440) await app.screenshot(`${label}-${theme}`);
        };
        try {
          await screen.open();
          if (screen.tabs) {
            for (const tab of await tabLabels('.core-object-tabbar')) {
              await pickTab('.core-object-tabbar', tab);
              if (tab === 'Tasks' && screen.views) {
                await until('.core-views-layouts');
                const layouts = await app.run(`done([...document.querySelectorAll('.core-views-layouts button')].map((b) => b.textContent.trim()).filter(Boolean));`);
                for (const layout of layouts) {
                  await app.run(`[...document.querySelectorAll('.core-views-layouts button')].find((b) => b.textContent.trim() === arguments[0])?.click(); done();`, layout);
                  await until(`.core-views-layout.core-views-${layout.toLowerCase()}`);
                  await measure(`${screen.name}-tasks-${layout.toLowerCase()}`);
                }
              } else {
                await measure(`${screen.name}-${tab.toLowerCase().replace(/\W+/g, '-')}`);
              }
            }
          } else if (screen.settings === 'plugins') {
            for (const tab of await tabLabels('.core-settings-detail')) {
              await pickTab('.core-settings-detail', tab);
              await measure(`${screen.name}-${tab.toLowerCase().replace(/\W+/g, '-')}`);
            }
          } else {
            await measure(screen.name);
          }
          await screen.close?.();
        } catch (error) {
          violations.push(`${where}: could not be walked: ${error.message}`);
          await app.screenshot(`failed-${screen.name}-${theme}-${width}`).catch(() => {});
        }
      }
    }
  }
  assert.deepEqual(violations, []);
});

test('a space typed right after a wiki link picked from the menu shows after the link', async () => {
  await make('note', 'Alpha copy', {}, 'copied');
  await make('note', 'Links', {}, '');
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
  await openRow('Links', '.core-note-editor');
  const content = await app.driver.findElement(By.css('.core-note-editor [contenteditable="true"]'));
  await content.click();
  await content.sendKeys('See ', '[', '[', 'Alpha co');
  await waitFor(
    async () => (await app.run(`done(document.querySelector('.core-slash-menu-row:not([hidden]) .core-slash-menu-name')?.textContent ?? null);`)) === 'Alpha copy',
    5_000,
    'the link menu did not offer "Alpha copy" first',
  );
  await content.sendKeys(Key.ENTER);
  await content.sendKeys(' then more text.');
  const stored = 'See [[Alpha copy]] then more text.';
  await waitFor(async () => (await app.driver.executeScript(`return window[arguments[0]].editor.markdown();`, testGlobal)) === stored, 5_000, 'the note did not hold the typed line');
  // The line as drawn: a wiki link shows its title (drawn before its shrunk raw text).
  const shown = await app.run(
    `const line = document.querySelector('.core-note-editor [contenteditable="true"] p');
     let text = '';
     const walk = (node) => {
       if (node.nodeType === 3) { text += node.data; return; }
       if (node.classList?.contains('core-md-wikilink') && !node.classList.contains('is-editing')) {
         text += getComputedStyle(node, '::before').content.replace(/^"|"$/g, '');
         return;
       }
       node.childNodes.forEach(walk);
     };
     walk(line);
     done({ text: text.replace(/\\u200b/g, ''), raw: line.querySelector('.core-md-wikilink-raw')?.textContent ?? null });`,
  );
  await app.screenshot('wiki-link-space');
  assert.deepEqual(shown, { text: 'See Alpha copy then more text.', raw: '[[Alpha copy]]' });
});
