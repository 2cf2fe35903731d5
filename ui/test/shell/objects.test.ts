import { describe, expect, it } from 'vitest';

import { containerFor, coreList, firstToOpen, isContainer, isTreeHidden, keepUnchanged, putFirst, typeRules } from '../../shell/objects';

const types = typeRules([
  { name: 'board', schema: '{"behaviour":{"container":true}}' },
  { name: 'log', schema: '{"behaviour":{"treeHidden":true,"container":"yes"}}' },
  { name: 'broken', schema: '{not json' },
  { name: 'odd', schema: '{"behaviour":[true]}' },
]);

const obj = (id: string, type: string, updated_at: number, parent_id: string | null = null) => ({ id, type, updated_at, parent_id });

describe('object types the shell treats specially', () => {
  it('reads containers and tree-hidden types from built-ins and schema behaviour', () => {
    expect(['space', 'folder', 'project', 'board', 'log', 'note', 'broken'].filter((t) => isContainer(t, types))).toEqual([
      'space',
      'folder',
      'project',
      'board',
    ]);
    expect(['habit', 'notification', 'log', 'board', 'odd'].filter((t) => isTreeHidden(t, types))).toEqual(['habit', 'notification', 'log']);
  });

  it('hides dotted types no active plugin provides, newest first', () => {
    const list = [
      obj('a', 'note', 1),
      obj('b', 'corvane.typewriter.manuscript', 3),
      obj('c', 'task', 2),
      obj('d', 'acme.card', 4),
    ];
    expect(coreList(list, new Set()).map((o) => o.id)).toEqual(['c', 'a']);
    expect(coreList(list, new Set(['acme.card'])).map((o) => o.id)).toEqual(['d', 'c', 'a']);
  });

  it('opens the newest object that is neither tree-hidden nor hidden', () => {
    const list = [obj('a', 'note', 1), obj('h', 'habit', 9), obj('p', 'acme.card', 8), obj('f', 'folder', 2)];
    expect(firstToOpen(list, types, new Set())?.id).toBe('f');
    expect(firstToOpen([obj('h', 'habit', 9)], types, new Set())).toBeNull();
  });

  it('puts an opened object first, dropping its older copy', () => {
    const list = [obj('a', 'note', 1), obj('b', 'note', 2)];
    expect(putFirst(list, obj('b', 'note', 5))).toEqual([obj('b', 'note', 5), obj('a', 'note', 1)]);
  });

  it('finds the container a new note goes into', () => {
    const list = [
      obj('space', 'space', 1),
      obj('n1', 'note', 1, 'space'),
      obj('n2', 'note', 1, 'n1'),
      obj('loose', 'note', 1, 'missing'),
      obj('x', 'note', 1, 'y'),
      obj('y', 'note', 1, 'x'),
    ];
    const byId = (id: string) => list.find((o) => o.id === id)!;
    expect(containerFor(byId('n2'), list, types)?.id).toBe('space');
    expect(containerFor(byId('space'), list, types)?.id).toBe('space');
    expect(containerFor(byId('loose'), list, types)).toBeNull();
    expect(containerFor(byId('x'), list, types)).toBeNull();
    expect(containerFor(null, list, types)).toBeNull();
  });
});

describe('keepUnchanged', () => {
  const rec = (id: string, title: string, updated_at = 1) => ({ id, title, updated_at, parent_id: null as string | null });
  const before = [rec('a', 'A'), rec('b', 'B'), rec('c', 'C')];
  const byId = (r: { id: string }) => r.id;

  it('answers the earlier list itself when nothing changed', () => {
    const again = before.map((r) => ({ ...r }));
    expect(keepUnchanged(before, again, byId)).toBe(before);
  });

  it.each([
    ['one record changed', [rec('a', 'A'), rec('b', 'B2', 2), rec('c', 'C')], [true, false, true]],
    ['a field appeared', [rec('a', 'A'), { ...rec('b', 'B'), extra: 1 }, rec('c', 'C')], [true, false, true]],
    ['the order changed', [rec('c', 'C'), rec('a', 'A'), rec('b', 'B')], [true, true, true]],
    ['one is gone, one is new', [rec('d', 'D'), rec('a', 'A'), rec('c', 'C')], [false, true, true]],
  ])('keeps the earlier record of each unchanged one: %s', (_, after, kept) => {
    const out = keepUnchanged<{ id: string }>(before, after, byId);
    expect(out).not.toBe(before);
    expect(out.map((r) => r.id)).toEqual(after.map((r) => r.id));
    expect(out.map((r) => before.includes(r as (typeof before)[number]))).toEqual(kept);
    expect(out.map((r, i) => kept[i] || r === after[i])).toEqual([true, true, true]);
  });
});
