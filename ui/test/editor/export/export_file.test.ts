import { describe, expect, it } from 'vitest';

import type { StoredObject } from '../../../bridge/core';
import { EMPTY_LINE_DOCUMENT, toLineDocument } from '../../../editor/content_format';
import {
  collectTree,
  exportFileText,
  importEntries,
  NO_OBJECTS,
  NOT_JSON,
  readExportFile,
  UNKNOWN_FORMAT,
  type NewObject,
} from '../../../editor/export/export_file';

function object(id: string, type: string, parent: string | null): StoredObject {
  return {
    id,
    type,
    title: id,
    content: EMPTY_LINE_DOCUMENT,
    props: '{}',
    created_at: 1,
    updated_at: 1,
    archived_at: null,
    trashed_at: null,
    parent_id: parent,
  } as StoredObject;
}

// The store's children, read as query_objects {parentId} answers.
function childrenIn(objects: StoredObject[]) {
  const asked: string[] = [];
  return {
    asked,
    childrenOf: async (parentId: string) => {
      asked.push(parentId);
      return objects.filter((o) => o.parent_id === parentId);
    },
  };
}

describe('the export walk', () => {
  it('a folder with two notes and one nested gives four objects, folder first, level by level', async () => {
    const store = [object('n2', 'note', 'f'), object('deep', 'note', 'n1'), object('f', 'folder', null), object('n1', 'note', 'f'), object('other', 'note', null)];
    const { childrenOf, asked } = childrenIn(store);
    const objects = await collectTree(store[2], childrenOf);
    expect(objects.map((o) => o.id)).toEqual(['f', 'n2', 'n1', 'deep']);
    // Every exported object is asked for its children: none is missed for
    // not being among the recently edited objects the page lists.
    expect(asked).toEqual(['f', 'n2', 'n1', 'deep']);
    const file = JSON.parse(exportFileText(objects)) as { format: string; version: number; objects: StoredObject[] };
    expect(file.format).toBe('corvane-core-export');
    expect(file.version).toBe(1);
    expect(file.objects).toEqual(objects);
    expect(exportFileText(objects)).toContain('\n  "version": 1');
  });

  it('a parent loop in the data ends the walk', async () => {
    const a = object('a', 'folder', 'b');
    const b = object('b', 'folder', 'a');
    const { childrenOf } = childrenIn([a, b]);
    expect((await collectTree(a, childrenOf)).map((o) => o.id)).toEqual(['a', 'b']);
  });
});

describe('reading an export file', () => {
  it.each([
    ['{not json', NOT_JSON],
    ['[1,2]', UNKNOWN_FORMAT],
    ['{"format":"other","objects":[]}', UNKNOWN_FORMAT],
    ['{"format":"corvane-core-export","objects":{}}', NO_OBJECTS],
    ['{"format":"corvane-plugin-export"}', NO_OBJECTS],
  ])('%s fails with its text', (text, message) => {
    expect(() => readExportFile(text)).toThrow(message);
  });

  it('creates entries in file order below their new parents, skipping what is not an object', async () => {
    const entries = readExportFile(
      JSON.stringify({
        format: 'corvane-plugin-export',
        objects: [
          { id: 'old-f', type: 'folder', title: 'F', content: '{"type":"doc","content":[]}', props: '{"a":1}' },
          'junk',
          { id: 'x', title: 'no type' },
          // No content: an empty note, which the store takes.
          { id: 'old-n', type: 'note', parent_id: 'old-f' },
          // Content that is not JSON: the note of that text.
          { id: 'old-m', type: 'note', title: 'M', content: 'plain words', parent_id: 'gone' },
        ],
      }),
    );
    const made: NewObject[] = [];
    const count = await importEntries(entries, 'target', async (fields) => {
      made.push(fields);
      return object(`new-${made.length}`, fields.type, fields.parentId);
    });
    expect(count).toBe(3);
    expect(made).toEqual([
      { type: 'folder', title: 'F', content: '{"type":"doc","content":[]}', props: '{"a":1}', parentId: 'target' },
      { type: 'note', title: 'Untitled', content: EMPTY_LINE_DOCUMENT, props: '{}', parentId: 'new-1' },
      { type: 'note', title: 'M', content: toLineDocument('plain words'), props: '{}', parentId: 'target' },
    ]);
  });
});
