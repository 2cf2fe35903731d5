// A workspace like a user's, walked in the real window: a project of twelve tasks with long titles
// and a 40-character tag, finance entries in EUR and USD and a time entry, an automation rule, a
// manuscript with a codex character, and a note. Each screen is shown in paper and night at
// 1440×900 and 1024×700 and once in Polish at 1440×900, and checked for what a user meets:
// - the properties panel's and the codex's fields are the shared 30 px controls, a yes/no field
//   is the shared switch, and a long task title ends in an ellipsis instead of being cut;
// - the automation's "Stop on first error" switch sits on its label's line with a gap;
// - a new finance entry's currency is preset and the entries list tells entries apart;
// - "Connections" with calendar reading off opens a panel that says why;
// - the views table draws no scrollbar for rows that fit;
// - Settings → Languages without a network says so in a sentence;
// - in Polish no English is left on these screens but the texts kept as written on purpose.
// Screenshots land in build/e2e-artifacts as real-<screen>-<theme>-<width>[-pl].png.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { setLanguage, setPageSize, setTheme } from './lib/appearance.mjs';
import { lineDocument } from './lib/notes.mjs';
import { untilSelector } from './lib/page_wait.mjs';
import { chooseBuiltins, surfaceHelpers } from './lib/surfaces.mjs';

const BUILTINS = [
  'corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.planning', 'corvane.automations', 'corvane.finance',
  'corvane.calendar', 'corvane.editor-extensions', 'corvane.search', 'corvane.typewriter',
];
const PROJECT = 'Harbour office renovation';
const LONG_TASK = 'Collect three written quotes for replacing every window on the north side of the harbour office before the March board meeting';
const TAG = 'facilities-and-building-maintenance-2026';
const TASKS = [
  LONG_TASK,
  'Ask the landlord whether the lease allows us to move the kitchen wall',
  'Draw the new floor plan with room for twelve desks and two quiet rooms',
  'Book the electrician for a full inspection of the old wiring',
  'Order sample flooring in oak, ash and cork and compare them in daylight',
  'Find temporary desks for the team during the three weeks of building work',
  'Move the server cabinet out of the meeting room',
  'Check the fire exits and the emergency lighting with the building inspector',
  'Choose paint colours for the meeting rooms and the kitchen',
  'Agree the payment schedule with the builder',
  'Write the moving-day checklist for the whole team',
  'Send the neighbours a letter about the noisy days',
];
const ENTRIES = [
  ['Window quotes deposit', { kind: 'cost', amount: 1200, currency: 'EUR', date: '2026-03-02', status: 'paid' }],
  ['Electrician inspection', { kind: 'cost', amount: 480, currency: 'EUR', date: '2026-03-05', status: 'approved' }],
  ['Oak flooring samples', { kind: 'cost', amount: 89.9, currency: 'USD', date: '2026-03-06', status: 'paid' }],
  ['Builder, first instalment', { kind: 'cost', amount: 15000, currency: 'EUR', date: '2026-03-20', status: 'planned' }],
  ['Floor plan software', { kind: 'cost', amount: 29, currency: 'USD', date: '2026-03-01', recurrence: 'monthly', status: 'paid' }],
  ['Grant from the harbour fund', { kind: 'income', amount: 5000, currency: 'EUR', date: '2026-02-27', status: 'paid' }],
  ['Temporary desks rental', { kind: 'cost', amount: 640, currency: 'USD', date: '2026-03-09', status: 'planned' }],
];
const TIME_ENTRY = ['Site survey with the architect', { person: 'Ola Nowak', date: '2026-03-03', hours: 6.5, billable: true, billableRate: 90, costRate: 40, currency: 'EUR' }];
const NOTE = 'Notes from the walk-through';
const MANUSCRIPT = 'The Harbour Year';
const CHARACTER = 'Marta Lindqvist';
const RULE = 'Flag overdue renovation tasks';
const SPACE = 'Home office';
const SPACE_TASK = 'Sort the cables under the desk';
const SPACE_NOTE = 'Shopping list';
const SIZES = [[1440, 900], [1024, 700]];
const THEMES = ['paper', 'night'];

// Texts the interface keeps as written in every language.
const KEPT = ['Delete', 'Delete all', 'Cancel', 'Continue', 'This cannot be undone.', 'Move to trash', 'Delete forever', 'Empty trash', 'Restore', 'Restore and reload', 'Add plugin folder', 'Install .zip', 'Remove', 'Revoke', 'Unlink folder', 'Corvane'];

let app;
const { call } = surfaceHelpers(() => app);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ids = {};

const until = (ready, poke, ms) => untilSelector(app, ready, poke, ms);

const navigate = (detail) => `window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: ${JSON.stringify(detail)} }))`;

// Opens the object `id` from its tree row (expanding the project it sits in, and telling the tree
// again about the workspace until the row is there), then the container tab `tab` when given,
// until `ready` shows. The open object is the one whose tree row is selected.
async function openObject(id, ready, tab = null) {
  await waitFor(
    () =>
      app.run(
        `const [id, ready, tab, parent] = arguments;
         const item = document.querySelector('.core-object-tree-row[data-object-id="' + id + '"]');
         const open = document.querySelector('.core-object-row.is-selected')?.closest('.core-object-tree-row')?.dataset.objectId === id && document.querySelector('.core-settings-shell') === null;
         const onTab = tab === null || document.querySelector('.core-object-tab.is-active[data-tab-id="' + tab + '"]') !== null;
         if (open && onTab && document.querySelector(ready) !== null) { done(true); return; }
         if (document.querySelector('.core-settings-shell') !== null) ${navigate({ section: 'notes' })};
         else if (!open) {
           const row = [...(item?.querySelectorAll('.core-object-row') ?? [])].find((r) => r.closest('.core-object-tree-row') === item);
           if (row) row.click();
           else {
             const holder = parent && document.querySelector('.core-object-tree-row[data-object-id="' + parent + '"][aria-expanded="false"] .core-tree-toggle');
             if (holder) holder.click(); else window.dispatchEvent(new CustomEvent('corvane:workspace-changed'));
           }
         } else if (!onTab) document.querySelector('.core-object-tab[data-tab-id="' + tab + '"]')?.click();
         setTimeout(() => done(false), 200);`,
        id,
        ready,
        tab,
        ids.parents?.[id] ?? null,
      ),
    20_000,
    `${id} did not open with ${ready}`,
  );
}

async function settle() {
  await sleep(300);
  await waitFor(() => app.run(`done(!/Loading…|Wczytywanie…|Ładowanie…/.test(document.querySelector('section.core-main')?.innerText ?? ''));`), 5_000, 'still loading').catch(() => {});
  await app.run(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
}

// Visible texts of the window that read as English: a text node, placeholder, title or
// accessible label holding two or more English words of the interface's vocabulary, minus the
// user's own content and the texts kept as written.
const ENGLISH = String.raw`
const [own, kept] = arguments;
const words = /\b(the|and|of|with|add|new|show|open|from|your|this|for|yet|entry|entries|task|tasks|back|parent|created|edited|empty|none|date|title|type|priority|due|save|saved|saving|search|filter|all|items?|more|less|connections?|reading|calendars?|settings|files|links|off|turn|when|then|only|if|stop|first|error|rule|rules|run|last|notes?|project|budget|cost|income|time|hours?|person|billable|rate|week|language|languages|installed|available|install|built|field|fields|properties|property|activity|kind|amount|currency|vendor|category|recurrence|approved|paid|planned|cancelled|monthly|weekly|other|general|customize|relationship|character|characters|scenes?|appears|linked|today|month|previous|next|view|views|table|gallery|sort|manual|updated|export|actions?|column|columns|any|loading)\b/gi;
const found = new Set();
const isOwn = (text) => own.some((o) => text.includes(o) || o.includes(text));
// Names that read the same in every language (a font, a plotting method) and file names.
const names = /Times New Roman|Save the Cat!|\S+\.(json|md|zip|csv)\b/g;
const check = (text, where) => {
  const t = text.replace(/\s+/g, ' ').replace(names, '').trim();
  if (t === '' || kept.includes(t) || isOwn(t)) return;
  const hits = (t.match(words) ?? []).length;
  if (hits >= 1) found.add(where + ': ' + t);
};
const root = document.body;
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const el = node.parentElement;
  // Help articles are written in English only; their frame (contents, titles, pager) is looked up.
  if (!el || el.closest('[contenteditable="true"], svg, script, style, code, pre, kbd, .core-help-body') || !el.checkVisibility()) continue;
  check(node.textContent, 'text');
}
for (const el of root.querySelectorAll('[placeholder], [title], [aria-label]')) {
  if (!el.checkVisibility()) continue;
  for (const attr of ['placeholder', 'title', 'aria-label']) if (el.hasAttribute(attr)) check(el.getAttribute(attr), attr);
}
done([...found]);`;

// Opens the object `id` with its properties panel showing.
async function openWithProperties(id) {
  await openObject(id, '.core-note-editor');
  await until('.core-note-properties .core-field-editor', `const b = document.querySelector('.core-properties-toggle'); if (b && b.getAttribute('aria-pressed') !== 'true') b.click();`);
}

// The screens of the walk: how each opens, and what it asserts as it stands.
const screens = [
  {
    name: 'task',
    open: () => openWithProperties(ids.longTask),
    check: async () => {
      const title = await app.run(
        `const input = document.querySelector('.core-title-input');
         const s = getComputedStyle(input);
         done({ overflow: input.scrollWidth > input.clientWidth, ellipsis: s.textOverflow });`,
      );
      assert.deepEqual(title, { overflow: true, ellipsis: 'ellipsis' }, 'a long title ends in an ellipsis');
      await fieldsAreShared('.core-note-properties');
    },
  },
  {
    name: 'time-entry',
    open: () => openWithProperties(ids.timeEntry),
    check: async () => {
      const billable = await app.run(
        `const input = document.querySelector('.core-note-properties input[type="checkbox"]');
         done(input === null ? null : { switch: input.closest('.core-switch') !== null, role: input.getAttribute('role'), checked: input.checked });`,
      );
      assert.deepEqual(billable, { switch: true, role: 'switch', checked: true }, 'Billable is the shared switch');
      await fieldsAreShared('.core-note-properties');
    },
  },
  {
    name: 'finance',
    open: () => openObject(ids.project, '.core-finance .core-finance-entries', 'finance'),
    check: async () => {
      // EUR and USD without a base: no reporting currency, so the currency of the entry added
      // last (USD, though most entries are in EUR) is preset.
      const currency = await app.run(`done(document.querySelector('form[aria-label] .core-prop-control input[aria-label="Currency"], form[aria-label] [data-field="currency"] input')?.value ?? null);`);
      assert.equal(currency, 'USD');
      const rows = await app.run(`done([...document.querySelectorAll('.core-finance-entry')].map((row) => [...row.children].map((part) => part.textContent).join(' ').replace(/\\s+/g, ' ').trim()));`);
      assert.equal(rows.length, 8);
      for (const row of rows) assert.match(row, /(EUR|USD) [\d,.]+|[\d,.]+ (EUR|USD)|\d h/, `no amount in "${row}"`);
      assert.ok(rows.some((row) => /EUR 1,200\.00 · 2 Mar 2026|1 ?200,00 EUR · 2 mar 2026/.test(row)), rows.join('\n'));
      assert.ok(rows.some((row) => /6\.5 h|6,5 h/.test(row)), rows.join('\n'));
      // The new entry's fields, the milestone picker among them, are the shared field.
      await fieldsAreShared('.core-finance');
    },
    // The new entry's form, then the entries list, each in view.
    views: [
      ['form', `document.querySelector('.core-finance [data-field="currency"] input')?.scrollIntoView({ block: 'center' })`],
      ['entries', `document.querySelector('.core-finance-entries')?.scrollIntoView({ block: 'end' })`],
    ],
  },
  {
    name: 'calendar',
    open: async () => {
      await openObject(ids.project, '.core-calendar-connections-button', 'calendar');
      await app.run(`const b = document.querySelector('.core-calendar-connections-button'); if (b.getAttribute('aria-expanded') !== 'true') b.click(); done();`);
      await until('.core-calendar-connections');
    },
    check: async () => {
      const panel = await app.run(
        `const b = document.querySelector('.core-calendar-connections-button');
         done({ expanded: b.getAttribute('aria-expanded'), text: document.querySelector('.core-calendar-connections')?.innerText.trim() ?? null });`,
      );
      assert.equal(panel.expanded, 'true');
      assert.ok(
        [
          'Reading calendars is off. Turn on “Let plugins read your calendars” in Settings → Files & links.',
          'Odczyt kalendarzy jest wyłączony. Włącz „Pozwól wtyczkom odczytywać kalendarze” w Ustawienia → Pliki i linki.',
        ].includes(panel.text),
        panel.text,
      );
    },
  },
  {
    name: 'table',
    open: async () => {
      await openObject(ids.project, '.core-views-layouts', 'tasks');
      await until('.core-views-layout.core-views-table .core-views-table-row', `document.querySelectorAll('.core-views-layouts button')[2].click()`);
    },
    check: async () => {
      const scroll = await app.run(
        `const s = document.querySelector('.core-views-table-scroll');
         done({ rows: document.querySelectorAll('.core-views-table-row').length, extra: s.scrollHeight - s.clientHeight, fits: s.scrollHeight <= innerHeight * 0.7 });`,
      );
      assert.equal(scroll.rows, 12);
      if (scroll.fits) assert.equal(scroll.extra, 0, 'a table that fits draws no scrollbar');
    },
  },
  {
    name: 'automations',
    open: async () => {
      await openObject(ids.project, '.core-automation-rule', 'automations');
      await until('.core-automation-check', `const b = document.querySelector('.core-automation-expand[aria-expanded="false"]'); b?.click()`);
    },
    check: async () => {
      const line = await app.run(
        `const track = document.querySelector('.core-automation-check .core-switch-track').getBoundingClientRect();
         const label = document.querySelector('.core-automation-check .core-switch-label').getBoundingClientRect();
         done({ gap: Math.round(label.left - track.right), middle: Math.abs(Math.round((label.top + label.bottom) / 2 - (track.top + track.bottom) / 2)) });`,
      );
      assert.ok(line.gap >= 6, `the label touches its switch (gap ${line.gap})`);
      assert.ok(line.middle <= 1, `the label sits off the switch's line by ${line.middle}px`);
      // The rule's name and the action's value are the shared field too.
      await fieldsAreShared('.core-automations', '');
    },
  },
  {
    name: 'codex',
    open: () => openObject(ids.manuscript, '.tw-codex-entry .core-field-editor', 'codex'),
    check: () => fieldsAreShared('.tw-codex-entry'),
  },
  {
    name: 'note',
    open: () => openObject(ids.note, '.core-editor-stats'),
    check: async () => {
      const footer = await app.run(`done(document.querySelector('.core-editor-stats').innerText);`);
      assert.match(footer, /Created|Utworzono/);
    },
  },
  {
    name: 'languages',
    open: () => until('.core-settings-nav [aria-current="page"][data-settings-section="languages"] ', navigate({ settingsSection: 'languages' })).then(() => until('.core-lang-offline')),
    check: async () => {
      const page = await app.run(`done({ offline: document.querySelector('.core-lang-offline')?.textContent ?? '', alert: document.querySelector('.core-lang-alert')?.textContent ?? '' });`);
      assert.match(page.offline, /cannot reach the internet|nie może teraz połączyć się z internetem/);
      assert.equal(page.alert, '');
      assert.doesNotMatch(await app.run(`done(document.querySelector('.core-settings-detail').innerText);`), /could not fetch|https?:\/\//);
    },
  },
];

// Text, number and URL fields are the shared 30 px field; yes/no fields are shared switches.
async function fieldsAreShared(scope, within = '.core-field-editor') {
  const fields = await app.run(
    `done([...document.querySelectorAll(arguments[0] + ' ' + arguments[1] + ' input:not([type="checkbox"]):not([type="hidden"]):not([type="file"])')]
       .filter((input) => input.checkVisibility())
       .map((input) => ({ name: input.getAttribute('aria-label'), shared: input.matches('.nb-input, .nb-datepicker-input, .nb-control input'), height: Math.round(input.getBoundingClientRect().height) })));`,
    scope,
    within,
  );
  assert.ok(fields.length > 0, `no fields in ${scope}`);
  for (const field of fields) {
    assert.ok(field.shared, `${field.name} is not a shared field`);
    assert.ok(field.height >= 29 && field.height <= 32, `${field.name} is ${field.height}px tall`);
  }
  const bare = await app.run(`done(document.querySelectorAll(arguments[0] + ' .core-field-editor input[type="checkbox"]:not(.core-switch input)').length);`, scope);
  assert.equal(bare, 0, 'a bare check box among the fields');
}

before(async () => {
  app = await startApp('real-workspace');
  await chooseBuiltins(app, BUILTINS);
  await waitFor(async () => {
    const types = (await app.invoke('list_types')).value ?? [];
    return ['financial_entry', 'time_entry', 'corvane.typewriter.character'].every((name) => types.some((type) => type.name === name));
  }, 20_000, 'the plugin types were not installed');
  const make = (type, title, props = {}, parentId, text = '') =>
    call('create_object', { type, title, content: lineDocument(text), props: JSON.stringify(props), ...(parentId ? { parentId } : {}) });
  const project = await make('project', PROJECT, { statusSet: 'simple' });
  ids.project = project.id;
  const statuses = ['todo', 'in-progress', 'blocked', 'done'];
  for (const [index, title] of TASKS.entries()) {
    const task = await make('task', title, { status: statuses[index % 4], priority: ['high', 'medium', 'low'][index % 3], due: `2026-03-${String(10 + index).padStart(2, '0')}`, tags: index < 3 ? [TAG, 'windows'] : ['office'] }, project.id);
    if (title === LONG_TASK) ids.longTask = task.id;
    ids.parents = { ...ids.parents, [task.id]: project.id };
  }
  ids.timeEntry = (await make('time_entry', TIME_ENTRY[0], TIME_ENTRY[1], project.id)).id;
  ids.parents[ids.timeEntry] = project.id;
  for (const [title, props] of ENTRIES) await make('financial_entry', title, props, project.id);
  const projectProps = JSON.parse((await call('get_object', { id: project.id })).props);
  const rule = {
    id: 'rule-overdue', name: RULE, version: 2, enabled: false, stopOnError: true,
    trigger: { type: 'manual' }, conditions: { id: 'g', type: 'group', combinator: 'and', children: [] },
    actions: [{ id: 'a1', type: 'set_property', field: 'priority', value: 'urgent' }],
  };
  await call('update_object', { id: project.id, props: JSON.stringify({ ...projectProps, _automations: [rule] }), expectedUpdatedAt: (await call('get_object', { id: project.id })).updated_at });
  const manuscript = await make('corvane.typewriter.manuscript', MANUSCRIPT);
  ids.manuscript = manuscript.id;
  await make('corvane.typewriter.character', CHARACTER, { 'tw.manuscriptId': manuscript.id }, manuscript.id);
  ids.note = (await make('note', NOTE, {}, undefined, 'The north windows let in the cold. Ask about double glazing.')).id;
  const space = await make('space', SPACE);
  ids.space = space.id;
  await make('task', SPACE_TASK, { status: 'triage' }, space.id);
  await make('note', SPACE_NOTE, {}, space.id, 'Before Friday:\n- [ ] Buy light bulbs');
  await app.driver.navigate().refresh();
  await waitFor(() => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not come back');
});

after(async () => {
  await app?.stop();
  app?.home.remove();
});

const OWN = [PROJECT, ...TASKS, TAG, ...ENTRIES.map(([title]) => title), TIME_ENTRY[0], 'Ola Nowak', NOTE, MANUSCRIPT, CHARACTER, RULE, SPACE, SPACE_TASK, SPACE_NOTE, 'Buy light bulbs', 'Before Friday:', 'The north windows let in the cold. Ask about double glazing.', 'office', 'windows'];

// One screenshot of the screen as opened, or one per view it lists (a script that scrolls a part
// of it into view).
async function shots(screen, label) {
  for (const [name, script] of screen.views ?? [['', '']]) {
    await app.run(`${script}; requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
    await app.screenshot(`real-${screen.name}${name ? `-${name}` : ''}-${label}`);
  }
}

// Screens walked only for the Polish sweep: every settings section and the project's and the
// manuscript's other tabs and layouts.
const SETTINGS = ['appearance', 'editor', 'files', 'hotkeys', 'plugins', 'recovery', 'ai-cleanup', 'updates', 'about'];
const sweepOnly = () => [
  ...SETTINGS.map((section) => ({
    name: `settings-${section}`,
    open: () => until(`.core-settings-nav [aria-current="page"][data-settings-section="${section}"]`, navigate({ settingsSection: section })),
  })),
  ...['timeline', 'milestones'].map((tab) => ({ name: `project-${tab}`, open: () => openObject(ids.project, '.core-object-tab-page', tab) })),
  ...[0, 1, 3, 4].map((index) => ({
    name: `project-layout-${index}`,
    open: async () => {
      await openObject(ids.project, '.core-views-layouts', 'tasks');
      // Clicked until the view is read and the button is the chosen one.
      await until(`.core-views-layouts button:nth-child(${index + 1})[aria-pressed="true"]`, `document.querySelectorAll('.core-views-layouts button')[${index}].click()`);
      await settle();
    },
  })),
  ...['manuscript', 'progress', 'board'].map((tab) => ({ name: `manuscript-${tab}`, open: () => openObject(ids.manuscript, '.core-object-tab-page', tab) })),
  { name: 'space-overview', open: () => openObject(ids.space, '.core-object-tab-page', 'overview') },
  { name: 'help', open: () => until('section.core-help', navigate({ section: 'help' })) },
];

test('each screen holds up with real content in both themes and sizes, and in Polish', async () => {
  const failures = [];
  const walk = async (label) => {
    for (const screen of screens) {
      try {
        await screen.open();
        await settle();
        await screen.check();
        await shots(screen, label);
      } catch (error) {
        failures.push(`${screen.name} ${label}: ${error.message}`);
        await app.screenshot(`real-failed-${screen.name}-${label}`).catch(() => {});
      }
    }
  };
  for (const [width, height] of SIZES) {
    await setPageSize(app, width, height);
    for (const theme of THEMES) {
      await setTheme(app, theme);
      await walk(`${theme}-${width}`);
    }
  }
  // The sweep below finds English where there is some: the note in English has its footer.
  await screens.find((screen) => screen.name === 'note').open();
  assert.ok((await app.run(ENGLISH, OWN, KEPT)).some((text) => text.includes('Created')), 'the English sweep found nothing in English');
  await setPageSize(app, 1440, 900);
  await setLanguage(app, 'pl');
  const english = [];
  for (const theme of THEMES) {
    await setTheme(app, theme);
    for (const screen of [...screens, ...sweepOnly()]) {
      try {
        await screen.open();
        await settle();
        await screen.check?.();
        await shots(screen, `${theme}-1440-pl`);
        if (theme === 'paper') for (const text of await app.run(ENGLISH, OWN, KEPT)) english.push(`${screen.name}: ${text}`);
      } catch (error) {
        failures.push(`${screen.name} ${theme} pl: ${error.message}`);
        await app.screenshot(`real-failed-${screen.name}-${theme}-pl`).catch(() => {});
      }
    }
  }
  await setLanguage(app, 'en');
  assert.deepEqual({ failures, english }, { failures: [], english: [] });
});
