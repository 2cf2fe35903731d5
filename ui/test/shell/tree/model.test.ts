import { describe, expect, it } from 'vitest';

import type { StoredObject } from '../../../bridge/core';
import { typeRules } from '../../../shell/objects';
import {
  ancestorIds,
  buildTree,
  compareSiblings,
  dropPosition,
  indexTree,
  isInside,
  isProtected,
  readOrder,
  reorderBefore,
  subtree,
  toggledProtection,
  withExpanded,
  withOrder,
} from '../../../shell/tree/tree_model';

const rules = typeRules([{ name: 'board', schema: '{"behaviour":{"container":true}}' }]);

function obj(id: string, type: string, parent_id: string | null = null, created_at = 0, props = '{}'): StoredObject {
  return { id, type, title: id.toUpperCase(), content: '', props, created_at, updated_at: created_at, archived_at: null, trashed_at: null, parent_id };
}

const order = (n: number) => JSON.stringify({ _order: n });

describe('tree props', () => {
  it('reads and writes _order, keeping other keys', () => {
    const cases: [string, number | null][] = [
      ['{"_order":20}', 20],
      ['{"_order":-1.5}', -1.5],
      ['{"_order":"20"}', null],
      ['{"_order":null}', null],
      ['{}', null],
      ['[20]', null],
      ['not json', null],
    ];
    for (const [props, expected] of cases) {
      expect(readOrder(props), props).toBe(expected);
    }
    expect(JSON.parse(withOrder('{"a":1,"_order":5}', 30))).toEqual({ a: 1, _order: 30 });
    expect(JSON.parse(withOrder('not json', 10))).toEqual({ _order: 10 });
    expect(JSON.parse(withOrder('[1]', 10))).toEqual({ _order: 10 });
  });

  it('reads protection and toggles it back and forth', () => {
    const cases: [string, boolean][] = [
      ['{}', false],
      ['{"_protected":false}', false],
      ['{"_protected":true}', true],
      ['{"_protected":null}', true],
      ['{"_protected":0}', true],
      ['garbage', true],
    ];
    for (const [props, expected] of cases) {
      expect(isProtected(props), props).toBe(expected);
    }
    const on = toggledProtection('{"a":1,"_protected":false}');
    expect(on.protectedNow).toBe(true);
    expect(JSON.parse(on.props)).toEqual({ a: 1, _protected: true });
    const off = toggledProtection(on.props);
    expect(off.protectedNow).toBe(false);
    expect(JSON.parse(off.props)).toEqual({ a: 1 });
    expect(isProtected(off.props)).toBe(false);
    expect(toggledProtection('garbage')).toEqual({ props: '{}', protectedNow: false });
  });
});

describe('sibling order', () => {
  it('sorts by rank group, then _order or creation time, then creation time, then id', () => {
    const list = [
      obj('n-late', 'note', null, 50),
      obj('n-ordered', 'note', null, 90, order(5)),
      obj('task', 'task', null, 1),
      obj('proj', 'project', null, 99),
      obj('space', 'space', null, 70),
      obj('folder', 'folder', null, 60, order(1)),
      obj('n-b', 'note', null, 30, order(40)),
      obj('n-a', 'note', null, 20, order(40)),
      obj('n-tie2', 'note', null, 45),
      obj('n-tie1', 'note', null, 45),
    ];
    expect([...list].sort(compareSiblings).map((o) => o.id)).toEqual([
      'folder',
      'space',
      'proj',
      'task',
      'n-ordered',
      'n-a',
      'n-b',
      'n-tie1',
      'n-tie2',
      'n-late',
    ]);
  });
});

describe('buildTree', () => {
  // top: F (folder, expanded) > [G (folder, collapsed) > [g1], n1 > [n1a]], P (project), n2,
  // plus a habit, a hidden plugin type, an orphan and a child of a hidden-type parent.
  const list = [
    obj('n2', 'note', null, 5),
    obj('p', 'project', null, 9),
    obj('f', 'folder', null, 8),
    obj('g', 'folder', 'f', 3),
    obj('g1', 'note', 'g', 1),
    obj('n1', 'note', 'f', 2, order(1)),
    obj('n1a', 'note', 'n1', 2),
    obj('h', 'habit', null, 1),
    obj('x', 'acme.card', null, 1),
    obj('xchild', 'note', 'x', 1),
    obj('orphan', 'note', 'trashed-parent', 0),
  ];
  const rows = (expanded: string[], provided: string[] = []) =>
    buildTree(list, rules, new Set(provided), new Set(expanded)).map((r) => `${'.'.repeat(r.depth)}${r.object.id}`);

  it('walks roots depth first, children only below expanded rows, orphans last at depth 0', () => {
    expect(rows([])).toEqual(['f', 'p', 'n2', 'orphan', 'xchild']);
    expect(rows(['f', 'n1'])).toEqual(['f', '.g', '.n1', '..n1a', 'p', 'n2', 'orphan', 'xchild']);
    expect(rows(['f', 'g', 'n1'])).toEqual(['f', '.g', '..g1', '.n1', '..n1a', 'p', 'n2', 'orphan', 'xchild']);
    // A collapsed ancestor hides an expanded descendant.
    expect(rows(['g', 'n1'])).toEqual(['f', 'p', 'n2', 'orphan', 'xchild']);
    // A provided plugin type shows, with its children in place.
    expect(rows(['x'], ['acme.card'])).toEqual(['f', 'p', 'x', '.xchild', 'n2', 'orphan']);
  });

  it('marks containers, children and expansion on each row', () => {
    const byId = new Map(buildTree(list, rules, new Set(), new Set(['f', 'g'])).map((r) => [r.object.id, r] as const));
    expect(byId.get('f')).toMatchObject({ container: true, hasChildren: true, expanded: true });
    expect(byId.get('g')).toMatchObject({ container: true, hasChildren: true, expanded: true });
    expect(byId.get('n1')).toMatchObject({ container: false, hasChildren: true, expanded: false });
    expect(byId.get('p')).toMatchObject({ container: true, hasChildren: false, expanded: false });
    expect(byId.get('n2')).toMatchObject({ container: false, hasChildren: false });
  });

  it('shows objects caught in a parent cycle once and does not loop', () => {
    const loop = [obj('a', 'folder', 'b', 1), obj('b', 'folder', 'a', 2), obj('self', 'note', 'self', 3), obj('top', 'note', null, 0)];
    const tree = buildTree(loop, rules, new Set(), new Set(['a', 'b', 'self']));
    expect(tree.map((r) => `${r.depth}:${r.object.id}`)).toEqual(['0:top', '0:a', '1:b', '0:self']);
  });

  it('handles a chain thousands of levels deep', () => {
    const chain = Array.from({ length: 5000 }, (_, i) => obj(`c${i}`, 'folder', i === 0 ? null : `c${i - 1}`, i));
    const tree = buildTree(chain, rules, new Set(), new Set(chain.map((o) => o.id)));
    expect(tree).toHaveLength(5000);
    expect(tree[4999]).toMatchObject({ depth: 4999, hasChildren: false });
  });
});

describe('tree walks', () => {
  const list = [
    obj('root', 'folder', null, 1),
    obj('b', 'note', 'root', 3),
    obj('a', 'folder', 'root', 2),
    obj('a1', 'note', 'a', 1),
    obj('b1', 'note', 'b', 1),
    obj('loop1', 'folder', 'loop2'),
    obj('loop2', 'folder', 'loop1'),
  ];
  const index = indexTree(list);

  it('lists a subtree parents before children, in sibling order', () => {
    expect(subtree('root', index).map((o) => o.id)).toEqual(['root', 'a', 'a1', 'b', 'b1']);
    expect(subtree('b', index).map((o) => o.id)).toEqual(['b', 'b1']);
    expect(subtree('loop1', index).map((o) => o.id)).toEqual(['loop1', 'loop2']);
    expect(subtree('missing', index)).toEqual([]);
  });

  it('gives ancestors nearest last, bounded and cycle-safe', () => {
    expect(ancestorIds('a1', index)).toEqual(['root', 'a']);
    expect(ancestorIds('root', index)).toEqual([]);
    expect(ancestorIds('loop1', index)).toEqual(['loop2']);
    const chain = Array.from({ length: 30 }, (_, i) => obj(`c${i}`, 'folder', i === 0 ? null : `c${i - 1}`));
    const deep = ancestorIds('c29', indexTree(chain));
    expect(deep).toHaveLength(20);
    expect(deep[0]).toBe('c9');
    expect(deep[19]).toBe('c28');
    expect(ancestorIds('c29', indexTree(chain), 2)).toEqual(['c27', 'c28']);
  });

  it('tells whether one object lies inside another', () => {
    const cases: [string, string, boolean][] = [
      ['a1', 'root', true],
      ['a1', 'a1', true],
      ['root', 'a1', false],
      ['b1', 'a', false],
      ['loop1', 'root', false],
      ['loop1', 'loop2', true],
    ];
    for (const [candidate, of, expected] of cases) {
      expect(isInside(candidate, of, index), `${candidate} in ${of}`).toBe(expected);
    }
  });
});

describe('dropPosition', () => {
  const list = [
    obj('top-folder', 'folder', null, 1),
    obj('sub-folder', 'folder', 'top-folder', 2),
    obj('deep-folder', 'folder', 'sub-folder', 3),
    obj('other-folder', 'folder', null, 4),
    obj('top-note', 'note', null, 5),
    obj('top-note2', 'note', null, 6),
    obj('inner-note', 'note', 'top-folder', 7),
    obj('proj', 'project', null, 8),
    obj('board', 'board', null, 9),
  ];
  const index = indexTree(list);
  const at = (dragged: string, target: string, r: number) => dropPosition(index.byId.get(dragged)!, index.byId.get(target)!, r, index, rules);

  it('follows the quarter rule and never drops onto the dragged object or inside it', () => {
    const cases: [string, string, number, 'inside' | 'before' | null][] = [
      // self and descendants
      ['top-folder', 'top-folder', 0.5, null],
      ['top-folder', 'sub-folder', 0.5, null],
      ['top-folder', 'deep-folder', 0.1, null],
      ['top-folder', 'inner-note', 0.1, null],
      // folder on a sibling folder of one level: upper quarter before, rest inside
      ['top-folder', 'other-folder', 0, 'before'],
      ['top-folder', 'other-folder', 0.24, 'before'],
      ['top-folder', 'other-folder', 0.25, 'inside'],
      ['top-folder', 'other-folder', 0.9, 'inside'],
      // folder on a folder of another level: inside anywhere
      ['other-folder', 'sub-folder', 0.1, 'inside'],
      // the current parent is never "inside"; not a sibling either
      ['deep-folder', 'sub-folder', 0.5, null],
      ['inner-note', 'top-folder', 0.9, null],
      // note on a folder (another rank group, so never siblings of one level): inside even on the upper quarter
      ['top-note', 'other-folder', 0.1, 'inside'],
      ['top-note', 'other-folder', 0.8, 'inside'],
      ['top-note', 'proj', 0.1, 'inside'],
      // a plugin container ranks with notes, so its upper quarter reorders
      ['top-note', 'board', 0.1, 'before'],
      ['top-note', 'board', 0.5, 'inside'],
      // note on a sibling note: before anywhere; different parents: nothing
      ['top-note', 'top-note2', 0.1, 'before'],
      ['top-note', 'top-note2', 0.9, 'before'],
      ['top-note', 'inner-note', 0.1, null],
      ['inner-note', 'top-note', 0.5, null],
      // folder on a note: not a container and another rank group
      ['other-folder', 'top-note', 0.1, null],
    ];
    for (const [dragged, target, r, expected] of cases) {
      expect(at(dragged, target, r), `${dragged} on ${target} at ${r}`).toBe(expected);
    }
  });
});

describe('reorderBefore', () => {
  const changes = (siblings: StoredObject[], dragged: string, target: string, others: StoredObject[] = []) => {
    const all = [...siblings, ...others];
    const byId = new Map(all.map((o) => [o.id, o] as const));
    return reorderBefore(byId.get(dragged)!, byId.get(target)!, all).map((c) => `${c.object.id}=${c.order}`);
  };
  const numbered = () => [obj('a', 'note', 'p', 1, order(10)), obj('b', 'note', 'p', 2, order(20)), obj('c', 'note', 'p', 3, order(30))];

  it('renumbers the level by tens and changes only the objects whose number differs', () => {
    const cases: [string, string, string[]][] = [
      ['b', 'a', ['b=10', 'a=20']],
      ['c', 'a', ['c=10', 'a=20', 'b=30']],
      ['a', 'c', ['b=10', 'a=20']],
      ['a', 'b', []],
    ];
    for (const [dragged, target, expected] of cases) {
      expect(changes(numbered(), dragged, target), `${dragged} before ${target}`).toEqual(expected);
    }
  });

  it('numbers objects without _order and leaves other levels alone', () => {
    const unnumbered = [obj('x', 'note', 'p', 1), obj('y', 'note', 'p', 2), obj('z', 'note', 'p', 3, order(30))];
    const elsewhere = [obj('folder', 'folder', 'p', 0), obj('cousin', 'note', 'q', 0), obj('top', 'note', null, 0)];
    expect(changes(unnumbered, 'y', 'x', elsewhere)).toEqual(['y=10', 'x=20']);
    expect(changes(unnumbered, 'x', 'z', elsewhere)).toEqual(['y=10', 'x=20']);
    expect(changes(unnumbered, 'x', 'cousin', elsewhere)).toEqual([]);
  });
});

describe('withExpanded', () => {
  it('returns the same set when nothing is new, else a new set with the ids added', () => {
    const set = new Set(['a', 'b']);
    expect(withExpanded(set, ['a'])).toBe(set);
    expect(withExpanded(set, [])).toBe(set);
    const next = withExpanded(set, ['b', 'c']);
    expect(next).not.toBe(set);
    expect([...next].sort()).toEqual(['a', 'b', 'c']);
    expect([...set]).toEqual(['a', 'b']);
  });
});
