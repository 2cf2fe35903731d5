import { describe, expect, it } from 'vitest';

import {
  filterPhrase,
  groupLog,
  lastRunLine,
  offeredFields,
  offeredOperators,
  offeredValues,
  ruleSummary,
  unknownValueWarning,
  withConditionField,
  withTrigger,
} from '../../../builtins/automations/editor/model';
import { normaliseRule, type Action, type LogEntry, type Rule, type Trigger } from '../../../builtins/automations/engine/rules';
import { toWorkRecord } from '../../../common/work/records';

const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));

const children = [
  { status: 'todo', tags: ['Home', 'work'], startDate: '2026-01-01', estimate: 3, billable: true, _hidden: 1, due_date: '2026-02-01' },
  { status: 'done', tags: 'errand', owner_name: 'Ann' },
].map((props, index) => toWorkRecord({ id: `c${index}`, type: 'task', title: `Child ${index}`, props: JSON.stringify(props), created_at: 1, updated_at: 1, parent_id: 'p' }));
const fields = offeredFields(children, t);

function rule(trigger: Trigger, actions: Array<Partial<Action>> = [{ type: 'history_note' }], extra: Partial<Rule> = {}): Rule {
  return normaliseRule({ id: 'r', version: 2, name: 'R', trigger, actions: actions.map((action, index) => ({ id: `a${index}`, ...action })), ...extra })!;
}

describe('fields and values offered', () => {
  it('lists the fixed six, then the children\'s keys typed by their first value', () => {
    expect(fields.map((field) => `${field.key}:${field.label}:${field.type}`)).toEqual([
      'title:Title:text',
      'type:Type:text',
      'status:Status:text',
      'priority:Priority:text',
      'due:Due:date',
      'tags:Tags:tags',
      'startDate:StartDate:text',
      'estimate:Estimate:number',
      'billable:Billable:boolean',
      'due_date:Due date:date',
      'owner_name:Owner name:text',
    ]);
    expect(offeredValues(children, 'tags')).toEqual(['errand', 'Home', 'work']);
  });

  it.each<[string, string | undefined, string[]]>([
    ['text', undefined, ['equals', 'not_equals', 'contains', 'not_contains', 'empty', 'not_empty']],
    ['date', undefined, ['before', 'after', 'today', 'overdue', 'empty']],
    ['number', undefined, ['equals', 'gt', 'gte', 'lt', 'lte']],
    ['boolean', undefined, ['equals']],
    ['tags', undefined, ['has_tag', 'not_has_tag', 'empty', 'not_empty']],
    ['date', 'gte', ['gte', 'before', 'after', 'today', 'overdue', 'empty']],
  ])('operators for %s (stored %s)', (type, current, operators) => {
    expect(offeredOperators(type as 'text', current)).toEqual(operators);
  });

  it('keeps the operator and value of a condition moved to a field of the same type only', () => {
    const condition = { kind: 'condition' as const, field: 'status', operator: 'contains', value: 'do' };
    expect(withConditionField(condition, fields, 'priority')).toEqual({ ...condition, field: 'priority' });
    expect(withConditionField(condition, fields, 'due')).toEqual({ kind: 'condition', field: 'due', operator: 'before', value: '' });
    expect(withConditionField({ ...condition, operator: 'empty', value: '' }, fields, 'tags')).toMatchObject({ operator: 'empty', value: '' });
  });
});

describe('rule summaries', () => {
  it.each<[string, Trigger, string]>([
    ['property_changed with a value', { type: 'property_changed', field: 'status', value: 'done' }, 'When Status changes to done'],
    ['property_changed with none', { type: 'property_changed', field: 'owner_name' }, 'When Owner name changes'],
    ['record_created', { type: 'record_created' }, 'When an item is added'],
    ['relation added', { type: 'relation_changed', change: 'added' }, 'When an item is linked'],
    ['relation removed', { type: 'relation_changed', change: 'removed' }, 'When an item is unlinked'],
    ['relation either way', { type: 'relation_changed' }, 'When an item is linked or unlinked'],
    ['date_reached', { type: 'date_reached', field: 'due' }, 'When Due arrives or has passed'],
    ['recurring weekly when absent', { type: 'recurring' }, 'Every week'],
    ['recurring daily', { type: 'recurring', frequency: 'daily' }, 'Every day'],
    ['recurring 3 months', { type: 'recurring', frequency: 'monthly', interval: 3 }, 'Every 3 months'],
    ['recurring 2 weeks', { type: 'recurring', frequency: 'weekly', interval: 2 }, 'Every 2 weeks'],
    ['recurring 5 days', { type: 'recurring', frequency: 'daily', interval: 5 }, 'Every 5 days'],
    ['manual', { type: 'manual' }, 'When you press Run'],
  ])('when: %s', (_name, trigger, when) => {
    expect(ruleSummary(rule(trigger), fields, t)).toBe(`${when}: add a history note.`);
  });

  it('names every action, and asks for one when there is none', () => {
    const actions: Array<Partial<Action>> = [
      { type: 'set_property', field: 'priority', value: 'low' },
      { type: 'create_record', objectType: 'task', title: 'Follow-up' },
      { type: 'add_relation' },
      { type: 'move_record' },
      { type: 'set_reminder' },
      { type: 'history_note' },
      { type: 'notify', title: 'Heads up' },
    ];
    expect(ruleSummary(rule({ type: 'manual' }, actions), fields, t)).toBe(
      'When you press Run: set Priority to low, create task "Follow-up", link to another item, move the item, set a reminder, add a history note, send notification "Heads up".',
    );
    expect(ruleSummary(rule({ type: 'manual' }, []), fields, t)).toBe('Add an action to complete this rule.');
  });

  it('phrases nested conditions two at a time, groups in parentheses, empty groups dropped', () => {
    const conditions = {
      kind: 'group',
      combinator: 'and',
      children: [
        { kind: 'condition', field: 'status', operator: 'not_equals', value: 'done' },
        { kind: 'group', combinator: 'or', children: [{ kind: 'condition', field: 'tags', operator: 'has_tag', value: 'home' }, { kind: 'condition', field: 'due', operator: 'overdue', value: 'x' }, { kind: 'condition', field: 'priority', operator: 'empty' }] },
        { kind: 'group', combinator: 'or', children: [] },
        { kind: 'condition', field: 'title', operator: 'contains', value: '' },
      ],
    };
    expect(filterPhrase(conditions, fields, t)).toBe('Status is not done and (Tags has tag home or Due is overdue or Priority is empty) and Title contains text');
    expect(ruleSummary(rule({ type: 'record_created' }, [{ type: 'move_record' }], { conditions: conditions as Rule['conditions'] }), fields, t)).toBe(
      'When an item is added, only if Status is not done and (Tags has tag home or Due is overdue or Priority is empty) and Title contains text: move the item.',
    );
    expect(filterPhrase({ kind: 'group', combinator: 'and', children: [{ kind: 'group', combinator: 'or', children: [] }] }, fields, t)).toBe('');
  });

  it('resets a trigger to the new type\'s defaults: "A field changes" → "A date arrives" gives field "due"', () => {
    expect(withTrigger(rule({ type: 'property_changed', field: 'status', value: 'done' }), 'date_reached').trigger).toEqual({ type: 'date_reached', field: 'due' });
    expect(withTrigger(rule({ type: 'manual' }), 'recurring').trigger).toEqual({ type: 'recurring', frequency: 'weekly', interval: 1, weekendPolicy: 'skip', target: 'records' });
  });

  it('warns of a set value no child uses, unless it is a template or the field has no or many values', () => {
    const action = (value: string, field = 'status') => ({ id: 'a', type: 'set_property', field, value });
    expect(unknownValueWarning(action('closed'), children, fields, t)).toBe('No item here uses Status “closed” — pick an existing value or continue.');
    expect([unknownValueWarning(action('done'), children, fields, t), unknownValueWarning(action('{{today}}'), children, fields, t), unknownValueWarning(action('x', 'priority'), children, fields, t)]).toEqual([null, null, null]);
  });
});

describe('the last-run line and the log', () => {
  const entry = (id: string, occurredAt: number, status: LogEntry['status'], runId?: string): LogEntry =>
    ({ id, ruleId: 'r', ruleName: 'R', objectId: 'o', objectTitle: '', event: 'manual', status, message: '', occurredAt, executionKey: id, runId }) as LogEntry;
  const when = (ms: number) => `@${ms}`;

  it.each<[string, Trigger, LogEntry[], string]>([
    ['a manual rule never run', { type: 'manual' }, [], 'Not run yet'],
    ['a date rule never run', { type: 'date_reached', field: 'due' }, [], 'Not run yet — checked every 15 minutes while Corvane is open.'],
    ['one success', { type: 'manual' }, [entry('a', 100_000, 'success')], 'Last run: @100000 — changed 1 item'],
    ['successes within a minute of the latest count', { type: 'manual' }, [entry('a', 200_000, 'success'), entry('b', 150_000, 'success'), entry('c', 130_000, 'success'), entry('d', 170_000, 'error')], 'Last run: @200000 — changed 2 items'],
    ['none succeeded', { type: 'manual' }, [entry('a', 5, 'error')], 'Last run: @5 — changed 0 items'],
    ['a run that found the value already set changed nothing', { type: 'manual' }, [entry('a', 9, 'success'), { ...entry('b', 9, 'success'), changed: false }], 'Last run: @9 — changed 1 item'],
  ])('%s', (_name, trigger, log, line) => {
    expect(lastRunLine(rule(trigger), log, when, t)).toBe(line);
  });

  it('groups consecutive entries of one run, two or more', () => {
    const rows = groupLog([entry('a', 1, 'success', 'run-1'), entry('b', 1, 'error', 'run-1'), entry('c', 1, 'success', 'run-2'), entry('d', 1, 'success'), entry('e', 1, 'success', 'run-1')]);
    expect(rows.map((row) => (row.kind === 'group' ? row.entries.map((one) => one.id).join('+') : row.entry.id))).toEqual(['a+b', 'c', 'd', 'e']);
  });
});
