// What decides whether a rule runs: its conditions over a record, the
// trigger test for an event, the due dates of schedules and the execution
// key that makes a run happen at most once. Pure functions; "today" is the
// local day of the `now` passed in, and days move by calendar arithmetic.
import { addDays, addMonths, getDaysInMonth, isWeekend } from 'date-fns';

import { localDayKey, localMidnight } from '../../../common/dates';
import { recordFieldValue } from '../../../common/work/filter';
import { isRecordObject, valueText, type WorkRecord } from '../../../common/work/records';
import { isDoneStatus } from '../../../common/work/status';
import type { Rule, Trigger } from './rules';

const DAY_LENGTH = 10;
const DAY_PREFIX = /^\d{4}-\d{2}-\d{2}/;
const DAYS_IN_WEEK = 7;

export type Predicate = (record: WorkRecord) => boolean;

// A field's text as conditions read it: arrays joined with ", ", absent empty.
export function fieldText(record: WorkRecord, field: string): string {
  return valueText(recordFieldValue(record, field));
}

// The reader of one field's text, chosen once.
function fieldReader(field: string): (record: WorkRecord) => string {
  if (field === 'title' || field === 'type' || field === 'created_at' || field === 'updated_at') {
    return (record) => fieldText(record, field);
  }
  return (record) => valueText(record.props[field]);
}

function asNumber(text: string): number | null {
  if (text.trim() === '') {
    return null;
  }
  const number = Number(text);
  return Number.isFinite(number) ? number : null;
}

// Dates compare by their first ten characters, else numbers numerically;
// anything else fails the condition.
function compared(left: string, right: string): number | null {
  if (DAY_PREFIX.test(left) && DAY_PREFIX.test(right)) {
    const a = left.slice(0, DAY_LENGTH);
    const b = right.slice(0, DAY_LENGTH);
    return a < b ? -1 : a > b ? 1 : 0;
  }
  const a = asNumber(left);
  const b = asNumber(right);
  if (a === null || b === null) {
    return null;
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

// A field's tags: array members, or the text split at commas; trimmed,
// lower-cased, none empty.
export function tagsOf(value: unknown): string[] {
  const members = Array.isArray(value) ? value.map(valueText) : valueText(value).split(',');
  return members.map((tag) => tag.trim().toLowerCase()).filter((tag) => tag !== '');
}

const COMPARISONS: Readonly<Record<string, (order: number) => boolean>> = {
  gt: (order) => order > 0,
  after: (order) => order > 0,
  gte: (order) => order >= 0,
  lt: (order) => order < 0,
  before: (order) => order < 0,
  lte: (order) => order <= 0,
};

function compileCondition(condition: Record<string, unknown>, today: string): Predicate {
  const field = String(condition.field ?? '');
  const rawValue = valueText(condition.value);
  const value = rawValue.toLowerCase();
  const operator = typeof condition.operator === 'string' ? condition.operator : '';
  const raw = fieldReader(field);
  const text = (record: WorkRecord) => raw(record).toLowerCase();
  const compare = COMPARISONS[operator];
  if (compare !== undefined) {
    return (record) => {
      const order = compared(raw(record), rawValue);
      return order !== null && compare(order);
    };
  }
  switch (operator) {
    case 'equals':
      return (record) => text(record) === value;
    case 'not_equals':
      return (record) => text(record) !== value;
    case 'contains':
      return (record) => text(record).includes(value);
    case 'not_contains':
      return (record) => !text(record).includes(value);
    case 'empty':
      return (record) => text(record) === '';
    case 'not_empty':
      return (record) => text(record) !== '';
    case 'overdue':
      return (record) => {
        const shown = text(record);
        return !isDoneStatus(record.props.status) && shown !== '' && shown.slice(0, DAY_LENGTH) < today;
      };
    case 'today':
      return (record) => text(record).slice(0, DAY_LENGTH) === today;
    case 'has_tag':
    case 'not_has_tag': {
      const wanted = rawValue.trim().toLowerCase();
      const wantsTag = operator === 'has_tag';
      return (record) => tagsOf(recordFieldValue(record, field)).includes(wanted) === wantsTag;
    }
    default:
      return () => true;
  }
}

function compileNode(node: unknown, today: string): Predicate {
  if (!isRecordObject(node)) {
    return () => true;
  }
  if (node.kind === 'condition') {
    return compileCondition(node, today);
  }
  if (!Array.isArray(node.children) || node.children.length === 0) {
    return () => true;
  }
  const parts = node.children.map((child) => compileNode(child, today));
  return node.combinator === 'or' ? (record) => parts.some((part) => part(record)) : (record) => parts.every((part) => part(record));
}

// The conditions of a rule as one predicate; none, or an empty group, match.
export function compileConditions(group: unknown, now: number): Predicate {
  return compileNode(group, localDayKey(now));
}

// ---- Days ----

// The following Monday for a Saturday or Sunday; any other day as it is.
export function skipWeekend(day: string): string {
  const midnight = localMidnight(day);
  if (midnight === null || !isWeekend(midnight)) {
    return day;
  }
  let moved = midnight;
  while (isWeekend(moved)) {
    moved = addDays(moved, 1);
  }
  return localDayKey(moved);
}

function positiveInteger(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 ? value : fallback;
}

// The day a recurring trigger next falls due after a run on `lastDay`.
export function nextRunDay(lastDay: string, trigger: Trigger): string {
  const last = localMidnight(lastDay);
  if (last === null) {
    return lastDay;
  }
  const interval = positiveInteger(trigger.interval, 1);
  let next: Date;
  if (trigger.frequency === 'monthly') {
    const month = addMonths(new Date(last.getFullYear(), last.getMonth(), 1), interval);
    const wanted = positiveInteger(trigger.dayOfMonth, last.getDate());
    next = new Date(month.getFullYear(), month.getMonth(), Math.min(wanted, getDaysInMonth(month)));
  } else if (trigger.frequency === 'weekly') {
    next = addDays(last, DAYS_IN_WEEK * interval);
  } else {
    next = addDays(last, interval);
  }
  const day = localDayKey(next);
  return trigger.weekendPolicy === 'skip' ? skipWeekend(day) : day;
}

// Whether a recurring rule is due at `now`.
export function recurringDue(rule: Rule, now: number): boolean {
  const today = localDayKey(now);
  const { startDate } = rule.trigger;
  if (typeof startDate === 'string' && startDate !== '' && startDate > today) {
    return false;
  }
  if (typeof rule.lastRunAt !== 'number') {
    return true;
  }
  const lastDay = localDayKey(rule.lastRunAt);
  return lastDay !== today && nextRunDay(lastDay, rule.trigger) <= today;
}

// ---- Trigger test and keys ----

export interface RelationChange {
  change: 'added' | 'removed';
  relation: string;
  targetId: string;
}

export interface TriggerEvent {
  event: string;
  changed?: Readonly<Record<string, string>>;
  relation?: RelationChange;
  // Test the rule as though it were switched on (previews).
  asEnabled?: boolean;
}

function norm(text: unknown): string {
  return valueText(text).trim().toLowerCase();
}

// The trigger part of the test as a predicate over records, with today
// fixed once; the caller checks the conditions.
export function triggerTest(rule: Rule, input: TriggerEvent, now: number): Predicate {
  const { trigger } = rule;
  if ((!rule.enabled && input.asEnabled !== true) || trigger.type !== input.event) {
    return () => false;
  }
  const today = localDayKey(now);
  switch (trigger.type) {
    case 'property_changed': {
      const field = String(trigger.field ?? '');
      const changed = input.changed ?? {};
      const wanted = norm(trigger.value);
      const passes = Object.hasOwn(changed, field) && (wanted === '' || norm(changed[field]) === wanted);
      return () => passes;
    }
    case 'date_reached': {
      const read = fieldReader(String(trigger.field ?? ''));
      const skip = trigger.weekendPolicy === 'skip';
      return (record) => {
        const raw = read(record).slice(0, DAY_LENGTH);
        // Moving a weekend day to Monday never brings a later day forward.
        if (raw === '' || raw > today || isDoneStatus(record.props.status)) {
          return false;
        }
        return !skip || skipWeekend(raw) <= today;
      };
    }
    case 'recurring': {
      const { startDate } = trigger;
      const passes = !(typeof startDate === 'string' && startDate !== '' && startDate > today);
      return () => passes;
    }
    case 'relation_changed': {
      const change = input.relation;
      const matches = (wanted: unknown, actual: string) => typeof wanted !== 'string' || wanted === '' || wanted === actual;
      const passes = change === undefined || (matches(trigger.change, change.change) && matches(trigger.relation, change.relation) && matches(trigger.targetId, change.targetId));
      return () => passes;
    }
    default:
      return () => true;
  }
}

export function triggerPasses(rule: Rule, record: WorkRecord, input: TriggerEvent, now: number): boolean {
  return triggerTest(rule, input, now)(record);
}

// The full test: trigger, then conditions.
export function ruleFires(rule: Rule, record: WorkRecord, input: TriggerEvent, now: number, conditions?: Predicate): boolean {
  if (!triggerPasses(rule, record, input, now)) {
    return false;
  }
  return (conditions ?? compileConditions(rule.conditions, now))(record);
}

export function executionKey(rule: Rule, record: WorkRecord, event: string, now: number, relation?: RelationChange): string {
  const { id } = rule;
  const recordId = record.object.id;
  if (event === 'recurring') {
    return [id, recordId, 'recurring', localDayKey(now)].join(':');
  }
  if (event === 'date_reached') {
    return [id, recordId, 'date_reached'].join(':');
  }
  if (event === 'relation_changed' && relation !== undefined) {
    return [id, recordId, 'relation_changed', relation.change, relation.relation, relation.targetId].join(':');
  }
  return [id, recordId, event, String(record.object.updated_at)].join(':');
}

// The children a rule applies to now (previews and Run now).
export function matchingRecords<R extends WorkRecord>(rule: Rule, records: readonly R[], now: number): R[] {
  const conditions = compileConditions(rule.conditions, now);
  const { trigger } = rule;
  if (trigger.type === 'date_reached') {
    const fires = triggerTest(rule, { event: 'date_reached', asEnabled: true }, now);
    return records.filter((record) => fires(record) && conditions(record));
  }
  if (trigger.type === 'property_changed') {
    const field = String(trigger.field ?? '');
    const wanted = norm(trigger.value);
    return records.filter((record) => (wanted === '' || norm(fieldText(record, field)) === wanted) && conditions(record));
  }
  return records.filter(conditions);
}
