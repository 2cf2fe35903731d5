import { afterEach, describe, expect, it } from 'vitest';

import { compileFilter, filterDefaults, filterFields, filterRecords, operatorsForKind, operatorTakesValue } from '../../../common/work/filter';
import { toWorkRecord, type WorkObject, type WorkRecord } from '../../../common/work/records';

// Wednesday 10 June 2026, 15:00 local time.
const NOW = new Date(2026, 5, 10, 15, 0);

function record(props: Record<string, unknown>, fields: Partial<WorkObject> = {}): WorkRecord {
  return toWorkRecord({ id: 'r', type: 'task', title: 'Fix Login', props: JSON.stringify(props), created_at: 0, updated_at: 0, parent_id: null, ...fields });
}

const condition = (field: string, operator: string, value?: string) => ({ kind: 'condition', field, operator, value });
const group = (combinator: string, ...children: unknown[]) => ({ kind: 'group', combinator, children });
const matches = (filter: unknown, target: WorkRecord) => compileFilter(filter, NOW)(target);

describe('conditions', () => {
  it.each([
    ['title is, ignoring case', condition('title', 'equals', 'fix login'), record({}), true],
    ['type is not', condition('type', 'not_equals', 'task'), record({}), false],
    ['tags contain a member', condition('tags', 'contains', 'BUG'), record({ tags: ['ui', 'bug'] }), true],
    ['tags is the joined list', condition('tags', 'equals', 'ui, bug'), record({ tags: ['ui', 'bug'] }), true],
    ['does not contain', condition('title', 'not_contains', 'login'), record({}), false],
    ['missing is empty', condition('owner', 'empty'), record({}), true],
    ['null is empty', condition('owner', 'empty'), record({ owner: null }), true],
    ['false is not empty', condition('flag', 'not_empty'), record({ flag: false }), true],
    ['due is today, time ignored', condition('due', 'today'), record({ due: '2026-06-10T09:00' }), true],
    ['yesterday is not today', condition('due', 'today'), record({ due: '2026-06-09' }), false],
    ['Monday is this week', condition('due', 'this_week'), record({ due: '2026-06-08' }), true],
    ['Sunday is this week', condition('due', 'this_week'), record({ due: '2026-06-14' }), true],
    ['next Monday is not', condition('due', 'this_week'), record({ due: '2026-06-15' }), false],
    ['last Sunday is not', condition('due', 'this_week'), record({ due: '2026-06-07' }), false],
    ['a longer text counts by its first ten characters', condition('due', 'this_week'), record({ due: '2026-06-10x' }), true],
    ['a day that does not exist is not this week', condition('due', 'this_week'), record({ due: '2026-06-31' }), false],
    ['garbage is not this week', condition('due', 'this_week'), record({ due: 'soon' }), false],
    ['29 days back is in the last 30 days', condition('due', 'last_30_days'), record({ due: '2026-05-12' }), true],
    ['30 days back is not', condition('due', 'last_30_days'), record({ due: '2026-05-11' }), false],
    ['tomorrow is not', condition('due', 'last_30_days'), record({ due: '2026-06-11' }), false],
    ['past due and open is overdue', condition('due', 'overdue'), record({ due: '2026-06-01', status: 'todo' }), true],
    ['past due and "Done" is never overdue', condition('due', 'overdue'), record({ due: '2026-06-01', status: 'Done' }), false],
    ['due today is not overdue', condition('due', 'overdue'), record({ due: '2026-06-10' }), false],
    ['no due is not overdue', condition('due', 'overdue'), record({}), false],
    ['gt "10" vs 9.5 compares numbers', condition('estimate', 'gt', '10'), record({ estimate: 9.5 }), false],
    ['gt "9" vs "10" compares numbers', condition('estimate', 'gt', '9'), record({ estimate: '10' }), true],
    ['gt "b" vs "c" compares texts', condition('owner', 'gt', 'b'), record({ owner: 'C' }), true],
    ['gte equal numbers', condition('estimate', 'gte', '5'), record({ estimate: 5 }), true],
    ['lte below', condition('estimate', 'lte', '4.5'), record({ estimate: 5 }), false],
    ['lt on a missing due', condition('due', 'lt', '2026-06-01'), record({}), false],
    ['lt on an empty due', condition('due', 'lt', '2026-06-01'), record({ due: '' }), false],
    ['lt on an earlier due', condition('due', 'lt', '2026-06-01'), record({ due: '2026-05-31' }), true],
    ['a blank value is no number: -1 lt "" is false', condition('estimate', 'lt', ''), record({ estimate: -1 }), false],
    ['a blank value is no number: -1 gt "" is true', condition('estimate', 'gt', ' '), record({ estimate: -1 }), true],
    ['is on the first ten characters', condition('due', 'date_equals', '2026-06-10T23:00'), record({ due: '2026-06-10T08:00' }), true],
    ['is on another day', condition('due', 'date_equals', '2026-06-11'), record({ due: '2026-06-10' }), false],
    ['an unknown operator matches', condition('due', 'someday', 'x'), record({}), true],
  ])('%s', (_name, filter, target, expected) => {
    expect(matches(group('and', filter), target)).toBe(expected);
  });
});

describe('groups', () => {
  const open = record({ status: 'todo', priority: 'high' });
  const done = record({ status: 'done', priority: 'low' });
  it.each([
    ['a missing group', undefined, [true, true]],
    ['a group without children', group('and'), [true, true]],
    ['"or" with one empty group', group('or', group('and'), condition('status', 'equals', 'nothing')), [true, true]],
    ['"and" of two conditions', group('and', condition('status', 'equals', 'todo'), condition('priority', 'equals', 'high')), [true, false]],
    ['"or" of two conditions', group('or', condition('status', 'equals', 'todo'), condition('priority', 'equals', 'low')), [true, true]],
    ['nested "or" in "and"', group('and', condition('type', 'equals', 'task'), group('or', condition('priority', 'equals', 'low'))), [false, true]],
  ])('%s', (_name, filter, expected) => {
    expect([open, done].map((target) => matches(filter, target))).toEqual(expected);
    expect(filterRecords([open, done], filter, NOW)).toEqual([open, done].filter((_, index) => expected[index]));
  });
});

describe('creation and change days are local', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each(['America/New_York', 'Australia/Sydney'])('"Created is today" holds at 00:30 and 23:30 local in %s', (name) => {
    process.env.TZ = name;
    const now = new Date(2026, 0, 15, 23, 45);
    for (const hour of [0, 23]) {
      const made = new Date(2026, 0, 15, hour, 30).getTime();
      expect(compileFilter(group('and', condition('created_at', 'today')), now)(record({}, { created_at: made }))).toBe(true);
    }
    const yesterday = new Date(2026, 0, 14, 23, 59).getTime();
    expect(compileFilter(group('and', condition('updated_at', 'today')), now)(record({}, { updated_at: yesterday }))).toBe(false);
  });
});

describe('filter defaults', () => {
  it.each([
    ['one value per field', group('and', condition('status', 'equals', 'todo'), condition('type', 'equals', 'issue')), { status: 'todo', type: 'issue' }],
    ['nested "and" groups count', group('and', group('and', condition('priority', 'equals', 'high'))), { priority: 'high' }],
    ['nested "or" groups do not', group('and', group('or', condition('priority', 'equals', 'high'))), {}],
    ['a top "or" gives none', group('or', condition('status', 'equals', 'todo')), {}],
    ['two values cancel', group('and', condition('status', 'equals', 'a'), group('and', condition('status', 'equals', 'b'))), {}],
    ['the same value twice stays', group('and', condition('status', 'equals', 'a'), condition('status', 'equals', 'a')), { status: 'a' }],
    ['only equals with a value on the four fields', group('and', condition('status', 'contains', 'a'), condition('due', 'equals', ''), condition('owner', 'equals', 'me')), {}],
    ['no group', undefined, {}],
  ])('%s', (_name, filter, expected) => {
    expect(filterDefaults(filter)).toEqual(expected);
  });
});

describe('filter editor fields', () => {
  it('lists the fixed fields, then props keys in first-seen order with their kinds', () => {
    const fields = filterFields(
      [record({ estimate: 3, status: 'todo', _order: 1, targetDate: '2026-01-01' }), record({ billable: true, story_points: 'x', estimate: 'n/a' })],
      (text) => `«${text}»`,
    );
    expect(fields.map((field) => [field.key, field.label, field.kind])).toEqual([
      ['title', '«Title»', 'text'],
      ['type', '«Type»', 'text'],
      ['created_at', '«Created»', 'date'],
      ['updated_at', '«Updated»', 'date'],
      ['status', '«Status»', 'text'],
      ['priority', '«Priority»', 'text'],
      ['due', '«Due»', 'date'],
      ['tags', '«Tags»', 'tags'],
      ['estimate', 'Estimate', 'number'],
      ['targetDate', 'Target Date', 'date'],
      ['billable', 'Billable', 'boolean'],
      ['story_points', 'Story points', 'text'],
    ]);
  });

  it('offers operators by kind and knows which take no value', () => {
    expect(operatorsForKind('date')).toEqual(['date_equals', 'not_equals', 'today', 'this_week', 'last_30_days', 'overdue', 'gt', 'lt', 'empty', 'not_empty']);
    expect(operatorsForKind('tags')).toEqual(operatorsForKind('text'));
    expect(['empty', 'today', 'overdue', 'equals', 'gt'].map(operatorTakesValue)).toEqual([false, false, false, true, true]);
  });
});
