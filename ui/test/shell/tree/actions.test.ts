import { afterEach, describe, expect, it, vi } from 'vitest';

import { useTransport } from '../../../bridge';
import type { StoredObject } from '../../../bridge/core';
import { t } from '../../../i18n';
import type { NoticeAction } from '../../../shell/components/notice_center';
import { createTreeActions, type TreeActionDeps, type TreePage } from '../../../shell/tree/actions';
import { fakeBridge, type FakeBridge } from '../../fake_bridge';

const GUARD_TEXT = 'The open note has changes that could not be saved, so nothing was moved. Save it and try again.';

function object(id: string, type: string, parent: string | null = null, props = '{}', created = 1): StoredObject {
  return {
    id,
    type,
    title: id,
    content: `{"text":"${id}"}`,
    props,
    created_at: created,
    updated_at: 100,
    archived_at: null,
    trashed_at: null,
    parent_id: parent,
  };
}

// An in-memory store behind the fake transport: the commands the tree uses,
// with `updated_at` checks as the back end makes them.
function fakeStore(initial: StoredObject[]) {
  const rows = new Map<string, StoredObject>(initial.map((o) => [o.id, { ...o }]));
  let clock = 1000;
  const need = (id: unknown) => {
    const found = rows.get(String(id));
    if (found === undefined) {
      throw new Error('not_found');
    }
    return found;
  };
  const bridge: FakeBridge = fakeBridge({
    get_object: ({ id }) => {
      const row = rows.get(String(id));
      return row === undefined ? null : { ...row };
    },
    move_object: ({ id, newParentId }) => {
      need(id).parent_id = (newParentId as string | undefined) ?? null;
      need(id).updated_at = ++clock;
      return null;
    },
    update_object: ({ id, expectedUpdatedAt, writer: _writer, ...patch }) => {
      const row = need(id);
      if (expectedUpdatedAt !== undefined && expectedUpdatedAt !== row.updated_at) {
        throw new Error('conflict: the object changed');
      }
      Object.assign(row, patch, { updated_at: ++clock });
      return { ...row };
    },
    trash_object: ({ id }) => {
      need(id).trashed_at = ++clock;
      return { ...need(id) };
    },
    restore_object: ({ id }) => {
      need(id).trashed_at = null;
      return { ...need(id) };
    },
    create_object: ({ type, title, content, props, parentId }) => {
      const id = `copy-${++clock}`;
      const row = { ...object(id, String(type), (parentId as string | undefined) ?? null, String(props)), title: String(title), content: String(content) };
      rows.set(id, row);
      return { ...row };
    },
  });
  const live = () => [...rows.values()].filter((o) => o.trashed_at === null).map((o) => ({ ...o }));
  return { bridge, rows, live };
}

// The shell around the actions: its list, page, busy counter and notices,
// each step written to `log`.
function shell(store: ReturnType<typeof fakeStore>, openId: string | null = null, guard: () => Promise<void> = async () => undefined) {
  const log: string[] = [];
  let list = store.live();
  const undo: NoticeAction[] = [];
  const page: TreePage & { current: StoredObject | null; previous: StoredObject | null; title?: string } = {
    current: openId === null ? null : (list.find((o) => o.id === openId) ?? null),
    previous: null,
    guard: async () => {
      log.push('guard');
      await guard();
    },
    close: () => {
      log.push('close');
      page.current = null;
    },
    show: (o) => {
      page.current = o;
    },
    editTitle: (title) => {
      page.title = title;
    },
  };
  const deps: TreeActionDeps = {
    objects: () => list,
    setObjects: (change) => {
      list = change(list);
    },
    reload: async () => {
      log.push('reload');
      list = store.live();
      return list;
    },
    page,
    open: (o) => log.push(`open ${o.id}`),
    expand: (ids) => log.push(`expand ${ids.join(',')}`),
    closeMoveDialog: () => undefined,
    busy: {
      run: async (operation) => {
        log.push('busy');
        return operation();
      },
    },
    notices: {
      showNotice: (text, action) => {
        log.push(`notice ${text}`);
        if (action !== undefined) {
          undo.push(action);
        }
      },
      showError: (error) => log.push(`error ${error instanceof Error ? error.message : String(error)}`),
    },
    t,
  };
  return { actions: createTreeActions(deps), log, page, undo, list: () => list };
}

// Lets an undo started from a notice (which nothing awaits) run to its notice.
const settled = (log: string[], last: string) => vi.waitFor(() => expect(log.at(-1)).toBe(last));

afterEach(() => useTransport(null));

describe('moving', () => {
  it('moves into a folder, replaces the listed copy, and undo moves it back expecting the new parent', async () => {
    const store = fakeStore([object('f', 'folder'), object('n', 'note')]);
    const s = shell(store, 'n');
    await s.actions.move('n', 'f');
    expect(store.bridge.callsOf('move_object')).toEqual([{ id: 'n', newParentId: 'f' }]);
    expect(s.list().find((o) => o.id === 'n')?.parent_id).toBe('f');
    expect(s.page.current?.parent_id).toBe('f');
    expect(s.log).toEqual(['busy', 'guard', 'expand f', 'notice Moved.']);

    s.undo[0].run();
    await settled(s.log, 'notice Move undone.');
    expect(store.bridge.callsOf('move_object')[1]).toEqual({ id: 'n' });
    expect(store.rows.get('n')?.parent_id).toBeNull();
  });

  it('moving to the top level says so, and moving to the current parent does nothing', async () => {
    const store = fakeStore([object('f', 'folder'), object('n', 'note', 'f')]);
    const s = shell(store);
    await s.actions.move('n', 'f');
    expect(store.bridge.callsOf('move_object')).toEqual([]);
    await s.actions.move('n', null);
    expect(s.log.at(-1)).toBe('notice Moved to top level.');
  });

  it.each([
    ['the object is gone', (rows: Map<string, StoredObject>) => rows.delete('n'), 'This item has changed. Open it again before moving it.'],
    ['the object is trashed', (rows: Map<string, StoredObject>) => (rows.get('n')!.trashed_at = 5), 'This item has changed. Open it again before moving it.'],
    ['the destination is trashed', (rows: Map<string, StoredObject>) => (rows.get('f')!.trashed_at = 5), 'The destination is in the Trash or no longer exists.'],
    ['the destination is gone', (rows: Map<string, StoredObject>) => rows.delete('f'), 'The destination is in the Trash or no longer exists.'],
  ])('refuses when %s', async (_case, change, text) => {
    const store = fakeStore([object('f', 'folder'), object('n', 'note')]);
    const s = shell(store);
    change(store.rows);
    await s.actions.move('n', 'f');
    expect(store.bridge.callsOf('move_object')).toEqual([]);
    expect(s.log.at(-1)).toBe(`error ${text}`);
  });

  it('an undo refuses when the object was moved elsewhere in the meantime', async () => {
    const store = fakeStore([object('f', 'folder'), object('g', 'folder'), object('n', 'note')]);
    const s = shell(store);
    await s.actions.move('n', 'f');
    store.rows.get('n')!.parent_id = 'g';
    s.undo[0].run();
    await settled(s.log, 'error This item has changed. Open it again before moving it.');
    expect(store.bridge.callsOf('move_object')).toHaveLength(1);
  });

  it('a failing guard of the open object stops the move with its text', async () => {
    const store = fakeStore([object('f', 'folder'), object('n', 'note')]);
    const s = shell(store, 'n', async () => {
      throw new Error(GUARD_TEXT);
    });
    await s.actions.move('n', 'f');
    expect(store.bridge.calls).toEqual([]);
    expect(s.log).toEqual(['busy', 'guard', `error ${GUARD_TEXT}`]);
  });
});

describe('reordering', () => {
  it('saves only the siblings whose number changed, one after another, with their own times', async () => {
    const store = fakeStore([
      object('a', 'note', 'p', '{"_order":10}'),
      object('b', 'note', 'p', '{"_order":20,"keep":1}'),
      object('c', 'note', 'p', '{"_order":30}'),
      object('p', 'folder'),
    ]);
    store.rows.get('b')!.updated_at = 200;
    const s = shell(store);
    await s.actions.reorder('c', 'b');
    expect(store.bridge.callsOf('update_object')).toEqual([
      { id: 'c', props: '{"_order":20}', expectedUpdatedAt: 100 },
      { id: 'b', props: '{"_order":30,"keep":1}', expectedUpdatedAt: 200 },
    ]);
    expect(s.list().find((o) => o.id === 'b')?.updated_at).toBeGreaterThan(200);
    expect(s.log).toEqual([]);
  });

  it('changes the list at once, and a failed save shows the error and reloads', async () => {
    const store = fakeStore([object('a', 'note'), object('b', 'note', null, '{}', 2)]);
    const s = shell(store);
    store.rows.get('b')!.updated_at = 999; // changed elsewhere since listed
    const running = s.actions.reorder('b', 'a');
    expect(s.list().map((o) => o.props)).toEqual(['{"_order":20}', '{"_order":10}']);
    await running;
    expect(store.bridge.callsOf('update_object').map((c) => c.id)).toEqual(['b']);
    expect(s.log).toEqual(['error conflict: the object changed', 'reload']);
    expect(s.list().map((o) => o.props)).toEqual(['{}', '{}']);
  });
});

describe('moving to the trash', () => {
  it('trashes a folder with its three children parents first, reopens the parent, and undo restores all four', async () => {
    const store = fakeStore([
      object('top', 'folder'),
      object('f', 'folder', 'top'),
      object('x', 'note', 'f', '{}', 3),
      object('sub', 'folder', 'f', '{}', 2),
      object('y', 'note', 'sub'),
    ]);
    const s = shell(store, 'y');
    await s.actions.trash('f');
    const trashed = store.bridge.callsOf('trash_object').map((c) => c.id);
    expect(trashed).toEqual(['f', 'sub', 'y', 'x']);
    // The open note was inside: saved first, closed, and its parent is gone too,
    // so nothing reopens.
    expect(s.log).toEqual(['busy', 'guard', 'close', 'reload', 'notice 4 items moved to the trash.']);
    expect(s.undo[0].label).toBe('Undo');

    s.undo[0].run();
    await settled(s.log, 'open y');
    expect(store.bridge.callsOf('restore_object').map((c) => c.id)).toEqual(trashed);
    expect(s.log.slice(-3)).toEqual(['busy', 'reload', 'open y']);
    expect(store.live()).toHaveLength(5);
  });

  it.each([
    ['the object open before it', 'other', 'open other'],
    ['the parent when the one before is trashed too', 'x', 'open top'],
    ['the parent when nothing was open before', null, 'open top'],
  ])('after trashing the open object reopens %s', async (_case, previous, opened) => {
    const store = fakeStore([object('top', 'folder'), object('f', 'folder', 'top'), object('x', 'note', 'f'), object('other', 'note')]);
    const s = shell(store, 'f');
    s.page.previous = previous === null ? null : store.live().find((o) => o.id === previous)!;
    await s.actions.trash('f');
    expect(s.log).toContain(opened);
  });

  it('the page trashes only its object, and a failure shows the error without closing anything', async () => {
    const store = fakeStore([object('f', 'folder'), object('x', 'note', 'f')]);
    const s = shell(store, 'f');
    await s.actions.trash('f', false);
    expect(store.bridge.callsOf('trash_object')).toEqual([{ id: 'f' }]);
    expect(s.log.at(-1)).toBe('notice 1 item moved to the trash.');

    const failing = fakeStore([object('n', 'note')]);
    failing.bridge.on('trash_object', () => {
      throw new Error('disk full');
    });
    const t2 = shell(failing, 'n');
    await t2.actions.trash('n');
    expect(t2.log).toEqual(['busy', 'guard', 'error disk full']);
    expect(t2.page.current?.id).toBe('n');
  });

  it('a failing guard stops the trash before anything is sent', async () => {
    const store = fakeStore([object('f', 'folder'), object('n', 'note', 'f')]);
    const s = shell(store, 'n', async () => {
      throw new Error(GUARD_TEXT);
    });
    await s.actions.trash('f');
    expect(store.bridge.calls).toEqual([]);
    expect(s.log.at(-1)).toBe(`error ${GUARD_TEXT}`);
  });
});

describe('duplicating', () => {
  it('creates "{name} (copy)" with the same content, props and parent, reloads and opens the copy', async () => {
    const source = { ...object('n', 'task', 'f', '{"due":"x"}'), title: '' };
    const store = fakeStore([object('f', 'folder'), source]);
    const s = shell(store, 'f');
    await s.actions.duplicate('n');
    const [sent] = store.bridge.callsOf('create_object');
    expect(sent).toEqual({ type: 'task', title: 'Untitled note (copy)', content: source.content, props: '{"due":"x"}', parentId: 'f' });
    expect(s.log).toEqual(['busy', 'reload', expect.stringMatching(/^open copy-/), 'notice Duplicated.']);
  });
});

describe('protecting from AI', () => {
  it("toggles the copy it read and saves it against that copy's time", async () => {
    const store = fakeStore([object('n', 'note', null, '{"a":1}')]);
    const s = shell(store);
    await s.actions.toggleProtect('n');
    expect(store.bridge.callsOf('update_object')).toEqual([{ id: 'n', props: '{"a":1,"_protected":true}', expectedUpdatedAt: 100 }]);
    expect(s.log).toEqual(['reload', 'notice Protected from AI.']);
    await s.actions.toggleProtect('n');
    expect(store.rows.get('n')?.props).toBe('{"a":1}');
    expect(s.log.at(-1)).toBe('notice No longer protected from AI.');
  });

  it('after a conflict toggles the fresh copy, not the stale one', async () => {
    const store = fakeStore([object('n', 'note')]);
    let reads = 0;
    store.bridge.on('get_object', ({ id }) => {
      const row = store.rows.get(String(id))!;
      const copy = { ...row };
      reads += 1;
      if (reads === 1) {
        // Protected elsewhere between this read and the save.
        Object.assign(row, { props: '{"_protected":true,"b":2}', updated_at: 555 });
      }
      return copy;
    });
    const s = shell(store);
    await s.actions.toggleProtect('n');
    expect(store.bridge.callsOf('update_object').map((c) => [c.props, c.expectedUpdatedAt])).toEqual([
      ['{"_protected":true}', 100],
      ['{"b":2}', 555],
    ]);
    expect(s.log).toEqual(['reload', 'notice No longer protected from AI.']);
  });

  it('gives up after 8 retries and shows the conflict', async () => {
    const store = fakeStore([object('n', 'note')]);
    store.bridge.on('update_object', () => {
      throw new Error('conflict: the object changed');
    });
    const s = shell(store);
    await s.actions.toggleProtect('n');
    expect(store.bridge.callsOf('update_object')).toHaveLength(9);
    expect(s.log).toEqual(['error conflict: the object changed']);
  });
});

describe('renaming', () => {
  it.each([
    ['blank', '   '],
    ['unchanged after trimming', '  n  '],
  ])('a %s title does nothing', async (_case, title) => {
    const store = fakeStore([object('n', 'note'), object('m', 'note')]);
    const s = shell(store, 'm');
    await s.actions.rename('n', title);
    await s.actions.rename('m', title.replace('n', 'm'));
    expect(store.bridge.calls).toEqual([]);
    expect(s.page.title).toBeUndefined();
  });

  it("hands the open object's title to the page and saves any other with retry, the list taking the answer", async () => {
    const store = fakeStore([object('open', 'note'), object('n', 'note')]);
    const s = shell(store, 'open');
    await s.actions.rename('open', ' Fresh ');
    expect(s.page.title).toBe('Fresh');
    expect(store.bridge.calls).toEqual([]);

    store.rows.get('n')!.updated_at = 300; // changed elsewhere: the first try conflicts
    await s.actions.rename('n', ' Renamed ');
    expect(store.bridge.callsOf('update_object').map((c) => [c.title, c.expectedUpdatedAt])).toEqual([
      ['Renamed', 100],
      ['Renamed', 300],
    ]);
    expect(s.list().find((o) => o.id === 'n')?.title).toBe('Renamed');
  });
});
