// A layout check over every screen of the real window, one app start, on a workspace as a user
// fills it (a project of twelve long-titled tasks with a 40-character tag, finance entries in two
// currencies, saved table and kanban views, a manuscript of three chapters, a whiteboard of five
// cards that search finds, thirty linked notes, more than sixty rows in the tree): the shell (empty
// and filled), a note with its properties panel, a task and a long task, the create menu, a
// project with each tab and each views layout, a workspace, a manuscript with its tabs, a
// whiteboard, every settings section and plugins tab with a plugin's detail pane, help, search,
// the conflicts queue, and the "Exported to …" notice. Each screen is measured in paper and night
// at 1440×900 and 1024×700, then once more in Polish at 1440×900; the violations of all of them
// are collected and asserted once:
// - a visible element's box reaching past the window, or past an ancestor that clips it;
// - an element's box reaching past the framed box (border or background) it sits in;
// - text cut without an ellipsis (scrollWidth > clientWidth on a text element);
// - a short label (a button, tab, badge) broken over two lines;
// - the first content under a tab bar not starting at the title's left edge (±2 px);
// - a sidebar footer entry not whole inside the footer and the window;
// - the main area, a list or a tab strip scrolling sideways; a tab not whole or behind another
//   control of its bar;
// - chip, tag, pill or badge text below a contrast of 4.5:1 against what lies behind it;
// - stored JSON shown as text;
// - kanban columns of different widths, or fewer than three whole ones at a wide window;
// - an icon touching its label; menu rows whose names start at different edges;
// - in Polish, a visible English text of the interface's own tables and lookups (the texts never
//   translated, names the user typed and plugin names aside);
// - text left selected after a kanban drag.
// Screenshots of every screen land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { setLanguage, setPageSize, setTheme } from './lib/appearance.mjs';
import { lineDocument } from './lib/notes.mjs';
import { untilSelector } from './lib/page_wait.mjs';
import { chooseBuiltins, surfaceHelpers } from './lib/surfaces.mjs';
import { englishInterfaceTexts } from './lib/interface_texts.mjs';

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
// Drawings, the editor's text and a whiteboard's canvas (whose cards pan past its edges) are not
// laid out by the page.
const skipped = (el) => el.closest('svg, canvas, [contenteditable="true"], .ProseMirror, .core-wb-stage, .wb-surface, [aria-hidden="true"], #nb-popover-layer') !== null && el.tagName !== 'svg';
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
  // A row's description (small) and the help's list of pages are lines of text, not labels: a
  // long one wraps.
  const prose = el.tagName === 'SMALL' || el.closest('.core-help-toc') !== null;
  if (label !== null && !prose && text.length <= 32 && /\s/.test(text) && s.whiteSpace !== 'pre-wrap') {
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
// The sidebar's footer: every entry whole, inside the footer and the window.
const footer = document.querySelector('.core-sidebar .core-sidebar-utilities');
if (footer !== null && shown(footer, footer.getBoundingClientRect())) {
  const f = footer.getBoundingClientRect();
  for (const entry of footer.querySelectorAll('button')) {
    const r = entry.getBoundingClientRect();
    if (r.top < f.top - 1 || r.bottom > f.bottom + 1 || r.bottom > H + 1 || r.top < -1) {
      report('sidebar footer entry not whole: ' + name(entry) + ' [' + Math.round(r.top) + '..' + Math.round(r.bottom) + ' in a footer ' + Math.round(f.top) + '..' + Math.round(f.bottom) + ' of ' + H + ']');
    }
  }
}
// Areas that hold a page, a list, a menu or a strip of tabs never scroll sideways (a board, a
// table or a code block scrolls inside them).
for (const area of document.querySelectorAll('section.core-main, .core-plugin-view-pane, .core-sidebar-note-scroll, .core-search-scroll, .core-settings-detail, [role="tablist"], [role="menu"], [role="listbox"]')) {
  if (!shown(area, area.getBoundingClientRect())) continue;
  if (area.scrollWidth > area.clientWidth + 1) report('scrolls sideways: ' + name(area).slice(0, 60) + ' (' + area.scrollWidth + ' > ' + area.clientWidth + ')');
}
// Each tab whole inside its strip, behind no other control of the bar.
for (const tab of document.querySelectorAll('[role="tab"]')) {
  const r = tab.getBoundingClientRect();
  if (!shown(tab, r)) continue;
  const list = tab.closest('[role="tablist"]');
  if (list !== null) {
    const l = list.getBoundingClientRect();
    const left = l.left + list.clientLeft;
    const right = left + list.clientWidth;
    if (r.left < left - 1 || r.right > right + 1) report('tab not whole in its strip: ' + name(tab) + ' [' + Math.round(r.left) + '..' + Math.round(r.right) + ' in ' + Math.round(left) + '..' + Math.round(right) + ']');
  }
  const bar = (list ?? tab).parentElement;
  for (const other of bar?.querySelectorAll('button:not([role="tab"])') ?? []) {
    const o = other.getBoundingClientRect();
    if (!shown(other, o)) continue;
    const wide = Math.min(r.right, o.right) - Math.max(r.left, o.left);
    const high = Math.min(r.bottom, o.bottom) - Math.max(r.top, o.top);
    if (wide > 1 && high > 1) report('tab behind ' + name(other) + ': ' + name(tab));
  }
}
// Colours: "rgb(…)", "rgba(…)" or "color(srgb …)" as [r, g, b, a] in 0..1; null for another form.
const rgba = (text) => {
  let m = text.match(/^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/);
  if (m) return [m[1] / 255, m[2] / 255, m[3] / 255, m[4] === undefined ? 1 : Number(m[4])];
  m = text.match(/^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
  return null;
};
const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
const luminance = (c) => {
  const lin = (v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
};
// The colour behind el: its own and its ancestors' backgrounds laid over each other.
const backdrop = (el) => {
  const layers = [];
  for (let p = el; p; p = p.parentElement) {
    const c = rgba(style(p).backgroundColor);
    if (c === null) return null;
    if (c[3] > 0) layers.push(c);
    if (c[3] >= 1) break;
  }
  let colour = [1, 1, 1, 1];
  for (const layer of layers.reverse()) colour = over(layer, colour);
  return colour;
};
// The text of a chip, tag, pill or badge against what lies behind it.
const chipLike = (el) => [...el.classList].some((c) => /(^|-)(chip|tag|pill|badge)(-text)?$/.test(c));
for (const el of document.body.querySelectorAll('*')) {
  if (skipped(el) || !chipLike(el) && !(el.parentElement && chipLike(el.parentElement))) continue;
  if (![...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '')) continue;
  if (!shown(el, el.getBoundingClientRect())) continue;
  const back = backdrop(el);
  const fore = rgba(style(el).color);
  if (back === null || fore === null) continue;
  const text = over(fore, back);
  const [a, b] = [luminance(text), luminance(back)].sort((x, y) => y - x);
  const ratio = (a + 0.05) / (b + 0.05);
  if (ratio < 4.5) report('chip text contrast ' + ratio.toFixed(2) + ':1: ' + name(el) + ' (' + style(el).color + ' on ' + back.slice(0, 3).map((v) => Math.round(v * 255)).join(',') + ')');
}
// Text nodes as shown (outside the editor, code and pictures).
const shownTexts = [];
{
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    const text = node.textContent.trim();
    if (text === '' || el === null || skipped(el) || el.closest('pre, code, script, style, textarea, .cm-editor') !== null) continue;
    if (!shown(el, el.getBoundingClientRect())) continue;
    shownTexts.push([text, el]);
  }
}
// A stored document's JSON shown as text.
for (const [text, el] of shownTexts) {
  if (/"[A-Za-z_]\w*"\s*:\s*[-\d"\[{tfn]|\{"[A-Za-z_]/.test(text)) report('raw JSON shown: ' + name(el));
}
// A kanban board: columns of one width; at a wide window, three of them in view.
for (const board of document.querySelectorAll('.core-views-board')) {
  const b = board.getBoundingClientRect();
  if (!shown(board, b)) continue;
  const columns = [...board.querySelectorAll(':scope > .core-views-column:not(.is-collapsed)')].map((c) => c.getBoundingClientRect());
  if (columns.length === 0) continue;
  const widths = columns.map((c) => Math.round(c.width));
  if (Math.max(...widths) - Math.min(...widths) > 1) report('kanban columns of different widths: ' + widths.join(', '));
  const whole = columns.filter((c) => c.left >= b.left - 1 && c.right <= b.right + 1).length;
  if (W >= 1400 && whole < Math.min(3, columns.length)) report('kanban shows ' + whole + ' whole columns of ' + columns.length + ' at ' + W + ' px');
}
// An icon and the label beside it keep a gap.
for (const icon of document.querySelectorAll('button svg, [role="menuitem"] svg, [role="option"] svg')) {
  const r = icon.getBoundingClientRect();
  if (!shown(icon, r) || icon.parentElement?.closest('svg') !== null) continue;
  let next = icon.nextSibling;
  while (next && next.nodeType === 3 && next.textContent.trim() === '') next = next.nextSibling;
  if (!next) continue;
  let box;
  if (next.nodeType === 3) { const range = document.createRange(); range.selectNodeContents(next); box = range.getBoundingClientRect(); }
  else if (next.nodeType === 1 && next.textContent.trim() !== '') box = next.getBoundingClientRect();
  if (box && box.width > 0 && Math.abs(box.top - r.top) < r.height && box.left - r.right < 3 && box.left > r.left) {
    report('icon touches its label: ' + name(icon.parentElement));
  }
}
// The names of a menu's rows start at one edge.
for (const menu of document.querySelectorAll('[role="menu"]')) {
  if (!shown(menu, menu.getBoundingClientRect())) continue;
  const starts = [];
  for (const item of menu.querySelectorAll(':scope > [role="menuitem"]')) {
    const walker = document.createTreeWalker(item, NodeFilter.SHOW_TEXT);
    let first = walker.nextNode();
    while (first && first.textContent.trim() === '') first = walker.nextNode();
    if (!first) continue;
    const range = document.createRange();
    range.selectNodeContents(first);
    starts.push([Math.round(range.getBoundingClientRect().left), item]);
  }
  const lefts = starts.map(([x]) => x);
  if (starts.length > 1 && Math.max(...lefts) - Math.min(...lefts) > 2) {
    const [x, item] = starts.find(([x]) => x === Math.max(...lefts));
    report('menu row starts ' + (x - Math.min(...lefts)) + ' px in from the others: ' + name(item));
  }
}
// In another language: no English interface text in view (the texts never translated, names the
// user typed and plugin names aside).
const language = arguments[0];
if (language) {
  const texts = new Set(language.texts);
  const own = new Set(language.names);
  const escape = (text) => text.replace(/[.*+?^$()|[\]\\{}]/g, '\\$&');
  const templates = language.templates.map((text) => [text, new RegExp('^' + escape(text).replace(/\\\{\w+\\\}/g, '.+') + '$', 's')]);
  const english = (text) => !own.has(text) && (texts.has(text) ? text : templates.find(([, pattern]) => pattern.test(text))?.[0]);
  for (const [text, el] of shownTexts) {
    // Titles the user typed, the help pages' own text (written in English only) and key caps
    // (key names are shown as the keyboard has them).
    if (el.closest('.core-title-input, .core-object-row-title, .core-views-title, .core-help-body, kbd, input, select') !== null) continue;
    const found = english(text);
    if (found) report('English in ' + language.code + ': "' + text.slice(0, 60) + '"' + (found !== text ? ' (' + found + ')' : '') + ' in ' + name(el).slice(0, 60));
  }
  for (const field of document.querySelectorAll('input[placeholder], textarea[placeholder]')) {
    if (!shown(field, field.getBoundingClientRect()) || field.value !== '') continue;
    const found = english(field.placeholder.trim());
    if (found) report('English in ' + language.code + ': placeholder "' + field.placeholder + '" of ' + name(field));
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

const check = (language = null) => app.run(CHECK, language);

const until = (selector, poke, ms) => untilSelector(app, selector, poke, ms);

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
           // The tree draws only the rows in view: it is scrolled on until the row shows.
           const tree = document.querySelector('.core-sidebar-tree-scroll');
           if (row) row.click();
           else if (tree && tree.scrollHeight > tree.clientHeight + 1) tree.scrollTop = tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1 ? 0 : tree.scrollTop + tree.clientHeight / 2;
           else window.dispatchEvent(new CustomEvent('corvane:workspace-changed'));
         }
         setTimeout(() => done(false), 150);`,
        title,
        ready,
      ),
    15_000,
    `"${title}" did not open with ${ready}`,
  );
}

// Picks a tab under `bar`, by its text or by its place (a number), and waits for it to be the
// active one.
async function pickTab(bar, which) {
  await waitFor(
    () =>
      app.run(
        `const tabs = [...document.querySelectorAll(arguments[0] + ' [role="tab"]')];
         const tab = typeof arguments[1] === 'number' ? tabs[arguments[1]] : tabs.find((t) => t.textContent.trim() === arguments[1]);
         if (tab === undefined) { done(false); return; }
         if (tab.getAttribute('aria-selected') === 'true' || tab.classList.contains('is-active')) { done(true); return; }
         tab.click(); setTimeout(() => done(false), 150);`,
        bar,
        which,
      ),
    10_000,
    `no tab ${JSON.stringify(which)}`,
  );
}

const tabLabels = (bar) => app.run(`done([...document.querySelectorAll(arguments[0] + ' [role="tab"]')].map((t) => t.textContent.trim()));`, bar);

// Lets lazy content arrive: no "Loading…" (in English or Polish) left in the main area, and the
// page's elements and the main area's size the same over three reads two frames apart.
async function settle() {
  let last = null;
  let same = 0;
  await waitFor(
    async () => {
      const now = await app.run(
        `requestAnimationFrame(() => requestAnimationFrame(() => {
           const main = document.querySelector('section.core-main');
           if (/Loading…|Wczytywanie…/.test(main?.innerText ?? '')) { done(null); return; }
           done(document.body.getElementsByTagName('*').length + ':' + (main?.scrollHeight ?? 0) + ':' + (main?.scrollWidth ?? 0));
         }));`,
      );
      same = now !== null && now === last ? same + 1 : 0;
      last = now;
      return same >= 2;
    },
    5_000,
    'the page did not settle',
  ).catch(() => {});
}

// Names the user typed (titles, tags, view names, card texts): in another language they stay
// as typed.
const USER_NAMES = new Set(['Corvane']);
const make = (type, title, props = {}, text = '', parentId, content) => {
  USER_NAMES.add(title);
  for (const tag of props.tags ?? []) USER_NAMES.add(tag);
  return call('create_object', { type, title, content: content ?? lineDocument(text), props: JSON.stringify(props), ...(parentId ? { parentId } : {}) });
};

// The realistic workspace: a project of 12 tasks with long titles and a
// 40-character tag, finance entries in EUR and USD, a saved table and kanban view, a manuscript
// of 3 chapters, a whiteboard of 5 cards that search finds, 30 linked notes; more than 60 rows
// in the tree.
const TAG_40 = 'customer-research-and-onboarding-q3-2026';
const PROJECT_TASKS = [
  ['Write spec', { status: 'todo', priority: 'high', due: '2026-03-10' }],
  ['Review draft', { status: 'in-progress', priority: 'medium' }],
  ['Fix login', { status: 'blocked', priority: 'urgent', due: '2026-02-01' }],
  ['Loose end', { priority: 'low' }],
  ['Negotiate the renewal of the hosting contract with the current supplier before March', { status: 'todo', priority: 'high', due: '2026-02-27', tags: [TAG_40, 'contracts'] }],
  ['Collect every open invoice from the finance team and reconcile them with the budget', { status: 'in-progress', priority: 'medium', tags: ['finance'] }],
  ['Prepare the quarterly stakeholder presentation with the updated roadmap and its risks', { status: 'todo', priority: 'medium', due: '2026-03-20', tags: [TAG_40] }],
  ['Migrate the customer database to the new cluster without any downtime for the users', { status: 'in-progress', priority: 'urgent', tags: ['infrastructure', TAG_40] }],
  ['Document the onboarding process for new contractors who join the project team later', { status: 'done', priority: 'low', tags: ['docs'] }],
  ['Replace the legacy authentication service with the shared single sign-on gateway', { status: 'blocked', priority: 'high', due: '2026-04-02' }],
  ['Audit the third-party licences and remove every dependency that nobody uses any more', { status: 'todo', priority: 'low', tags: ['contracts', 'legal-review'] }],
  ['Schedule user interviews about the new reporting dashboard and summarise the findings', { status: 'done', priority: 'medium', tags: [TAG_40, 'research'] }],
];
const FINANCE = [
  ['financial_entry', 'Hosting, March', { kind: 'cost', amount: 90, currency: 'EUR', date: '2026-03-01', status: 'paid', category: 'Infrastructure', vendor: 'Northwind Hosting' }],
  ['financial_entry', 'Design tool licences for the whole team, yearly renewal', { kind: 'cost', amount: 1240.5, currency: 'USD', date: '2026-02-14', status: 'approved', category: 'Software', recurrence: 'yearly' }],
  ['financial_entry', 'First milestone payment from the customer', { kind: 'income', amount: 12000, currency: 'EUR', date: '2026-02-28', status: 'planned' }],
  ['time_entry', 'Design review', { date: '2026-02-10', person: 'Ada', hours: 3.5, billable: true, billableRate: 95, costRate: 60, currency: 'EUR', description: 'Review of the dashboard drafts with the customer' }],
];
const CARDS = [
  'Supplier risks: the hosting company may raise its prices after the renewal in March',
  'Goals for the quarter',
  'Open questions for the customer',
  'Decisions made at the kick-off',
  'People to ask about the migration',
];
const boardDocument = () =>
  JSON.stringify({
    version: 1,
    nodes: CARDS.map((text, i) => ({ id: `node_card${i}`, kind: 'card', x: 40 + (i % 3) * 260, y: 40 + Math.floor(i / 3) * 180, width: 220, height: 140, text, color: ['amber', 'green', 'blue', 'red', 'violet'][i] })),
    edges: [{ id: 'edge_0', from: 'node_card0', to: 'node_card1' }],
    viewport: { x: 0, y: 0, zoom: 1 },
  });
const MEETING = (n) =>
  `Notes from call ${n} with the supplier about the renewal of the hosting contract, the open invoices and the migration plan for the customer database; see [[Apollo]] and [[Field notes]].`;

// The English texts of the interface, from the page's own tables and lookups.
const ENGLISH = englishInterfaceTexts();

// The screens, each opened from wherever the last one left the window. `tabs` walks the object
// tabs (and, on the views tab, each layout); the tabs and layouts are found by their place, so a
// walk in another language opens the same ones.
const walked = { tabs: new Map(), layouts: null, settingsTabs: null, viewsTab: null };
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
  list.push({
    name: 'task-long',
    open: async () => {
      await openRow(PROJECT_TASKS[4][0], '.core-note-editor, .core-object-tabbar');
      await until('.core-note-properties', `const b = document.querySelector('.core-properties-toggle'); if (b && b.getAttribute('aria-pressed') !== 'true') b.click();`);
    },
  });
  list.push({
    name: 'create-menu',
    open: async () => {
      // A note inside a folder: the menu offers to create inside it or at the top level.
      await openRow('Meeting with the supplier, week 01', '.core-note-editor');
      await until('.core-create-menu .core-create-menu-target', `if (document.querySelector('.core-create-menu') === null) document.querySelector('.core-new-button')?.click()`);
    },
    close: () => app.run(`if (document.querySelector('.core-create-menu') !== null) document.querySelector('.core-new-button')?.click(); done();`),
  });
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
      // The whiteboard is among the hits, with its snippet.
      await waitFor(
        () => app.run(`done([...document.querySelectorAll('.core-search-hit')].some((hit) => hit.textContent.includes('Board') && hit.querySelector('.core-search-hit-snippet') !== null));`),
        15_000,
        'search did not find the whiteboard',
      );
    },
    close: () => app.run(`document.querySelector('.core-search-action.is-active')?.click(); done();`),
  });
  list.push({ name: 'conflicts', open: () => until('section.core-conflicts', navigate({ section: 'sync-conflicts' })) });
  list.push({
    name: 'export-notice',
    open: async () => {
      await openRow('Apollo', '.core-object-tabbar');
      await pickTab('.core-object-tabbar', walked.viewsTab);
      await until('.core-views-surface');
      // The export's notice names the file under the data folder: a long path.
      await waitFor(
        () =>
          app.run(
            `if ([...document.querySelectorAll('.core-notice, .core-plugin-notice')].some((n) => n.textContent.includes(arguments[0]))) { done(true); return; }
             const item = document.querySelector('.core-views-more-menu [role="menuitem"]');
             if (item) item.click(); else document.querySelector('.core-views-more-wrap > button')?.click();
             setTimeout(() => done(false), 200);`,
            app.home.root,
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

test('every screen keeps its boxes inside, its text whole and its tab content on the title edge, in both themes and sizes, and in Polish', async () => {
  const violations = [];
  const record = (where, found) => {
    for (const text of found) violations.push(`${where}: ${text}`);
  };

  // The empty workspace first, before anything is made.
  await until('.core-sidebar .core-object-list, .core-sidebar .core-empty, .core-sidebar .core-list-heading');
  for (const [width, height] of SIZES) {
    await setPageSize(app, width, height);
    for (const theme of THEMES) {
      await setTheme(app, theme);
      await settle();
      record(`shell-empty ${theme} ${width}x${height}`, await check());
      await app.screenshot(`shell-empty-${theme}-${width}`);
    }
  }
  // The empty note sits below the heading it belongs to.
  const order = await app.run(
    `const heading = document.querySelector('.core-sidebar .core-list-heading');
     const empty = [...document.querySelectorAll('.core-sidebar p, .core-sidebar .core-empty')].find((e) => e.textContent.includes('Your workspace is empty.'));
     done(heading && empty ? Boolean(heading.compareDocumentPosition(empty) & Node.DOCUMENT_POSITION_FOLLOWING) : null);`,
  );
  if (order === false) violations.push('shell-empty: "Your workspace is empty." stands above the list heading');

  // The plugins' types come with their activation.
  await waitFor(
    async () => {
      const names = new Set((await call('list_types')).map((type) => type.name));
      return ['financial_entry', 'time_entry', 'corvane.typewriter.chapter', 'task'].every((name) => names.has(name));
    },
    20_000,
    'the plugins did not install their types',
  );
  await make('note', 'Alpha', {}, 'Alpha text');
  await make('note', 'Field notes', { tags: [LONG_TAG, 'short', TAG_40], status: 'draft' }, 'Some notes');
  await make('note', LONG_TITLE, {}, '');
  await make('task', 'Call the supplier', { status: 'todo', priority: 'high', due: '2026-03-10' }, 'Ask about the renewal');
  const views = [
    { id: 'board', name: 'Board of every task in this project', layout: 'kanban' },
    { id: 'table', name: 'Table with tags', layout: 'table' },
  ];
  for (const view of views) USER_NAMES.add(view.name);
  const project = await make('project', 'Apollo', { statusSet: 'simple', _views: views, baseCurrency: 'EUR', approvedBudget: 25000 });
  for (const [title, props] of PROJECT_TASKS) {
    await make('task', title, props, title.length > 20 ? 'What has to happen first, and who to ask about it.' : '', project.id);
  }
  for (const [type, title, props] of FINANCE) {
    await make(type, title, props, '', project.id);
  }
  const space = await make('space', 'Home');
  await make('note', 'Shopping', {}, 'Before Friday:\n- [ ] Buy milk', space.id);
  // Waits under Triage, where each row carries the Type and Project selects.
  await make('task', 'Sort the garage', { status: 'triage' }, '', space.id);
  const novel = await make('corvane.typewriter.manuscript', 'Novel');
  const own = (extra) => ({ 'tw.manuscriptId': novel.id, ...extra });
  for (const [i, title] of ['The harbour at night', 'A letter that arrives two weeks too late', 'Departure'].entries()) {
    await make('corvane.typewriter.chapter', title, own({ order: (i + 1) * 100 }), 'The first lines of the chapter.', novel.id);
  }
  const archive = await make('folder', 'Meeting notes');
  for (let n = 1; n <= 30; n += 1) {
    await make('note', `Meeting with the supplier, week ${String(n).padStart(2, '0')}`, n % 3 === 0 ? { tags: [TAG_40] } : {}, MEETING(n), n <= 10 ? archive.id : undefined);
  }
  // Made last, so it is the newest of the search's hits.
  await make('whiteboard', 'Board', {}, '', undefined, boardDocument());
  for (const text of CARDS) USER_NAMES.add(text);
  // The containers start expanded: the tree is longer than the window.
  await app.run(`localStorage.setItem('corvane-core-expanded', JSON.stringify(arguments[0])); done();`, [project.id, space.id, novel.id, archive.id]);
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);

  // One drag on the kanban board, then no text may be selected.
  await openRow('Apollo', '.core-object-tabbar');
  const projectTabs = await tabLabels('.core-object-tabbar');
  walked.viewsTab = projectTabs.indexOf('Tasks');
  await pickTab('.core-object-tabbar', walked.viewsTab);
  await until('.core-views-surface');
  walked.layouts = await app.run(`done([...document.querySelectorAll('.core-views-layouts button')].map((b) => b.textContent.trim().toLowerCase()).filter(Boolean));`);
  // The layout buttons take a click once the view is read: clicked until the board shows.
  await until('.core-views-layout.core-views-kanban .core-views-card', `[...document.querySelectorAll('.core-views-layouts button')].find((b) => b.textContent === 'Kanban')?.click()`);
  const card = await app.driver.findElement(By.xpath(`//div[contains(@class,'core-views-card')][.//span[text()='Write spec']]`));
  await app.driver.executeScript(`arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });`, card);
  await app.driver.actions({ async: true }).move({ origin: card }).press().move({ origin: card, x: 12, y: 6 }).perform();
  // Empty columns show once the drag has started, after the board draws again.
  await until('section[aria-label="Done"] .core-views-column-head');
  const target = await app.driver.findElement(By.css(`section[aria-label="Done"] .core-views-column-head`));
  await app.driver.executeScript(`arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });`, target);
  await app.driver.actions({ async: true }).move({ origin: target }).release().perform();
  // The drop is done once the card stands in Done.
  await waitFor(
    () => app.run(`done([...document.querySelectorAll('section[aria-label="Done"] .core-views-card')].some((c) => c.textContent.includes('Write spec')));`),
    10_000,
    'the dropped card did not land in Done',
  );
  const selected = await app.run(`done(String(getSelection() ?? ''));`);
  if (selected.trim() !== '') violations.push(`kanban drag: text left selected: "${selected.trim().slice(0, 40)}"`);

  const list = screens();
  const walk = async (screen, theme, width, height, language = null) => {
    const where = `${screen.name} ${theme} ${width}x${height}${language ? ` ${language.code}` : ''}`;
    const measure = async (label) => {
      await settle();
      await setTheme(app, theme);
      record(`${label} ${theme} ${width}x${height}${language ? ` ${language.code}` : ''}`, await check(language));
      await app.screenshot(language ? `${label}-${language.code}` : `${label}-${theme}-${width}`);
    };
    try {
      await screen.open();
      if (screen.tabs) {
        const labels = await tabLabels('.core-object-tabbar');
        // Named by the English labels, which the first walk keeps.
        if (!walked.tabs.has(screen.name)) walked.tabs.set(screen.name, labels);
        const english = walked.tabs.get(screen.name);
        for (let i = 0; i < labels.length; i += 1) {
          const tab = english[i] ?? `tab-${i}`;
          await pickTab('.core-object-tabbar', i);
          if (tab === 'Tasks' && screen.views) {
            for (const [at, layout] of walked.layouts.entries()) {
              await until(`.core-views-layout.core-views-${layout}`, `document.querySelectorAll('.core-views-layouts button')[${at}]?.click()`);
              await measure(`${screen.name}-tasks-${layout}`);
            }
          } else {
            await measure(`${screen.name}-${tab.toLowerCase().replace(/\W+/g, '-')}`);
          }
        }
      } else if (screen.settings === 'plugins') {
        walked.settingsTabs ??= await tabLabels('.core-settings-detail');
        for (const [i, tab] of walked.settingsTabs.entries()) {
          await pickTab('.core-settings-detail', i);
          const label = `${screen.name}-${tab.toLowerCase().replace(/\W+/g, '-')}`;
          await measure(label);
          if (i === 0) {
            // A plugin's detail pane beside the list: Finance, which says the most.
            await until('.core-plugins-detail-pane h3', `const rows = [...document.querySelectorAll('.core-plugin-row-open')]; (rows.find((b) => /Financ|Finans/.test(b.textContent)) ?? rows[0])?.click()`);
            await measure(`${label}-detail`);
          }
        }
      } else {
        await measure(screen.name);
      }
      await screen.close?.();
    } catch (error) {
      violations.push(`${where}: could not be walked: ${error.message}`);
      await app.screenshot(`failed-${screen.name}-${theme}-${width}${language ? `-${language.code}` : ''}`).catch(() => {});
    }
  };
  for (const [width, height] of SIZES) {
    await setPageSize(app, width, height);
    for (const theme of THEMES) {
      await setTheme(app, theme);
      for (const screen of list) await walk(screen, theme, width, height);
    }
  }

  // Once in Polish, at 1440 in paper.
  await setPageSize(app, 1440, 900);
  await setLanguage(app, 'pl');
  // A notice shown in English before the switch (the export's) goes first.
  await waitFor(async () => app.run(`done(document.querySelector('.core-notice, .core-plugin-notice') === null);`), 20_000, 'a notice stayed on screen');
  try {
    const polish = { code: 'pl', texts: ENGLISH.texts, templates: ENGLISH.templates, names: [...USER_NAMES] };
    for (const screen of list) await walk(screen, 'paper', 1440, 900, polish);
  } finally {
    await setLanguage(app, 'en');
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
