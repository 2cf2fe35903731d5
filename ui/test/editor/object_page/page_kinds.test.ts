import { describe, expect, it } from 'vitest';

import { ancestors, createTarget, kindWord } from '../../../editor/object_page/page_kinds';
import { typeRules } from '../../../shell/objects';

const o = (id: string, type: string, parent_id: string | null = null) => ({ id, type, title: id, parent_id });

describe('create menu target', () => {
  const project = o('p', 'project');
  const task = o('t', 'note', 'p');
  const orphan = o('x', 'note', 'gone');
  const nested = o('n', 'note', 't');
  const list = [project, task, orphan, nested];
  const rules = typeRules([]);

  it.each([
    ['nothing open', null, null],
    ['a container', project, 'p'],
    ['a note inside a project', task, 'p'],
    ['a note inside a note (the parent, not the nearest container)', nested, 't'],
    ['a note whose parent is not in the list', orphan, null],
  ])('%s', (_, open, target) => {
    expect(createTarget(open, list, rules)?.id ?? null).toBe(target);
  });
});

describe('page kinds', () => {
  it.each([
    ['space', 'Workspace'],
    ['issue', 'Issue'],
    ['corvane.finance.cost_entry', 'Cost entry'],
    ['whiteboard', 'Whiteboard'],
  ])('banner of %s', (type, word) => expect(kindWord(type)).toBe(word));

  it('lists ancestors outermost first and stops at a loop', () => {
    const list = [o('a', 'folder', 'c'), o('b', 'folder', 'a'), o('c', 'note', 'b')];
    expect(ancestors(list[2], list).map((x) => x.id)).toEqual(['a', 'b']);
  });
});
