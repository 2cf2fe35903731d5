// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { reconcile } from '../../../builtins/queries/draw';
import { renderQuery } from '../../../builtins/queries/query_block';
import { CACHE_MS, CHANGE_PAUSE_MS } from '../../../builtins/queries/runtime';
import { RenderHost, type CodeRenderer, type RenderCall } from '../../../editor/renders/host';
import { EditorEngine } from '../../../editor/surface/engine';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { fakeEvents } from '../../fake_events';

const t = (text: string, values?: Record<string, unknown>) =>
  (values?.count === 1 ? text.replace('results', 'result') : text).replace(/\{(\w+)\}/g, (_, name: string) => String(values?.[name] ?? ''));

const TASK_SCHEMA = JSON.stringify({ fields: { status: { type: 'select' }, due: { type: 'date' } } });

function object(id: string, fields: Partial<PluginObject> = {}): PluginObject {
  return { id, type: 'task', title: id, content: '', props: '{}', created_at: 1, updated_at: 1, archived_at: null, trashed_at: null, parent_id: null, ...fields };
}

// A plugin context over objects held in memory; `hold()` keeps the next
// object queries waiting until `release()`.
function fakeContext(objects: PluginObject[]) {
  const log: string[] = [];
  const opened: string[] = [];
  const reads = { types: 0 };
  const hub = fakeEvents();
  let gate: Promise<void> | null = null;
  let open: (() => void) | null = null;
  const context = {
    data: {
      types: {
        list: async () => {
          reads.types += 1;
          return [
            { name: 'task', schema: TASK_SCHEMA },
            { name: 'note', schema: '{}' },
          ];
        },
      },
      objects: {
        get: async (id: string) => objects.find((candidate) => candidate.id === id) ?? null,
        async query(query: { type: string; limit: number; parentId?: string }) {
          log.push(`query ${query.type}${query.parentId === undefined ? '' : ` in ${query.parentId}`}`);
          if (gate !== null) {
            await gate;
          }
          if (query.type === 'broken') {
            throw new Error('database is locked');
          }
          return objects.filter((o) => o.type === query.type && (query.parentId === undefined || o.parent_id === query.parentId)).slice(0, query.limit);
        },
      },
    },
    ui: { openObject: (id: string) => void opened.push(id) },
    i18n: { t },
    events: hub.events,
  };
  const emit = hub.emit;
  return {
    context,
    log,
    opened,
    reads,
    // A change as the page announces one: the workspace event, then the object's.
    change(event?: string, changed?: { id: string; type: string }) {
      emit('workspace.changed');
      if (event !== undefined) {
        emit(event, changed);
      }
    },
    hold() {
      gate = new Promise((resolve) => (open = resolve));
    },
    release() {
      gate = null;
      open?.();
    },
  };
}

let now = 1_000_000;
const clock = () => now;

function draw(context: object, source: string, objectId: string | null = 'note-1') {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const call: RenderCall = {
    container,
    language: 'corvane',
    source,
    objectId,
    plugin: context as Record<string, unknown>,
    theme: { mode: 'paper', token: () => '' },
    readOnly: false,
    updateSource: () => false,
  };
  const handle = renderQuery(call, clock);
  const text = (selector: string) => Array.from(container.querySelectorAll(selector)).map((node) => node.textContent);
  return { container, handle, text, ready: () => container.classList.contains('nq-ready') };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const TASKS = 'type: task\nstatus: open\nsort: due\nas: table';

beforeEach(() => {
  vi.useFakeTimers();
  document.body.replaceChildren();
  now += CACHE_MS * 10;
});
afterEach(() => vi.useRealTimers());

describe('query block drawing', () => {
  it('draws the matching objects as a table whose rows open them; titles stay text', async () => {
    const fake = fakeContext([
      object('b', { title: 'Second', props: '{"status":"open","due":"2026-05-02"}' }),
      object('a', { title: '<img src=x onerror="window.hit=1">', props: '{"status":"open","due":"2026-05-01"}' }),
      object('c', { title: '', props: '{"status":"open"}' }),
      object('d', { title: 'Closed', props: '{"status":"done"}' }),
    ]);
    const block = draw(fake.context, TASKS);
    await Promise.resolve();
    expect(block.text('.nq-running')).toEqual(['Running query…']);
    await settle();
    expect(block.text('.nq-header .nq-cell')).toEqual(['title', 'status', 'due']);
    expect(block.text('.nq-table > .nq-row > .nq-cell:first-child')).toEqual(['<img src=x onerror="window.hit=1">', 'Second', 'Untitled']);
    expect(block.container.querySelector('img')).toBeNull();
    expect(block.container.querySelector<HTMLElement>('.nq-table')!.style.getPropertyValue('--nq-columns')).toBe('3');
    expect(block.text('.nq-summary')).toEqual(['3 results · task']);
    expect(block.text('.nq-help > summary')).toEqual(['How this block works']);
    expect(block.ready()).toBe(true);
    block.container.querySelectorAll<HTMLElement>('.nq-row')[1].click();
    expect(fake.opened).toEqual(['b']);
  });

  it.each([
    ['31 matches, 20 shown', 'type: task\nlimit: 20', Array.from({ length: 31 }, (_, i) => object(`t${i}`)), '20 of 31 · task', []],
    ['unreadable properties', 'type: task\nas: list', [object('x'), object('y', { props: '{oops' }), object('z', { props: 'nope' })], '1 result · 2 skipped (unreadable properties) · task', []],
    [
      'a fetch cut at 1,000',
      'type: task\nas: count',
      Array.from({ length: 1000 }, (_, i) => object(`t${i}`)),
      '1000 results · task',
      ['⚠ This workspace has more than 1000 of these — the list above is the most recently edited ones, so it may be incomplete.'],
    ],
  ])('summary with %s', async (_name, source, objects, summary, warning) => {
    const block = draw(fakeContext(objects).context, source);
    await settle();
    expect(block.text('.nq-summary')).toEqual([summary]);
    expect(block.text('.nq-warning')).toEqual(warning);
  });

  it('shows a count large with the types beneath, and says when nothing matches', async () => {
    const fake = fakeContext([object('a', { props: '{"status":"open"}' })]);
    const count = draw(fake.context, 'type: task, note\nstatus: open\nas: count');
    const none = draw(fake.context, 'type: task\nstatus: blocked');
    await settle();
    expect([count.text('.nq-count-number'), count.text('.nq-count-types')]).toEqual([['1'], ['task, note']]);
    expect(none.text('.nq-empty')).toEqual(['Nothing matches this query.']);
  });

  it.each([
    ['a type the workspace lacks', 'type: Task\nstatus: open', ['Query error'], [['type: Task', 'no such type: Task']]],
    [
      'seven parse errors, six listed',
      'type: task\na: 1\nb: 2\nc: 3\nd: 4\nlimit: 0\nas: grid\nfields: x',
      ['7 query errors'],
      [['a: 1'], ['b: 2'], ['c: 3'], ['d: 4'], ['limit: 0', 'limit must be a positive number'], ['as: grid', 'as must be "table", "list" or "count"']],
    ],
    ['a failing read', 'type: broken', ['Query error'], [['', 'database is locked']]],
  ])('draws the error box for %s', async (_name, source, title, items) => {
    const fake = fakeContext([]);
    fake.context.data.types.list = async () => [{ name: 'task', schema: TASK_SCHEMA }, { name: 'broken', schema: '{}' }];
    const block = draw(fake.context, source);
    await settle();
    expect(block.text('.nq-error-title')).toEqual(title);
    const shown = Array.from(block.container.querySelectorAll('.nq-error-item')).map((item) => [item.querySelector('.nq-error-line')!.textContent, item.querySelector('.nq-error-message')!.textContent]);
    expect(shown.map((pair, i) => pair.slice(0, items[i].length))).toEqual(items);
    expect(block.container.querySelector('[role="alert"]')).not.toBeNull();
    expect(block.ready()).toBe(false);
  });

  it('reads the note parent for "parent: here", and the whole workspace for a note at the root', async () => {
    const fake = fakeContext([object('note-1', { type: 'note', parent_id: 'p' }), object('root-note', { type: 'note' }), object('in', { parent_id: 'p' }), object('out')]);
    const inside = draw(fake.context, 'type: task\nparent: here\nas: list', 'note-1');
    const top = draw(fake.context, 'type: task\nparent: here\nas: list', 'root-note');
    await settle();
    expect([inside.text('.nq-row'), top.text('.nq-row')]).toEqual([['in'], ['in', 'out']]);
    expect(fake.log).toEqual(['query task in p', 'query task']);
  });
});

describe('query block runs', () => {
  it('shows a ninth block in a note only as a notice, and a disposed block frees its place', async () => {
    const fake = fakeContext([object('a')]);
    const blocks = Array.from({ length: 9 }, (_, i) => draw(fake.context, `type: task\nlimit: ${i + 1}`));
    const other = draw(fake.context, 'type: task\nlimit: 9', 'note-2');
    await settle();
    expect(blocks.map((block) => block.ready())).toEqual([true, true, true, true, true, true, true, true, false]);
    expect(blocks[8].text('.nq-block')).toEqual(['This note has more than 8 query blocks; the rest are shown as plain code.']);
    expect(other.ready()).toBe(true);
    expect(fake.log).toHaveLength(9);
    blocks[0].handle.dispose();
    blocks[8].handle.dispose();
    expect(draw(fake.context, 'type: task\nlimit: 10').text('.nq-notice')).toEqual([]);
    await settle();
    expect(fake.log).toHaveLength(10);
  });

  it('draws a result of the last 15 seconds again without a query', async () => {
    const fake = fakeContext([object('a')]);
    const first = draw(fake.context, 'type: task');
    await settle();
    first.handle.dispose();
    expect(fake.log).toEqual(['query task']);
    const again = draw(fake.context, 'type: task');
    await settle();
    expect([fake.log.length, again.text('.nq-summary')]).toEqual([1, ['1 result · task']]);
    now += CACHE_MS;
    const late = draw(fake.context, 'type: task');
    await Promise.resolve();
    expect(late.text('.nq-running')).toEqual(['Running query…']);
    await settle();
    expect(fake.log).toHaveLength(2);
  });

  it('runs one block at a time, in the order they asked, and a disposed block ignores its late answer', async () => {
    const fake = fakeContext([object('a'), object('n', { type: 'note' })]);
    fake.hold();
    const first = draw(fake.context, 'type: task, note');
    const second = draw(fake.context, 'type: note');
    await settle();
    expect(fake.log).toEqual(['query task']);
    first.handle.dispose();
    fake.release();
    await settle();
    expect(fake.log).toEqual(['query task', 'query note', 'query note']);
    expect(first.container.childElementCount).toBe(0);
    expect(second.text('.nq-summary')).toEqual(['1 result · note']);
  });

  it('runs again after a change that touches what it read, never for the note itself being saved', async () => {
    const fake = fakeContext([object('a'), object('note-1', { type: 'note' })]);
    const block = draw(fake.context, 'type: task\nas: list');
    await settle();
    fake.change('object.updated', { id: 'note-1', type: 'note' });
    await vi.advanceTimersByTimeAsync(CHANGE_PAUSE_MS);
    expect(fake.log).toEqual(['query task']);
    // A new task: the block runs again, keeping its list on screen meanwhile.
    fake.change('object.created', { id: 'b', type: 'task' });
    fake.change('object.updated', { id: 'note-1', type: 'note' });
    expect(block.text('.nq-running')).toEqual([]);
    await vi.advanceTimersByTimeAsync(CHANGE_PAUSE_MS);
    expect(fake.log).toEqual(['query task', 'query task']);
    // A shown object turned into another type, and a change the page cannot name.
    fake.change('object.updated', { id: 'a', type: 'note' });
    await vi.advanceTimersByTimeAsync(CHANGE_PAUSE_MS);
    expect(fake.reads.types).toBe(1);
    // A change without an object may be a type's: the types are read again.
    fake.change();
    await vi.advanceTimersByTimeAsync(CHANGE_PAUSE_MS);
    expect([fake.log.length, fake.reads.types]).toEqual([4, 2]);
    // The result of the last run is what a redraw within 15 seconds shows.
    block.handle.dispose();
    draw(fake.context, 'type: task\nas: list');
    await settle();
    expect(fake.log).toHaveLength(4);
  });
});

describe('query block redraws', () => {
  it.each([
    ['table', 'type: task\nas: table'],
    ['list', 'type: task\nas: list'],
    ['count', 'type: task\nas: count'],
    ['nothing matching', 'type: task\nstatus: done'],
  ])('a run that gets the same answer touches no node (%s)', async (_, source) => {
    const fake = fakeContext([object('a', { title: 'Alpha', props: '{"status":"open"}' })]);
    const block = draw(fake.context, source);
    await settle();
    let mutations = 0;
    const observer = new MutationObserver((records) => (mutations += records.length));
    observer.observe(block.container, { subtree: true, childList: true, characterData: true });
    // A change the page cannot name runs every block again.
    fake.change();
    await vi.advanceTimersByTimeAsync(CHANGE_PAUSE_MS);
    await settle();
    observer.disconnect();
    expect([fake.log.length, mutations]).toEqual([2, 0]);
  });

  it('keeps the rows that show the same, and draws the changed ones anew', async () => {
    const tasks = [object('a', { title: 'Alpha' }), object('b', { title: 'Beta' }), object('c', { title: 'Gamma' })];
    const fake = fakeContext(tasks);
    const block = draw(fake.context, 'type: task\nsort: title');
    await settle();
    const before = Array.from(block.container.querySelectorAll('.nq-table > .nq-row'));
    tasks[1].title = 'Delta';
    fake.change('object.updated', { id: 'b', type: 'task' });
    await vi.advanceTimersByTimeAsync(CHANGE_PAUSE_MS);
    const after = Array.from(block.container.querySelectorAll('.nq-table > .nq-row'));
    expect(after.map((row) => row.firstElementChild!.textContent)).toEqual(['Alpha', 'Delta', 'Gamma']);
    expect([after[0] === before[0], after[1] === before[1], after[2] === before[2]]).toEqual([true, false, true]);
  });
});

describe('reconcile', () => {
  // The last column: how many nodes are inserted (a move counts as one).
  it.each([
    ['abc', 'xabc', 1],
    ['abcd', 'bda', 2],
    ['abc', '', 0],
    ['', 'ab', 2],
    ['abcde', 'eabd', 1],
    ['abcde', 'xbcde', 1],
    ['abcde', 'xbcd', 1],
    ['abcde', 'bcdex', 1],
    ['abcde', 'acd', 0],
  ])('%s to %s', (from, to, inserted) => {
    const nodes = new Map([...'abcdex'].map((name) => [name, document.createElement(name === 'x' ? 'hr' : 'p')]));
    const parent = document.createElement('div');
    parent.append(...[...from].map((name) => nodes.get(name)!));
    const kept = [...to].filter((name) => from.includes(name));
    const insert = vi.spyOn(parent, 'insertBefore');
    reconcile(parent, [...to].map((name) => nodes.get(name)!));
    expect(Array.from(parent.childNodes)).toEqual([...to].map((name) => nodes.get(name)));
    expect(kept.every((name) => nodes.get(name)!.parentNode === parent)).toBe(true);
    expect(insert).toHaveBeenCalledTimes(inserted);
  });
});

describe('query blocks in the editor', () => {
  const eight = Array.from({ length: 8 }, (_, i) => `Paragraph ${i}\n\n\`\`\`corvane\ntype: task\nlimit: ${i + 1}\n\`\`\``).join('\n\n');

  function editor(fake: ReturnType<typeof fakeContext>, objectId: { current: string }) {
    const root = document.createElement('div');
    root.contentEditable = 'true';
    document.body.replaceChildren(root);
    let renders = 0;
    const renderer: CodeRenderer = {
      pluginId: 'corvane.queries',
      language: 'corvane',
      render: (call) => {
        renders += 1;
        return renderQuery(call, clock);
      },
      persistent: true,
      context: fake.context,
    };
    const host = new RenderHost({ renderers: () => new Map([['corvane', renderer]]), objectId: () => objectId.current, theme: () => ({ mode: 'paper', token: () => '' }) });
    const engine = new EditorEngine(root, { dashList: true, readOnly: false, displaySource: (s) => s, decorate: host.decorate });
    engine.receive(eight, true);
    return { engine, root, renders: () => renders, notices: () => root.querySelectorAll('.nq-notice').length, ready: () => root.querySelectorAll('.nq-ready').length };
  }

  it('keeps eight blocks drawn while the note around them is edited, rebuilt and saved', async () => {
    const fake = fakeContext([object('a')]);
    const note = { current: 'note-1' };
    const { engine, renders, notices, ready } = editor(fake, note);
    await settle();
    expect([renders(), ready(), fake.log.length]).toEqual([8, 8, 8]);
    for (let i = 0; i < 5; i += 1) {
      engine.apply({ text: engine.text.replace('Paragraph 3', `Paragraph 3${'x'.repeat(i + 1)}`).replace(/Paragraph 3x*/, `Paragraph 3${'x'.repeat(i + 1)}`), caret: 0 }, false);
      engine.receive(engine.text, true);
      fake.change('object.updated', { id: 'note-1', type: 'note' });
      engine.decorate(true);
      await vi.advanceTimersByTimeAsync(CHANGE_PAUSE_MS);
    }
    expect([renders(), notices(), ready(), fake.log.length]).toEqual([8, 0, 8, 8]);
    // A block whose own text changes draws again, and the note still has eight.
    engine.apply({ text: engine.text.replace('limit: 8', 'limit: 80'), caret: 0 }, true);
    await settle();
    expect([renders(), notices(), ready()]).toEqual([9, 0, 8]);
  });

  it('draws identical blocks again when the editor shows another note', async () => {
    const fake = fakeContext([object('a')]);
    const note = { current: 'note-1' };
    const { engine, renders } = editor(fake, note);
    await settle();
    note.current = 'note-2';
    // Showing a text always ends with a pass.
    engine.receive(eight.replace('Paragraph 0', 'Another note'));
    await settle();
    expect(renders()).toBe(16);
    expect(fake.log).toHaveLength(16);
  });
});
