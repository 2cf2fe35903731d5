import { describe, expect, it } from 'vitest';

import {
  collectDescendants,
  exportEverything,
  exportObjectTree,
  importObjects,
  inspectCodeBlock,
  plainSearch,
  runImportExport,
} from '../../builtins/fallback/operations';
import { memoryData, stored } from './memory_data';

const PLUGIN = 'corvane.import-export';

// root ─ a ─ a1 ─ a1x, root ─ b, plus an unrelated note.
function tree() {
  return memoryData([
    stored('root', { type: 'project', title: 'Root' }),
    stored('a', { parent_id: 'root', type: 'folder', title: 'A' }),
    stored('b', { parent_id: 'root', title: 'B' }),
    stored('a1', { parent_id: 'a', title: 'A1' }),
    stored('a1x', { parent_id: 'a1', title: 'A1x' }),
    stored('other', { title: 'Other' }),
  ]);
}

const exportedIds = (content: string) => (JSON.parse(content) as { objects: { id: string }[] }).objects.map((object) => object.id);

describe('export', () => {
  it('lists the object, then its children, then grandchildren, in an indented document', async () => {
    const answer = await exportObjectTree(tree(), PLUGIN, 'root');
    expect(exportedIds(answer.content)).toEqual(['root', 'a', 'b', 'a1', 'a1x']);
    expect(answer).toMatchObject({ pluginId: PLUGIN, format: 'corvane-plugin-export', count: 5 });
    expect(answer.content.startsWith('{\n  "format": "corvane-plugin-export",\n  "version": 1,\n  "objects": [\n')).toBe(true);
  });

  it.each([
    [undefined, 'objectId is required'],
    ['', 'objectId is required'],
    ['gone', 'Object not found: gone'],
  ])('refuses the id %j', async (objectId, message) => {
    await expect(exportObjectTree(tree(), PLUGIN, objectId)).rejects.toThrow(message);
  });

  it('finds children beyond the first 5,000 objects of the workspace', async () => {
    const filler = Array.from({ length: 5000 }, (_, index) => stored(`f${index}`));
    const data = memoryData([stored('root', { type: 'folder' }), ...filler, stored('late', { parent_id: 'root' })]);
    expect(exportedIds((await exportObjectTree(data, PLUGIN, 'root')).content)).toEqual(['root', 'late']);
  });

  it('exports everything up to 5,000 objects', async () => {
    const data = memoryData(Array.from({ length: 5003 }, (_, index) => stored(`n${index}`)));
    const answer = await exportEverything(data, PLUGIN);
    expect(answer.count).toBe(5000);
    expect(exportedIds(answer.content)).toHaveLength(5000);
  });
});

describe('import', () => {
  it('imports the same export twice under one parent without duplicating it', async () => {
    const data = tree();
    const { content } = await exportObjectTree(data, PLUGIN, 'a');
    const exported = JSON.parse(content) as { objects: unknown[] };
    // While the originals exist they are found by id and updated in place.
    const inPlace = await importObjects(data, PLUGIN, { objects: exported.objects, parentId: 'b' });
    expect(inPlace.objects.map((object) => object.id)).toEqual(['a', 'a1', 'a1x']);
    for (const id of ['a', 'a1', 'a1x']) {
      data.store.delete(id);
    }
    const first = await importObjects(data, PLUGIN, { objects: exported.objects, parentId: 'b' });
    const second = await importObjects(data, PLUGIN, { objects: exported.objects, parentId: 'b' });
    expect(second.objects.map((object) => object.id)).toEqual(first.objects.map((object) => object.id));
    expect(data.store.size).toBe(6);
  });

  it('recreates deleted originals under the target, keeping their parent links', async () => {
    const data = tree();
    const exported = JSON.parse((await exportObjectTree(data, PLUGIN, 'a')).content) as { objects: unknown[] };
    for (const id of ['a', 'a1', 'a1x']) {
      data.store.delete(id);
    }
    const answer = await importObjects(data, PLUGIN, { objects: exported.objects, parentId: 'b' });
    expect(answer.imported).toBe(3);
    const [folder, child, grandchild] = answer.objects;
    expect([folder.parent_id, child.parent_id, grandchild.parent_id]).toEqual(['b', folder.id, child.id]);
    expect([folder.title, child.title, grandchild.title]).toEqual(['A', 'A1', 'A1x']);
  });

  it('takes an object in the trash for no match, by id or by title', async () => {
    const data = memoryData([
      stored('p', { type: 'folder' }),
      stored('binned', { parent_id: 'p', title: 'Plan', trashed_at: 9 }),
      stored('binned-folder', { type: 'folder', trashed_at: 9 }),
      stored('inside-binned', { parent_id: 'binned-folder', title: 'Inside' }),
      stored('shelved', { parent_id: 'p', title: 'Shelf', archived_at: 9 }),
      stored('live', { parent_id: 'p', title: 'Live' }),
    ]);
    const answer = await importObjects(data, PLUGIN, {
      parentId: 'p',
      objects: [
        { id: 'binned', type: 'note', title: 'Plan', content: 'new' },
        { id: 'inside-binned', type: 'note', title: 'Inside', content: 'new' },
        { type: 'note', title: 'Shelf' },
        { type: 'note', title: 'Live', props: 42 },
      ],
    });
    expect(answer.objects.map((object) => object.id)).toEqual(['new-1', 'new-2', 'new-3', 'live']);
    expect([data.store.get('binned')?.content, data.store.get('inside-binned')?.content]).toEqual(['', '']);
    expect(data.store.get('live')?.props).toBe('{}');
  });

  it('skips entries without a text type or title and refuses input without a list', async () => {
    const data = memoryData();
    const answer = await importObjects(data, PLUGIN, { objects: [null, 'x', { type: 'note' }, { title: 'T' }, { type: 'note', title: 'Kept' }] });
    expect(answer.objects.map((object) => object.title)).toEqual(['Kept']);
    await expect(importObjects(data, PLUGIN, { objects: 'no' })).rejects.toThrow('objects array is required');
    await expect(importObjects(data, PLUGIN, null)).rejects.toThrow('objects array is required');
  });

  it.each([
    [{ objects: [] }, { imported: 0 }],
    [{ objectId: 'a' }, { count: 3 }],
    [{ objectId: 7 }, { count: 6 }],
    [undefined, { count: 6 }],
  ])('the status input %j picks its operation', async (input, expected) => {
    expect(await runImportExport(tree(), PLUGIN, input)).toMatchObject(expected);
  });

  it('fails the status export of an empty id', async () => {
    await expect(runImportExport(tree(), PLUGIN, { objectId: '' })).rejects.toThrow('objectId is required');
  });
});

describe('plain search', () => {
  const data = memoryData([
    stored('bill', { title: 'Bill', props: '{"kind":"invoice"}' }),
    stored('memo', { title: 'Memo', content: 'Invoices are due' }),
    stored('misc', { title: 'Misc' }),
  ]);

  it.each([
    ['INVOICE', ['bill', 'memo']],
    [{ query: '  memo ' }, ['memo']],
    ['', ['bill', 'memo', 'misc']],
    [{}, ['bill', 'memo', 'misc']],
    ['absent', []],
  ])('%j finds %j', async (input, ids) => {
    const answer = await plainSearch(data, 'corvane.search', input);
    expect(answer.results.map((object) => object.id)).toEqual(ids);
    expect(answer.count).toBe(ids.length);
  });

  it('answers the trimmed, lower-cased query', async () => {
    expect((await plainSearch(data, 'corvane.search', ' MeMo ')).query).toBe('memo');
  });
});

describe('code block inspection', () => {
  it.each([
    [{ language: 'cobol', source: 'x' }, { language: 'plain', lines: 1, characters: 1 }],
    [{ language: ' Python ', source: '' }, { language: 'python', lines: 0, characters: 0 }],
    [{ language: 'sql', source: 'a\nb\n' }, { language: 'sql', lines: 3, characters: 4 }],
    [{ source: 5 }, { language: 'plain', lines: 0, characters: 0 }],
    [null, { language: 'plain', lines: 0, characters: 0 }],
  ])('%j reads %j', (input, expected) => {
    expect(inspectCodeBlock(input)).toEqual(expected);
  });
});

describe('descendants', () => {
  it('stops after six levels and looks only into containers', async () => {
    const chain = Array.from({ length: 8 }, (_, depth) => stored(`d${depth + 1}`, { type: 'folder', parent_id: depth === 0 ? 'top' : `d${depth}` }));
    const data = memoryData([
      stored('top', { type: 'space' }),
      ...chain,
      stored('note', { parent_id: 'top' }),
      stored('under-note', { parent_id: 'note' }),
      stored('board', { type: 'whiteboard', parent_id: 'top' }),
      stored('on-board', { parent_id: 'board' }),
    ]);
    const found = (await collectDescendants(data, 'top')).map((object) => object.id);
    expect(found).toEqual(['d1', 'note', 'board', 'd2', 'on-board', 'd3', 'd4', 'd5', 'd6']);
    expect(data.queries.every((query) => query.limit === 500)).toBe(true);
  });
});
