import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { emptyBoard, readBoard, type BoardDocument } from '../../../builtins/whiteboard/board';
import { containerBoard, createWhiteboard, saveWhiteboard } from '../../../builtins/whiteboard/commands';
import { BoardSaver, SAVE_DELAY_MS } from '../../../builtins/whiteboard/saver';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { memoryData, stored } from '../memory_data';

const board = (text: string): BoardDocument => ({ ...emptyBoard(), nodes: [{ id: 'n1', kind: 'card', x: 0, y: 0, width: 220, height: 140, text }] });

describe('create and save commands', () => {
  it('creates an empty board titled by the trimmed title, under the parent', async () => {
    const data = memoryData();
    const made = await createWhiteboard(data, { title: '  Map  ', parentId: 'p1' });
    expect(made).toMatchObject({ type: 'whiteboard', title: 'Map', props: '{}', parent_id: 'p1' });
    expect(JSON.parse(made.content)).toEqual(emptyBoard());
    expect((await createWhiteboard(data, { title: '   ' })).title).toBe('Whiteboard');
  });

  it.each([
    ['no id', {}, 'objectId is required'],
    ['an unknown id', { objectId: 'nope' }, 'Whiteboard not found: nope'],
    ['a note', { objectId: 'note' }, 'Whiteboard not found: note'],
    ['a document of another version', { objectId: 'wb', document: { version: 2, nodes: [], edges: [] } }, 'Invalid whiteboard document'],
    ['a document without arrows', { objectId: 'wb', document: { version: 1, nodes: [] } }, 'Invalid whiteboard document'],
  ])('refuses %s', async (_, input, message) => {
    const data = memoryData([stored('wb', { type: 'whiteboard', content: 'junk' }), stored('note')]);
    await expect(saveWhiteboard(data, input)).rejects.toThrow(message);
    expect(data.store.get('wb')?.content).toBe('junk');
  });

  it('saves a given document normalised, or the stored one rewritten as a board', async () => {
    const data = memoryData([stored('wb', { type: 'whiteboard', content: 'not a board' })]);
    await saveWhiteboard(data, { objectId: 'wb' });
    expect(JSON.parse(data.store.get('wb')!.content)).toEqual(emptyBoard());
    await saveWhiteboard(data, { objectId: 'wb', document: JSON.stringify({ version: 1, nodes: [{ id: 'a', kind: 'card', x: 1, y: 2, width: 3, height: 4, color: '#cddbe8' }], edges: [] }) });
    expect(readBoard(data.store.get('wb')!.content).nodes[0].color).toBe('blue');
  });

  it('finds the container board among the children, and two lookups at once make only one', async () => {
    const data = memoryData([
      stored('folder', { type: 'folder' }),
      stored('other', { type: 'whiteboard', parent_id: 'folder' }),
      stored('mine', { type: 'whiteboard', parent_id: 'folder', props: '{"_containerBoard":true}' }),
    ]);
    expect((await containerBoard(data, 'folder')).id).toBe('mine');
    const [a, b] = await Promise.all([containerBoard(data, 'project'), containerBoard(data, 'project')]);
    expect(a.id).toBe(b.id);
    expect(data.children('project')).toHaveLength(1);
    expect(JSON.parse(a.props)).toEqual({ _containerBoard: true });
    expect((await containerBoard(data, 'project')).id).toBe(a.id);
  });
});

// A store that checks `expectedUpdatedAt` like the object store does.
function checkedStore(initial: PluginObject) {
  let object = { ...initial };
  const writes: string[] = [];
  let failNext: string | null = null;
  return {
    writes,
    outside(content: string) {
      object = { ...object, content, updated_at: object.updated_at + 1 };
    },
    failOnce(message: string) {
      failNext = message;
    },
    get current() {
      return object;
    },
    data: {
      async get() {
        return { ...object };
      },
      async update(_id: string, changes: { content: string }, expected?: number) {
        if (failNext !== null) {
          const message = failNext;
          failNext = null;
          throw new Error(message);
        }
        if (expected !== object.updated_at) {
          throw new Error('conflict');
        }
        object = { ...object, ...changes, updated_at: object.updated_at + 1 };
        writes.push(changes.content);
        return { ...object };
      },
    },
  };
}

describe('board saver', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('writes 450 ms after the last change, once', async () => {
    const store = checkedStore(stored('wb', { type: 'whiteboard', updated_at: 5 }));
    const saved = vi.fn();
    const saver = new BoardSaver('wb', 5, store.data, { saved, failed: () => undefined });
    saver.change(board('a'));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 50);
    saver.change(board('ab'));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(store.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.writes.map((w) => readBoard(w).nodes[0].text)).toEqual(['ab']);
    expect(saved).toHaveBeenCalledTimes(1);
    expect(saver.dirty).toBe(false);
  });

  it('writes again over the fresh stamp after another writer, keeping the board on screen', async () => {
    const store = checkedStore(stored('wb', { type: 'whiteboard', updated_at: 5 }));
    const failed = vi.fn();
    const saver = new BoardSaver('wb', 5, store.data, { saved: () => undefined, failed });
    saver.change(board('first'));
    await saver.flush();
    store.outside('{"version":1,"nodes":[],"edges":[]}');
    saver.change(board('second'));
    await saver.flush();
    expect(readBoard(store.current.content).nodes[0].text).toBe('second');
    expect(saver.lastUpdatedAt).toBe(store.current.updated_at);
    expect(failed).toHaveBeenLastCalledWith('');
  });

  it('keeps a failed change and writes it with the next flush', async () => {
    const store = checkedStore(stored('wb', { type: 'whiteboard', updated_at: 5 }));
    const failed = vi.fn();
    const saver = new BoardSaver('wb', 5, store.data, { saved: () => undefined, failed });
    store.failOnce('database is locked');
    saver.change(board('kept'));
    await saver.flush();
    expect(failed).toHaveBeenLastCalledWith('database is locked');
    expect(saver.dirty).toBe(true);
    await saver.flush();
    expect(failed).toHaveBeenLastCalledWith('');
    expect(readBoard(store.current.content).nodes[0].text).toBe('kept');
  });

  it('makes a container board only at the first write, then writes into it', async () => {
    const store = checkedStore(stored('wb', { type: 'whiteboard', updated_at: 9 }));
    const ensure = vi.fn(async () => store.current);
    const created = vi.fn();
    const saver = new BoardSaver(null, 0, store.data, { saved: () => undefined, failed: () => undefined, created }, ensure);
    saver.change(board('one'));
    saver.change(board('two'));
    await saver.flush();
    saver.change(board('three'));
    await saver.flush();
    expect(ensure).toHaveBeenCalledTimes(1);
    expect(created).toHaveBeenCalledWith(expect.objectContaining({ id: 'wb' }));
    expect(store.writes.map((w) => readBoard(w).nodes[0].text)).toEqual(['two', 'three']);
  });
});
