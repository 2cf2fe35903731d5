import { describe, expect, it } from 'vitest';

import { evaluateQuery, firstInOrder, PropsCache, type QueryObject } from '../../../builtins/queries/evaluate';
import { allowedFields, prepareQuery } from '../../../builtins/queries/parse';

const TYPES = [
  {
    name: 'task',
    schema: JSON.stringify({ fields: { status: { type: 'select' }, due: { type: 'date' }, targetDate: { type: 'date' }, estimate: { type: 'number' }, owner: { type: 'text' } } }),
  },
];
const NOW = new Date(2026, 4, 13, 10, 0);

let made = 0;
function task(title: string, props: Record<string, unknown> | string = {}): QueryObject {
  made += 1;
  return { id: `t${made}`, type: 'task', title, props: typeof props === 'string' ? props : JSON.stringify(props), updated_at: new Date(2026, 4, 1, 12).getTime() };
}

function run(source: string, objects: QueryObject[], cache?: PropsCache) {
  const parsed = prepareQuery(source, TYPES, NOW);
  if (!parsed.ok) {
    throw new Error(JSON.stringify(parsed.errors));
  }
  return evaluateQuery(parsed.query, objects, allowedFields(TYPES.map((type) => type.schema)), false, cache);
}

const titles = (source: string, objects: QueryObject[]) => run(source, objects).objects.map((object) => object.title);

const WORK = [
  task('open one', { status: 'open', due: '2026-05-10' }),
  task('busy', { status: 'In-Progress', targetDate: '2026-05-12T23:30:00' }),
  task('done late', { status: 'done', due: '2026-05-01' }),
  task('undated', { status: 'open' }),
  task('Invoice draft', { status: 'open', due: '2026-05-20', owner: null }),
  task('odd date', { status: 'open', due: 'not a date' }),
];

describe('query evaluation', () => {
  it.each([
    ['status: open, in-progress', ['open one', 'busy', 'undated', 'Invoice draft', 'odd date']],
    ['Status: OPEN', ['open one', 'undated', 'Invoice draft', 'odd date']],
    // Before today: a due date, else the target date; undated objects never match an operator.
    ['due: < today', ['open one', 'busy', 'done late']],
    ['due: none', ['undated', 'odd date']],
    ['due: <= +7d\nstatus: open', ['open one', 'Invoice draft']],
    ['due: >= 2026-05-12', ['busy', 'Invoice draft']],
    ['text: INVOICE', ['Invoice draft']],
    ['owner:', WORK.map((object) => object.title)],
    ['updated: 2026-05-01\nstatus: done', ['done late']],
  ])('%s', (lines, expected) => {
    expect(titles(`type: task\n${lines}`, WORK)).toEqual(expected);
  });

  it('skips and counts objects whose properties do not read, and cuts at the limit', () => {
    const result = run('type: task\nlimit: 2', [task('a'), task('b', '{broken'), task('c', '[1]'), task('d'), task('e')]);
    expect([result.objects.map((object) => object.title), result.matched, result.unreadable]).toEqual([['a', 'd'], 3, 2]);
  });

  it('reads changed props again on a later run with the same cache, unchanged ones from it', () => {
    const cache = new PropsCache();
    const first = [task('a', { status: 'open' }), task('b', { status: 'done' }), task('c', '{broken')];
    expect(titles('type: task\nstatus: open', first)).toEqual(['a']);
    expect([run('type: task\nstatus: open', first, cache).objects.map((object) => object.title), run('type: task', first, cache).unreadable]).toEqual([['a'], 1]);
    // The same ids with new props texts: a closed, b and c reopened.
    const second = first.map((object, index) => ({ ...object, props: JSON.stringify({ status: index === 0 ? 'done' : 'open' }) }));
    const again = run('type: task\nstatus: open', second, cache);
    expect([again.objects.map((object) => object.title), again.unreadable]).toEqual([['b', 'c'], 0]);
  });

  it('gives the table its default columns with the shown values', () => {
    const result = run('type: task\nstatus: open\nsort: due', WORK);
    expect(result.values.map((values) => Object.fromEntries(values))).toEqual([
      { title: 'open one', status: 'open', due: '2026-05-10' },
      { title: 'Invoice draft', status: 'open', due: '2026-05-20' },
      { title: 'odd date', status: 'open', due: 'not a date' },
      { title: 'undated', status: 'open', due: '' },
    ]);
  });
});

describe('query sort', () => {
  const sized = [task('nine', { estimate: 9 }), task('none'), task('ten', { estimate: 10 }), task('half', { estimate: '0.5' }), task('text', { estimate: 'lots' }), task('hundred', { estimate: 100 })];

  it.each([
    // A number field sorts by size (10 after 9), text that is no number after numbers, empty last.
    ['sort: estimate', ['half', 'nine', 'ten', 'hundred', 'text', 'none']],
    ['sort: estimate desc', ['text', 'hundred', 'ten', 'nine', 'half', 'none']],
  ])('%s', (line, expected) => {
    expect(titles(`type: task\n${line}`, sized)).toEqual(expected);
  });

  it('keeps locale order for text fields, empty values last both ways', () => {
    const owned = [task('x', { owner: 'bea' }), task('y'), task('z', { owner: 'Ann' }), task('w', { owner: '10' }), task('v', { owner: '9' })];
    expect(titles('type: task\nsort: owner', owned)).toEqual(['w', 'v', 'z', 'x', 'y']);
    expect(titles('type: task\nsort: owner desc', owned)).toEqual(['x', 'z', 'v', 'w', 'y']);
  });
});

describe('first items in order', () => {
  it('equals the head of a stable sort, ties in their first order', () => {
    let seed = 7;
    const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    for (let round = 0; round < 50; round += 1) {
      const items = Array.from({ length: Math.floor(random() * 40) }, (_, index) => ({ key: Math.floor(random() * 8), index }));
      const count = 1 + Math.floor(random() * 12);
      const byKey = (a: { key: number }, b: { key: number }) => a.key - b.key;
      expect(firstInOrder(items, count, byKey)).toEqual([...items].sort(byKey).slice(0, count));
    }
  });
});
