import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { compileConditions, executionKey, nextRunDay, recurringDue, triggerPasses, type TriggerEvent } from '../../../builtins/automations/engine/evaluate';
import { normaliseRule, type Rule, type Trigger } from '../../../builtins/automations/engine/rules';
import { toWorkRecord } from '../../../common/work/records';

const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Europe/Warsaw';
});
afterAll(() => {
  process.env.TZ = zone;
});

const at = (day: string, hour = 12) => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d, hour).getTime();
};

function rule(trigger: Trigger, extra: Partial<Rule> = {}): Rule {
  return normaliseRule({ id: 'r1', version: 2, name: 'R', trigger, actions: [], ...extra })!;
}

function record(props: Record<string, unknown>, fields: Record<string, unknown> = {}) {
  return toWorkRecord({ id: 'x1', type: 'task', title: 'Write report', props: JSON.stringify(props), created_at: at('2026-03-02', 0) + 1, updated_at: 77, parent_id: 'p', ...fields });
}

describe('the trigger test', () => {
  const changed = (fields: Record<string, string>): TriggerEvent => ({ event: 'property_changed', changed: fields });
  it.each<[string, Trigger, Record<string, unknown>, TriggerEvent, string, boolean]>([
    ['status "todo" → "Done " fires a rule waiting for done', { type: 'property_changed', field: 'status', value: 'done' }, {}, changed({ status: 'Done ' }), '2026-03-10', true],
    ['another field changing does not', { type: 'property_changed', field: 'status', value: 'done' }, {}, changed({ priority: 'done' }), '2026-03-10', false],
    ['a blank trigger value takes any value', { type: 'property_changed', field: 'status' }, {}, changed({ status: 'blocked' }), '2026-03-10', true],
    ['a different value does not', { type: 'property_changed', field: 'status', value: 'done' }, {}, changed({ status: 'todo' }), '2026-03-10', false],
    ['a past due date fires', { type: 'date_reached', field: 'due' }, { due: '2026-03-09' }, { event: 'date_reached' }, '2026-03-10', true],
    ['a due date of today fires', { type: 'date_reached', field: 'due' }, { due: '2026-03-10T09:00' }, { event: 'date_reached' }, '2026-03-10', true],
    ['a done record does not', { type: 'date_reached', field: 'due' }, { due: '2026-03-09', status: 'Done' }, { event: 'date_reached' }, '2026-03-10', false],
    ['a future date does not', { type: 'date_reached', field: 'due' }, { due: '2026-03-11' }, { event: 'date_reached' }, '2026-03-10', false],
    ['an empty date does not', { type: 'date_reached', field: 'due' }, {}, { event: 'date_reached' }, '2026-03-10', false],
    ['skip: a Saturday date waits for Monday', { type: 'date_reached', field: 'due', weekendPolicy: 'skip' }, { due: '2026-03-14' }, { event: 'date_reached' }, '2026-03-15', false],
    ['skip: and fires on Monday', { type: 'date_reached', field: 'due', weekendPolicy: 'skip' }, { due: '2026-03-14' }, { event: 'date_reached' }, '2026-03-16', true],
    ['without skip a Saturday date fires on Saturday', { type: 'date_reached', field: 'due' }, { due: '2026-03-14' }, { event: 'date_reached' }, '2026-03-14', true],
    ['recurring with a startDate after today does not', { type: 'recurring', startDate: '2026-03-11' }, {}, { event: 'recurring' }, '2026-03-10', false],
    ['recurring from a startDate of today does', { type: 'recurring', startDate: '2026-03-10' }, {}, { event: 'recurring' }, '2026-03-10', true],
    ['a relation trigger for "added" ignores a removal', { type: 'relation_changed', change: 'added' }, {}, { event: 'relation_changed', relation: { change: 'removed', relation: 'related', targetId: 't' } }, '2026-03-10', false],
    ['a relation trigger with a kind takes that kind', { type: 'relation_changed', relation: 'blocks' }, {}, { event: 'relation_changed', relation: { change: 'added', relation: 'blocks', targetId: 't' } }, '2026-03-10', true],
    ['another event does not', { type: 'record_created' }, {}, { event: 'property_changed', changed: { a: '1' } }, '2026-03-10', false],
  ])('%s', (_name, trigger, props, input, day, fires) => {
    expect(triggerPasses(rule(trigger), record(props), input, at(day))).toBe(fires);
  });

  it('never passes for a disabled rule unless asked to test it as enabled', () => {
    const off = rule({ type: 'date_reached', field: 'due' }, { enabled: false });
    const due = record({ due: '2026-01-01' });
    expect(triggerPasses(off, due, { event: 'date_reached' }, at('2026-03-10'))).toBe(false);
    expect(triggerPasses(off, due, { event: 'date_reached', asEnabled: true }, at('2026-03-10'))).toBe(true);
  });
});

describe('conditions', () => {
  const condition = (field: string, operator: string, value?: string) => ({ kind: 'group', combinator: 'and', children: [{ kind: 'condition', field, operator, value }] });
  it.each<[string, Record<string, unknown>, string, string, string | undefined, boolean]>([
    ['has_tag on an array', { tags: ['Urgent', ' Home '] }, 'tags', 'has_tag', ' urgent', true],
    ['has_tag on commas', { tags: 'work, Home ,' }, 'tags', 'has_tag', 'home', true],
    ['has_tag wants a whole tag', { tags: 'homework' }, 'tags', 'has_tag', 'home', false],
    ['not_has_tag', { tags: ['a', 'b'] }, 'tags', 'not_has_tag', 'c', true],
    ['equals ignores case', { status: 'In Progress' }, 'status', 'equals', 'in progress', true],
    ['contains on an array text', { owners: ['Ann', 'Bob'] }, 'owners', 'contains', 'ann, b', true],
    ['empty on an absent member', {}, 'status', 'empty', undefined, true],
    ['before on dates', { due: '2026-03-09T10:00' }, 'due', 'before', '2026-03-10', true],
    ['after on dates', { due: '2026-03-09' }, 'due', 'after', '2026-03-09', false],
    ['gte on equal dates', { due: '2026-03-09' }, 'due', 'gte', '2026-03-09', true],
    ['gt on numbers', { points: 10 }, 'points', 'gt', '9', true],
    ['numbers compare as numbers', { points: '10' }, 'points', 'lt', '9', false],
    ['a text against a number fails', { points: 'many' }, 'points', 'gt', '1', false],
    ['a blank value fails a comparison', { points: 5 }, 'points', 'lte', '', false],
    ['overdue', { due: '2026-03-01' }, 'due', 'overdue', undefined, true],
    ['overdue but done', { due: '2026-03-01', status: 'closed' }, 'due', 'overdue', undefined, false],
    ['today', { due: '2026-03-10' }, 'due', 'today', undefined, true],
    ['created_at is the local day', {}, 'created_at', 'equals', '2026-03-02', true],
    ['title', {}, 'title', 'contains', 'REPORT', true],
    ['an unknown operator passes', {}, 'status', 'sounds_like', 'x', true],
  ])('%s', (_name, props, field, operator, value, passes) => {
    expect(compileConditions(condition(field, operator, value), at('2026-03-10'))(record(props))).toBe(passes);
  });

  it('nest groups: "or" needs one child, "and" all, an empty group matches', () => {
    const nested = {
      kind: 'group',
      combinator: 'and',
      children: [
        { kind: 'condition', field: 'status', operator: 'equals', value: 'todo' },
        { kind: 'group', combinator: 'or', children: [{ kind: 'condition', field: 'priority', operator: 'equals', value: 'high' }, { kind: 'condition', field: 'tags', operator: 'has_tag', value: 'vip' }] },
        { kind: 'group', combinator: 'or', children: [] },
      ],
    };
    const check = (props: Record<string, unknown>) => compileConditions(nested, at('2026-03-10'))(record(props));
    expect([check({ status: 'todo', tags: 'vip' }), check({ status: 'todo', priority: 'low' }), check({ status: 'done', priority: 'high' })]).toEqual([true, false, false]);
  });
});

describe('execution keys', () => {
  it.each<[string, Trigger, string, string]>([
    ['recurring', { type: 'recurring' }, 'recurring', 'r1:x1:recurring:2026-03-10'],
    ['date_reached', { type: 'date_reached' }, 'date_reached', 'r1:x1:date_reached'],
    ['relation_changed', { type: 'relation_changed' }, 'relation_changed', 'r1:x1:relation_changed:added:blocks:t9'],
    ['any other event', { type: 'property_changed' }, 'property_changed', 'r1:x1:property_changed:77'],
  ])('%s', (_name, trigger, event, key) => {
    const relation = event === 'relation_changed' ? { change: 'added' as const, relation: 'blocks', targetId: 't9' } : undefined;
    expect(executionKey(rule(trigger), record({}), event, at('2026-03-10', 23), relation)).toBe(key);
  });
});

describe('schedule due dates (Europe/Warsaw)', () => {
  it.each<[string, Trigger, string, string]>([
    ['weekly: Monday to Monday', { type: 'recurring', frequency: 'weekly' }, '2026-03-02', '2026-03-09'],
    ['weekly across the March change', { type: 'recurring', frequency: 'weekly' }, '2026-03-23', '2026-03-30'],
    ['weekly across the October change', { type: 'recurring', frequency: 'weekly' }, '2026-10-19', '2026-10-26'],
    ['every 2 weeks', { type: 'recurring', frequency: 'weekly', interval: 2 }, '2026-03-23', '2026-04-06'],
    ['daily when absent, across the change', { type: 'recurring' }, '2026-03-28', '2026-03-29'],
    ['skip moves a Saturday to Monday', { type: 'recurring', frequency: 'daily', weekendPolicy: 'skip' }, '2026-03-13', '2026-03-16'],
    ['skip leaves a weekday', { type: 'recurring', frequency: 'daily', weekendPolicy: 'skip' }, '2026-03-10', '2026-03-11'],
    ['monthly: 31 January to the end of February', { type: 'recurring', frequency: 'monthly' }, '2026-01-31', '2026-02-28'],
    ['monthly in a leap year', { type: 'recurring', frequency: 'monthly' }, '2028-01-31', '2028-02-29'],
    ['monthly on a set day', { type: 'recurring', frequency: 'monthly', dayOfMonth: 15, interval: 2 }, '2026-11-30', '2027-01-15'],
    ['a bad interval reads as 1', { type: 'recurring', frequency: 'weekly', interval: 0 }, '2026-03-02', '2026-03-09'],
  ])('%s', (_name, trigger, last, next) => {
    expect(nextRunDay(last, trigger)).toBe(next);
  });

  it('is due again on the next date, not before, and never twice in a day', () => {
    const weekly = rule({ type: 'recurring', frequency: 'weekly' }, { lastRunAt: at('2026-03-23', 23) });
    expect(recurringDue(weekly, at('2026-03-29', 23))).toBe(false);
    expect(recurringDue(weekly, at('2026-03-30', 0))).toBe(true);
    expect(recurringDue({ ...weekly, lastRunAt: at('2026-03-30', 1) }, at('2026-03-30', 20))).toBe(false);
    expect(recurringDue(rule({ type: 'recurring' }), at('2026-03-30'))).toBe(true);
    expect(recurringDue(rule({ type: 'recurring', startDate: '2026-04-01' }), at('2026-03-30'))).toBe(false);
  });
});
