import { describe, expect, it, vi } from 'vitest';

import {
  CORE_COMMANDS,
  EDITOR_EXTENSIONS,
  QUERIES,
  coreEdit,
  filterCommands,
  linkEdit,
  offeredCommands,
  pluginSummary,
  blockEdit,
  formatEdit,
  type OfferContext,
  type PluginSource,
} from '../../../editor/menus/commands';
import { MenuController, type LinkTarget, type MenuDeps } from '../../../editor/menus/controller';
import type { FormatAction } from '../../../editor/menus/format_actions';
import { mediaExtension, pictureLine, toBase64, BASE64_CHUNK } from '../../../editor/menus/image';
import { menuPlace } from '../../../editor/menus/placement';
import { snapshotOffers } from '../../../editor/menus/plugin_rows';
import { linkTrigger, slashTrigger } from '../../../editor/menus/triggers';
import type { ExtensionSnapshot } from '../../../plugins/types';
import { t } from '../../../i18n';

const ZWSP = '\u200b';

const upper: FormatAction = { id: 'upper-case', label: 'UPPER CASE', jsonOnly: false, run: (code) => ({ code: code.toUpperCase() }) };
const pretty: FormatAction = {
  id: 'json-pretty',
  label: 'Pretty print JSON',
  jsonOnly: true,
  run: (code) => {
    try {
      return { code: JSON.stringify(JSON.parse(code), null, 2) };
    } catch {
      return { error: 'This is not valid JSON, so nothing was changed.' };
    }
  },
};

function context(extra: Partial<OfferContext> = {}): OfferContext {
  return {
    active: new Set<string>(),
    codeLanguage: null,
    actions: [upper, pretty],
    plugins: [],
    translate: (text) => text,
    pluginText: (_id, text) => text,
    ...extra,
  };
}

const ids = (ctx: OfferContext, filter = '') => filterCommands(offeredCommands(ctx), filter).map((c) => c.id);
const names = offeredCommands(context()).map((c) => c.name);

// The text and caret an edit makes (an edit may also name the stretch it replaced).
const textAndCaret = (edit: { text: string; caret: number }) => ({ text: edit.text, caret: edit.caret });

describe('triggers', () => {
  it.each([
    ['/', 0, ''],
    ['Some text /', 10, ''],
    ['line\n/head', 5, 'head'],
    ['/bullet li', 0, 'bullet li'],
    ['Write /numbered list', 6, 'numbered list'],
  ])('%j opens the command menu from %i with filter %j', (text, from, filter) => {
    expect(slashTrigger(text, text.length, names)).toEqual({ mode: 'command', from, to: text.length, filter });
  });

  it.each([
    'a/b', // inside a word
    'https://example', // an address
    '/bullet  li', // two blanks in a row
    '/ bullet', // begins with a blank
    '/nothing here', // words no command name begins with
    '/head\nnext', // the rule stops at the line feed
  ])('%j opens nothing', (text) => {
    expect(slashTrigger(text, text.length, names)).toBeNull();
  });

  it('takes the automatic "]]" after the caret into the link range', () => {
    expect(linkTrigger('See [[Pro]]', 9)).toEqual({ mode: 'link', from: 4, to: 11, filter: 'Pro' });
    expect(linkTrigger('See [[Pro', 9)).toEqual({ mode: 'link', from: 4, to: 9, filter: 'Pro' });
    expect(linkTrigger('[[done]] and', 12)).toBeNull();
    expect(linkTrigger('[[a\nb', 5)).toBeNull();
  });
});

function entry(pluginId: string, commands: Record<string, unknown>[] = []): ExtensionSnapshot {
  return { pluginId, commands, views: [], settings: [], codeBlocks: [], objectTabs: [], slots: {}, providedTypes: [], proseProfiles: [] };
}

const fromSnapshot = (snapshot: ExtensionSnapshot[], filter = '') => ids(context({ ...snapshotOffers(snapshot) }), filter);

describe('offered commands', () => {
  it('offers the plugin-bound core commands only with their plugin active', () => {
    const always = CORE_COMMANDS.filter((c) => c.needs === undefined).map((c) => c.id);
    expect(fromSnapshot([])).toEqual(always);
    const extensions = fromSnapshot([entry(EDITOR_EXTENSIONS)]);
    expect(extensions).toEqual(expect.arrayContaining(['compare', 'mermaid']));
    expect(extensions).not.toContain('query');
    expect(fromSnapshot([entry(QUERIES)])).toContain('query');
    expect(fromSnapshot([entry(QUERIES)])).not.toContain('mermaid');
  });

  it('takes block inserters and creators from the snapshot, not creators that opt out', () => {
    const snapshot = [
      entry('acme.tools', [
        { id: 'stamp', name: 'Stamp', description: 'A dated stamp', insertsBlock: { language: 'text' }, execute: () => 'now' },
        { id: 'deal', name: 'New deal', creates: { objectType: 'acme.deal', label: 'Deal' }, execute: () => ({ id: 'd' }) },
        { id: 'quiet', name: 'Quiet maker', creates: { objectType: 'acme.x', label: 'X', slashMenu: false }, execute: () => ({ id: 'x' }) },
        { id: 'plain', name: 'Plain command', execute: () => undefined },
      ]),
    ];
    const rows = offeredCommands(context({ ...snapshotOffers(snapshot) })).filter((c) => c.pluginId === 'acme.tools');
    expect(rows.map((c) => [c.id, c.kind, c.language, c.description])).toEqual([
      ['stamp', 'plugin-block', 'text', 'A dated stamp'],
      ['deal', 'plugin', undefined, ''],
    ]);
    expect(fromSnapshot(snapshot, 'dated')).toEqual(['stamp']);
  });

  it('filters by name, id, plugin or description and offers format rows only in code blocks', () => {
    expect(ids(context(), 'head')).toEqual(['heading-1', 'heading-2', 'heading-3']);
    expect(ids(context(), 'bullet li')).toEqual(['bullet-list']);
    expect(ids(context(), 'zzz')).toEqual([]);
    expect(ids(context({ codeLanguage: 'python' }), 'format')).toEqual(['code-format:upper-case']);
    expect(ids(context({ codeLanguage: 'json' }), 'format')).toEqual(['code-format:upper-case', 'code-format:json-pretty']);
    expect(ids(context({ codeLanguage: null }), 'format')).toEqual([]);
  });

  it('puts plugin commands last, found by plugin id', () => {
    const plugin: PluginSource = { pluginId: 'acme.tools', id: 'stamp', name: 'Stamp', description: '', language: 'text', command: {} };
    const all = offeredCommands(context({ plugins: [plugin] }));
    expect(all.at(-1)).toMatchObject({ kind: 'plugin-block', id: 'stamp', language: 'text' });
    expect(ids(context({ plugins: [plugin] }), 'acme')).toEqual(['stamp']);
  });
});

describe('picks', () => {
  const core = (id: string) => CORE_COMMANDS.find((c) => c.id === id)!;

  it.each([
    ['heading-1', 'a /h', 2, 4, 'a # ', 4],
    ['code-block', 'x\n/code', 2, 7, `x\n\`\`\`\n\n\`\`\`\n${ZWSP}`, 6],
    ['code-block', '/code\nafter', 0, 5, '```\n\n```\nafter', 4],
    ['table', '/table', 0, 6, `|  |  |\n| --- | --- |\n|  |  |\n${ZWSP}`, 2],
    ['link', 'go /link now', 3, 8, 'go [](https://) now', 4],
    ['divider', '/div  ', 0, 4, `---\n${ZWSP}  `, 3],
  ])('%s over %j', (id, text, from, to, expected, caret) => {
    expect(textAndCaret(coreEdit(core(id), text, from, to))).toEqual({ text: expected, caret });
  });

  it.each([
    ['Project plan', '[[Project plan]]'],
    ['Odd ] title', '[[id-1]]'],
    ['A | B', '[[id-1]]'],
    ['Two\nlines', '[[id-1]]'],
    ['', '[[id-1]]'],
  ])('links %j as %j, consuming the range', (title, link) => {
    expect(textAndCaret(linkEdit({ id: 'id-1', title }, 'See [[Pr]] now', 4, 10))).toEqual({ text: `See ${link} now`, caret: 4 + link.length });
  });

  it('puts a plugin block on its own lines with a line after it', () => {
    expect(textAndCaret(blockEdit('```text\nhi\n```', 'ab /x', 3, 5))).toEqual({ text: `ab \n\`\`\`text\nhi\n\`\`\`\n${ZWSP}`, caret: 4 + 14 });
    expect(textAndCaret(blockEdit('```t\n1\n```', '/x\nrest', 0, 2))).toEqual({ text: '```t\n1\n```\n\nrest', caret: 10 });
  });

  it('formats the block holding the range and reports a refusal', () => {
    expect(formatEdit(upper, 'a\n```\nabc\n```\nz', 6)).toEqual({ text: 'a\n```\nABC\n```\nz', caret: 9 });
    expect(formatEdit(pretty, '```json\n{x\n```', 8)).toEqual({ error: 'This is not valid JSON, so nothing was changed.' });
  });

  it.each([
    ['done', 'Make: done'],
    [{ id: 'n', title: 'Q3', type: 'work_item' }, 'Make: work item “Q3” is ready.'],
    [{ packId: 'crm' }, 'Make: work pack “crm” is ready.'],
    [{ modelCount: 3 }, 'Make: 3 work models are available.'],
    [{ automations: [1, 2] }, 'Make: 2 automation rules loaded.'],
    [{ rootId: 'r' }, 'Make: workspace content is ready.'],
    [42, 'Make: completed.'],
    [{}, 'Make: completed.'],
  ])('summarises %j', (result, text) => {
    expect(pluginSummary('Make', result, t)).toBe(text);
  });
});

describe('picture', () => {
  it.each([
    ['image/svg+xml', 'svg'],
    ['image/x-ms-bmp', 'bmp'],
    ['image/PNG', 'png'],
    ['image/jpeg', 'jpeg'],
    ['', 'png'],
  ])('%j is stored as %j', (mime, ext) => {
    expect(mediaExtension(mime)).toBe(ext);
  });

  it('keeps the picture on one line and encodes across chunk edges', () => {
    const name = '0a1b2c3d-0000-4000-8000-00000000000a.png';
    expect(pictureLine('a[b]\nc.png', `/home/u/.local/share/com.corvane.app/media/${name}`)).toBe(`![ab c.png](media/${name})`);
    const bytes = Uint8Array.from({ length: BASE64_CHUNK * 2 + 5 }, (_, i) => (i * 7) % 256);
    expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
});

describe('placement', () => {
  it('opens below with room, above without, never past the body top', () => {
    const body = { width: 800, height: 600 };
    const below = menuPlace({ left: 790, top: 100, bottom: 120, roomBelow: 500, roomAbove: 100 }, body);
    expect(below).toEqual({ left: 374, width: 420, maxHeight: 288, top: 126, bottom: null });
    const above = menuPlace({ left: 2, top: 560, bottom: 580, roomBelow: 20, roomAbove: 560 }, body);
    expect(above).toEqual({ left: 6, width: 420, maxHeight: 288, top: null, bottom: 554 });
    expect(menuPlace({ left: 0, top: 60, bottom: 80, roomBelow: 10, roomAbove: 60 }, body).maxHeight).toBe(48);
  });
});

// A fake editor holding the text the controller edits.
function fixture(text: string, objects: LinkTarget[] = []) {
  const state = { text, applied: 0, caret: -1, notices: [] as string[], errors: [] as unknown[], images: [] as number[], page: null as string | null };
  const frames: (() => void)[] = [];
  const handle = {
    apply: vi.fn((edit: { text: string; caret: number }) => {
      state.text = edit.text.replaceAll(ZWSP, '');
      state.caret = edit.caret;
      state.applied += 1;
    }),
    placeCaret: (edit: { caret: number }) => void (state.caret = edit.caret),
    text: () => state.text,
    caretRect: () => null,
    codeLanguage: () => null,
    applyImagePaste: () => undefined,
    applyPaste: () => undefined,
  };
  const deps: MenuDeps = {
    handle: () => handle,
    objects: () => objects,
    openId: () => 'open',
    editVersion: () => 1,
    pageText: () => state.page ?? state.text,
    offers: () => ({ active: new Set(), actions: [], plugins: [], translate: (s) => s, pluginText: (_p, s) => s }),
    translate: t,
    pluginName: (id) => id,
    measure: () => null,
    notice: (text) => void state.notices.push(text),
    error: (error) => void state.errors.push(error),
    reloadLists: () => undefined,
    pickImage: (at) => void state.images.push(at),
    nextFrame: (run) => void frames.push(run),
  };
  const menu = new MenuController(deps);
  return { menu, state, frames };
}

function target(id: string, title: string, updated_at: number): LinkTarget {
  return { id, title, type: 'note', content: '', props: '{}', updated_at };
}

describe('menu controller', () => {
  it('picks with Enter, moves with the arrows and leaves unmatched keys to the editor', async () => {
    const { menu, state } = fixture('/head');
    menu.check(state.text, 5);
    expect(menu.state.rows.map((r) => r.label)).toEqual(['Heading 1', 'Heading 2', 'Heading 3']);
    expect(menu.key('ArrowUp')).toBe(true);
    expect(menu.state.active).toBe(2);
    expect(menu.key('ArrowDown')).toBe(true);
    expect(menu.key('Enter')).toBe(true);
    await Promise.resolve();
    expect(state.text).toBe('# ');
    expect(menu.state.open).toBe(false);

    menu.check('/zzz', 4);
    expect(menu.state.open && menu.state.rows.length === 0).toBe(true);
    expect(menu.key('Enter')).toBe(false);
    expect(menu.key('Escape')).toBe(true);
    expect(menu.state.open).toBe(false);
  });

  it('ranks link rows by title start, skips the open object and consumes the "]]"', async () => {
    const objects = [target('a', 'My project plan', 9), target('open', 'Project here', 9), target('b', 'Project plan', 1), target('c', 'Other', 5)];
    const { menu, state } = fixture('See [[Pro]]', objects);
    menu.check(state.text, 9);
    expect(menu.state.rows.map((r) => r.key)).toEqual(['b', 'a']);
    await menu.pick(0);
    expect(state.text).toBe('See [[Project plan]]');
    expect(state.caret).toBe(20);
  });

  it('closes once the caret line no longer triggers, and removes the range before the image picker', async () => {
    const { menu, state } = fixture('x /ima');
    menu.check(state.text, 6);
    expect(menu.state.open).toBe(true);
    menu.check('x /ima ', 7);
    expect(menu.state.open).toBe(false);
    menu.check(state.text, 6);
    await menu.pick(0);
    expect(state.text).toBe('x ');
    expect(state.images).toEqual([2]);
  });

  it('places the caret again on later frames only while the page lags, at most ten times', async () => {
    const { menu, state, frames } = fixture('/quote');
    menu.check(state.text, 6);
    await menu.pick(0);
    expect(frames).toHaveLength(0);
    state.text = '/quote';
    menu.check(state.text, 6);
    // The page's text never catches up with the editor's.
    state.page = 'lagging';
    await menu.pick(0);
    let runs = 0;
    while (frames.length > 0) {
      frames.shift()!();
      runs += 1;
    }
    expect(runs).toBe(10);
  });
});
