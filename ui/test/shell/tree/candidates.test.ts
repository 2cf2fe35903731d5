import { describe, expect, it } from 'vitest';

import type { StoredObject } from '../../../bridge/core';
import { typeRules } from '../../../shell/objects';
import { filterCandidates, foldText, moveCandidates, type MoveCandidate } from '../../../shell/tree/move_candidates';

const rules = typeRules([{ name: 'board', schema: '{"behaviour":{"container":true}}' }]);
const texts = { untitled: 'Untitled note', topLevel: 'Top level' };

function obj(id: string, type: string, title: string, parent_id: string | null = null): StoredObject {
  return { id, type, title, content: '', props: '{}', created_at: 0, updated_at: 0, archived_at: null, trashed_at: null, parent_id };
}

const list = [
  obj('work', 'folder', 'Work'),
  obj('moved', 'folder', 'Moved', 'work'),
  obj('inside', 'folder', 'Inside', 'moved'),
  obj('inside-proj', 'project', 'Deep plan', 'inside'),
  obj('archive', 'folder', 'Archive'),
  obj('untitled', 'folder', '  ', 'archive'),
  obj('reports', 'folder', 'Reports', 'untitled'),
  obj('reports-top', 'folder', 'Reports'),
  obj('zeta', 'project', 'Zeta'),
  obj('alpha', 'project', 'Álpha', 'work'),
  obj('home', 'space', 'Home'),
  obj('board', 'board', 'Board'),
  obj('note', 'note', 'A note', 'work'),
  obj('loop1', 'folder', 'Loop one', 'loop2'),
  obj('loop2', 'folder', 'Loop two', 'loop1'),
];
const byId = new Map(list.map((o) => [o.id, o] as const));
const show = (c: MoveCandidate) => `${c.group}:${c.title}${c.path ? ` (${c.path})` : ''}`;

describe('moveCandidates', () => {
  it('offers containers except the object, its parent and anything inside it, grouped and sorted', () => {
    expect(moveCandidates(byId.get('moved')!, list, rules, 'en', texts).map(show)).toEqual([
      'top:Top level',
      'projects:Álpha (Work)',
      'projects:Zeta',
      'folders:Archive',
      'folders:Loop one (Loop two)',
      'folders:Loop two (Loop one)',
      'folders:Reports (Archive / Untitled note)',
      'folders:Reports (Top level)',
      'folders:Untitled note (Archive)',
      'other:Board',
      'other:Home',
    ]);
  });

  it('offers "Top level" only to an object that has a parent, and never a non-container', () => {
    const ids = (id: string) => moveCandidates(byId.get(id)!, list, rules, 'en', texts).map((c) => c.id);
    expect(ids('zeta')).not.toContain(null);
    expect(ids('zeta')).not.toContain('zeta');
    expect(ids('note')[0]).toBeNull();
    expect(ids('note')).not.toContain('work');
    expect(ids('note')).toContain('moved');
    expect(ids('work')).not.toContain('inside-proj');
    expect(ids('loop1')).not.toContain('loop2');
    for (const id of ['work', 'zeta', 'note']) {
      expect(ids(id)).not.toContain('note');
    }
  });

  it('sorts titles by base letters in the given locale', () => {
    const names = ['Zebra', 'ábaco', 'Łąka', 'Lato', 'abc'].map((t, i) => obj(`f${i}`, 'folder', t));
    const titles = (locale: string) => moveCandidates(obj('x', 'note', 'x'), names, rules, locale, texts).map((c) => c.title);
    expect(titles('pl')).toEqual(['ábaco', 'abc', 'Lato', 'Łąka', 'Zebra']);
    expect(titles('not a locale!')).toHaveLength(5);
  });
});

describe('filterCandidates', () => {
  it('folds case, accents and ł', () => {
    expect(foldText('Żółć ŁÓDŹ Crème')).toBe('zolc lodz creme');
  });

  it('requires every word of the filter in the title or the path', () => {
    const candidates: MoveCandidate[] = [
      { id: null, title: 'Top level', path: '', group: 'top' },
      { id: 'a', title: 'Łódź trip', path: 'Travel / Poland', group: 'folders' },
      { id: 'b', title: 'Crème brûlée', path: 'Recipes', group: 'other' },
      { id: 'c', title: 'Budget', path: 'Travel', group: 'projects' },
    ];
    const cases: [string, (string | null)[]][] = [
      ['', [null, 'a', 'b', 'c']],
      ['   ', [null, 'a', 'b', 'c']],
      ['lodz', ['a']],
      ['ŁÓDŹ', ['a']],
      ['creme brulee', ['b']],
      ['travel', ['a', 'c']],
      ['travel budget', ['c']],
      ['  poland   trip ', ['a']],
      ['travel recipes', []],
      ['top', [null]],
    ];
    for (const [filter, expected] of cases) {
      expect(
        filterCandidates(candidates, filter).map((c) => c.id),
        JSON.stringify(filter),
      ).toEqual(expected);
    }
  });
});
