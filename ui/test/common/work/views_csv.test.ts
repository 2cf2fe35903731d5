import { describe, expect, it } from 'vitest';

import { buildCsv, csvCell, csvColumns, csvFileName, parseCsv } from '../../../common/work/csv';
import { toWorkRecord, type WorkObject } from '../../../common/work/records';
import { newRecordId, readContainerViews, recordsForView, type ViewRecord } from '../../../common/work/views';

function object(id: string, fields: Partial<WorkObject> = {}, props: Record<string, unknown> = {}): WorkObject {
  return { id, type: 'task', title: id, props: JSON.stringify(props), created_at: 0, updated_at: 0, parent_id: null, ...fields };
}

describe('reading a container’s views', () => {
  const local = (stored: Record<string, string>) => (key: string) => stored[key] ?? null;

  it.each([
    ['a project gets the Tasks kanban', { id: 'p', type: 'project' }, {}, {}, [{ id: 'tasks', name: 'Tasks', layout: 'kanban', typeFilter: 'task' }]],
    ['a folder gets Main in its remembered layout', { id: 'f', type: 'folder' }, {}, { 'corvane.containerView.f': 'table' }, [{ id: 'default', name: 'Main', layout: 'table' }]],
    ['a folder without a remembered layout gets a gallery', { id: 'f', type: 'folder' }, {}, { 'corvane.containerView.g': 'table' }, [{ id: 'default', name: 'Main', layout: 'gallery' }]],
    ['an unknown remembered layout reads as gallery', { id: 'f', type: 'folder' }, {}, { 'corvane.containerView.f': 'board' }, [{ id: 'default', name: 'Main', layout: 'gallery' }]],
    [
      'stored views keep their members, drop broken ones and read "timeline" as gallery',
      { id: 'p', type: 'project' },
      { _views: [{ id: 'a', layout: 'timeline', extra: 1 }, { id: 2, layout: 'list' }, { id: 'b' }, 'x', { id: 'c', layout: 'list' }] },
      {},
      [{ id: 'a', layout: 'gallery', extra: 1 }, { id: 'c', layout: 'list' }],
    ],
    ['an empty stored list stays empty', { id: 'p', type: 'project' }, { _views: [] }, {}, []],
  ])('%s', (_name, container, props, stored, expected) => {
    expect(readContainerViews(container, props, local(stored))).toEqual(expected);
  });

  it('makes ids of prefix, time and five random characters', () => {
    expect(newRecordId('view', 36 ** 3, () => 0.5)).toBe('view-1000-iiiii');
    expect(newRecordId('group')).toMatch(/^group-[0-9a-z]+-[0-9a-z]{5}$/);
  });
});

describe('records of a view', () => {
  const objects = [
    object('t1', { parent_id: 'p' }, { status: 'todo' }),
    object('t2', { parent_id: 'p' }, { status: 'done' }),
    object('i1', { parent_id: 'p', type: 'issue' }, { status: 'open' }),
    object('sub', { parent_id: 'p', type: 'folder' }),
    object('elsewhere', { parent_id: 'q' }, { status: 'todo' }),
  ];
  const sources = [{ id: 'ds', name: 'Open tasks', definition: JSON.stringify({ scope: { kind: 'type', type: 'task' }, query: { kind: 'group', combinator: 'and', children: [{ kind: 'condition', field: 'status', operator: 'equals', value: 'todo' }] } }) }];
  const queries: unknown[] = [];
  const data = {
    objects: {
      async query(query: { parentId?: string; type?: string; limit?: number }) {
        queries.push(query);
        return objects.filter((candidate) => (query.parentId === undefined || candidate.parent_id === query.parentId) && (query.type === undefined || candidate.type === query.type));
      },
    },
    dataSources: { list: async () => sources },
  };
  const open = { kind: 'group', combinator: 'and', children: [{ kind: 'condition', field: 'status', operator: 'not_equals', value: 'done' }] };

  it.each<[string, Partial<ViewRecord>, string[], unknown]>([
    ['the container without a type filter leaves containers out', {}, ['t1', 't2', 'i1'], { parentId: 'p', limit: 5000 }],
    ['a type filter keeps that type only', { typeFilter: 'folder' }, ['sub'], { parentId: 'p', limit: 5000 }],
    ['the view’s own query filters', { query: open }, ['t1', 'i1'], { parentId: 'p', limit: 5000 }],
    ['a data source gives scope and query', { dataSourceId: 'ds' }, ['t1', 'elsewhere'], { type: 'task', limit: 5000 }],
    ['the view’s query wins over the data source’s', { dataSourceId: 'ds', query: { kind: 'group', combinator: 'and', children: [] } }, ['t1', 't2', 'elsewhere'], { type: 'task', limit: 5000 }],
    ['an unknown data source falls back to the source', { dataSourceId: 'gone', source: { version: 1, scope: { kind: 'workspace' }, query: open } }, ['t1', 'i1', 'elsewhere'], { limit: 5000 }],
    ['a source scope of another container', { source: { version: 1, scope: { kind: 'container', id: 'q' } } }, ['elsewhere'], { parentId: 'q', limit: 5000 }],
  ])('%s', async (_name, view, ids, query) => {
    queries.length = 0;
    const records = await recordsForView(data, 'p', { id: 'v', layout: 'list', ...view });
    expect(records.map((record) => record.object.id)).toEqual(ids);
    expect(queries).toEqual([query]);
  });
});

describe('CSV export', () => {
  it('writes the header, guarded and quoted cells and CR LF after every line', () => {
    const records = [
      toWorkRecord(object('a', { title: '=SUM(A1)' }, { status: 'todo', tags: ['x', 2, 'y'], owner: 'Ann', _note: 'hidden', icon: '★', estimate: -12.5, budget: '-12.5', meta: { a: 1 }, list: [1, 'b'] })),
      toWorkRecord(object('b', { title: 'Say "hi", then\nleave', type: 'issue' }, { due: '2026-06-01', priority: 3, done: true, formula: '+cmd|x' })),
    ];
    expect(csvColumns(records)).toEqual(['title', 'type', 'status', 'priority', 'due', 'tags', 'budget', 'done', 'estimate', 'formula', 'list', 'meta', 'owner']);
    expect(buildCsv(records)).toBe(
      'title,type,status,priority,due,tags,budget,done,estimate,formula,list,meta,owner\r\n' +
        `'=SUM(A1),task,todo,,,x; y,-12.5,,-12.5,,"[1,""b""]","{""a"":1}",Ann\r\n` +
        `"Say ""hi"", then\nleave",issue,,,2026-06-01,,,true,,'+cmd|x,,,\r\n`,
    );
  });

  it.each([
    ['@me', "'@me"],
    ['-x', "'-x"],
    ['+5', '+5'],
    ['-0.5', '-0.5'],
    ["'quoted", "''quoted"],
    ['\tTab', "'\tTab"],
    ['\rx', `"'\rx"`],
    ['a,b', '"a,b"'],
    ['plain', 'plain'],
  ])('cell %j → %j', (text, cell) => {
    expect(csvCell(text)).toBe(cell);
  });

  it.each([
    ['Sprint 1: open/closed', 'Sprint-1-open-closed.csv'],
    ['Zadania_łódź-2', 'Zadania_łódź-2.csv'],
    ['', 'view.csv'],
    [undefined, 'view.csv'],
  ])('file name of %j is %s', (name, file) => {
    expect(csvFileName(name)).toBe(file);
  });
});

describe('CSV parsing', () => {
  it.each([
    ['commas with a quoted comma and doubled quotes', 'a,b\r\n"x, y","say ""hi"""\r\n', ['a', 'b'], [['x, y', 'say "hi"']]],
    ['tabs when the first line has more tabs', 'a\tb\tc,d\n1\t2\t3,4\n', ['a', 'b', 'c,d'], [['1', '2', '3,4']]],
    ['commas when tabs are not more', 'a\tb,c\n1\t2,3\n', ['a\tb', 'c'], [['1\t2', '3']]],
    ['a quote opens a stretch mid-cell', 'a,b\nab"c,d"e,f\n', ['a', 'b'], [['abc,de', 'f']]],
    ['LF, CR and CR LF end rows', 'h\n1\r2\r\n3', ['h'], [['1'], ['2'], ['3']]],
    ['a line break inside quotes stays', 'h\n"1\n2"\n', ['h'], [['1\n2']]],
    ['an unterminated last cell still counts', 'a,b\n1,"open', ['a', 'b'], [['1', 'open']]],
    ['trailing empty rows are dropped, rows cut or filled', 'a,b\n1\n1,2,3\n,\n\n', ['a', 'b'], [['1', ''], ['1', '2']]],
    ['a byte-order mark is dropped', '\uFEFFtitle,due\nx,y', ['title', 'due'], [['x', 'y']]],
    ['an empty text has no header', '', [], []],
  ])('%s', (_name, text, header, rows) => {
    expect(parseCsv(text)).toEqual({ header, rows });
  });

  it('reads back what the export wrote', () => {
    const records = [toWorkRecord(object('a', { title: 'Line one\r\nline "two"' }, { owner: 'x,y' }))];
    expect(parseCsv(buildCsv(records)).rows[0]).toEqual(['Line one\r\nline "two"', 'task', '', '', '', '', 'x,y']);
  });
});
