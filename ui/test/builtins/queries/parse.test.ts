import { describe, expect, it } from 'vitest';

import { allowedFields, checkAnswer, messageText, parseQuery, prepareQuery, type ParsedQuery } from '../../../builtins/queries/parse';
import { checkQueryBlock } from '../../../builtins/queries/query_block';

const TASK_SCHEMA = JSON.stringify({
  fields: { status: { type: 'select', options: ['open', 'in-progress', 'done'] }, due: { type: 'date' }, startDate: { type: 'date' }, estimate: { type: 'number' }, constructor: { type: 'text' } },
});
const NOTE_SCHEMA = JSON.stringify({ fields: { mood: { type: 'text' } } });
const TYPES = [
  { name: 'task', schema: TASK_SCHEMA },
  { name: 'note', schema: NOTE_SCHEMA },
];
// A Wednesday, local time.
const NOW = new Date(2026, 4, 13, 10, 0);

function errorsOf(source: string) {
  const result = prepareQuery(source, TYPES, NOW);
  return result.ok ? [] : result.errors.map((error) => [error.line, messageText(error)]);
}

function queryOf(source: string): ParsedQuery {
  const result = prepareQuery(source, TYPES, NOW);
  if (!result.ok) {
    throw new Error(JSON.stringify(result.errors));
  }
  return result.query;
}

const TASK_FIELDS = 'due, estimate, startDate, status, title, updated';

describe('query parse errors', () => {
  it.each([
    ['type: task\njust words', [['just words', 'expected "key: value"']]],
    ['type: task\n: open', [[': open', 'expected "key: value"']]],
    ['type: task\nstatus: open\nStatus: done', [['Status: done', '"status" is set twice']]],
    ['type: task\nfoo: 1', [['foo: 1', `unknown key "foo" — this type has: ${TASK_FIELDS}`]]],
    // No schema fields: only the two built-in ones remain allowed.
    ['type: task\ntitle: x\ncontent: y', [['content: y', `unknown key "content" — this type has: ${TASK_FIELDS}`]]],
    ['type:', [['type:', 'type is required — a query with no type reads the whole workspace']]],
    ['status: open', [['type:', 'type is required — a query with no type reads the whole workspace']]],
    ['type: task, note, task, a, b, c', [['type: task, note, task, a, b, c', 'at most 4 types per block']]],
    ['type: task\nparent: there', [['parent: there', 'parent accepts only "here"']]],
    ['type: task\ndue: soon', [['due: soon', 'expected "none" or an operator, e.g. "<= +7d", "< today", ">= 2026-09-01"']]],
    ['type: task\ndue: < 2026-02-30', [['due: < 2026-02-30', 'expected "none" or an operator, e.g. "<= +7d", "< today", ">= 2026-09-01"']]],
    ['type: task\ndue: <= +12345d', [['due: <= +12345d', 'expected "none" or an operator, e.g. "<= +7d", "< today", ">= 2026-09-01"']]],
    ['type: task\nsort: x', [['sort: x', 'cannot sort by "x"']]],
    ['type: task\nsort: due sideways', [['sort: due sideways', 'direction must be "asc" or "desc"']]],
    ['type: task\nLimit: 0', [['limit: 0', 'limit must be a positive number']]],
    ['type: task\nlimit: many', [['limit: many', 'limit must be a positive number']]],
    ['type: task\nas: grid', [['as: grid', 'as must be "table", "list" or "count"']]],
    ['type: task\nfields: title, x, status', [['fields: title, x, status', 'unknown column "x"']]],
    ['type: Task\nstatus: open', [['type: Task', 'no such type: Task']]],
  ])('%j', (source, expected) => {
    expect(errorsOf(source)).toEqual(expected);
  });

  it('lists every error, in line order, and never reaches into object machinery', () => {
    expect(errorsOf('# a comment\ntype: task\nconstructor: x\n__proto__: y\nlimit: -1')).toEqual([
      ['constructor: x', `unknown key "constructor" — this type has: ${TASK_FIELDS}`],
      ['__proto__: y', `unknown key "__proto__" — this type has: ${TASK_FIELDS}`],
      ['limit: -1', 'limit must be a positive number'],
    ]);
  });

  it('says only the key when no field is allowed at all', () => {
    const result = parseQuery('type: task\nfoo: 1', new Map(), NOW);
    expect(result.ok ? [] : result.errors.map(messageText)).toEqual(['unknown key "foo"']);
  });

  it('reads the fields of the named types only once the type line parses', () => {
    // "mood" is a note field: a task query reports it unknown...
    expect(errorsOf('type: task\nmood: calm')).toEqual([['mood: calm', `unknown key "mood" — this type has: ${TASK_FIELDS}`]]);
    // ...while a broken type line lets every type's fields through, so only the type line is reported.
    expect(errorsOf('type: a, b, c, d, e\nmood: calm')).toEqual([['type: a, b, c, d, e', 'at most 4 types per block']]);
  });
});

describe('query parse', () => {
  it('reads every key', () => {
    const query = queryOf(
      'type: task, note\r\nStatus: Open, In-Progress\r\nparent: HERE\r\ndue: <= +7d\r\ntext: Invoice\r\nsort: estimate DESC\r\nlimit: 999\r\nas: List\r\nfields: Title, startdate',
    );
    expect(query).toEqual({
      types: ['task', 'note'],
      parentHere: true,
      fields: new Map([['status', ['open', 'in-progress']]]),
      due: { kind: 'compare', operator: '<=', day: '2026-05-20' },
      text: 'invoice',
      sort: { field: 'estimate', descending: true },
      limit: 200,
      layout: 'list',
      columns: ['title', 'startDate'],
    });
  });

  it('matches field keys without regard to case and keeps the schema spelling', () => {
    expect(queryOf('type: task\nstartdate: 2026-05-01').fields).toEqual(new Map([['startDate', ['2026-05-01']]]));
    expect(queryOf('type: task\nStatus: Open').fields).toEqual(new Map([['status', ['open']]]));
  });

  it.each([
    ['none', { kind: 'none' }],
    ['< today', { kind: 'compare', operator: '<', day: '2026-05-13' }],
    ['>=-3d', { kind: 'compare', operator: '>=', day: '2026-05-10' }],
    ['> 2026-09-01', { kind: 'compare', operator: '>', day: '2026-09-01' }],
  ])('due %s', (value, due) => {
    expect(queryOf(`type: task\ndue: ${value}`).due).toEqual(due);
  });

  it('defaults to a table of 50, floors the limit and drops a repeated type', () => {
    const query = queryOf('type: task, task\nlimit: 2.9');
    expect([query.types, query.limit, query.layout, query.sort]).toEqual([['task'], 2, 'table', null]);
    expect(queryOf('type: task').limit).toBe(50);
  });

  it('never lets a schema field name reach the prototype', () => {
    const allowed = allowedFields(['{"fields":{"__proto__":{"type":"text"},"props":{},"Prototype":{},"Content":{}}}']);
    expect([...allowed.keys()]).toEqual(['title', 'updated']);
  });
});

describe('Check a query block', () => {
  const context = { data: { types: { list: async () => TYPES } } } as never;

  it.each([
    ['type: task\nstatus: open\npriority: high', { ok: false, errors: [{ line: 'priority: high', message: `unknown key "priority" — this type has: ${TASK_FIELDS}` }] }],
    [{ source: 'type: task\nstatus: open\nStartDate: 2026-01-01\nas: count' }, { ok: true, types: ['task'], layout: 'count', filters: ['status', 'startDate'] }],
    [{ text: 'type: task' }, { ok: false, errors: [{ line: 'type:', message: 'type is required — a query with no type reads the whole workspace' }] }],
  ])('%j', async (input, answer) => {
    expect(await checkQueryBlock(context, input)).toEqual(answer);
  });

  it('answers the same as the renderer would parse', () => {
    expect(checkAnswer(prepareQuery('type: note\nmood: calm', TYPES, NOW))).toEqual({ ok: true, types: ['note'], layout: 'table', filters: ['mood'] });
  });
});
