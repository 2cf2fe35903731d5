// The filter language of views, data sources and automation conditions: a
// nested group of conditions over a record's fields. A filter is compiled
// once per evaluation (today, the week and the 30-day window are fixed
// then) and the predicate runs over records whose props were parsed at load.
import { addDaysToDay, isRealDay, localDayKey, mondayOfWeek, today as localToday } from '../dates';
import { viewLabel, type Translate } from './labels';
import { isRecordObject, valueText, type WorkRecord } from './records';
import { isDoneStatus } from './status';

export type FilterOperator =
  | 'equals'
  | 'not_equals'
  | 'contains'
  | 'not_contains'
  | 'empty'
  | 'not_empty'
  | 'today'
  | 'this_week'
  | 'last_30_days'
  | 'overdue'
  | 'gt'
  | 'gte'
  | 'lt'
  | 'lte'
  | 'date_equals';

export interface FilterCondition {
  kind: 'condition';
  id?: string;
  field: string;
  operator: FilterOperator | string;
  value?: string;
}

export interface FilterGroup {
  kind: 'group';
  id?: string;
  combinator: 'and' | 'or';
  children: Array<FilterGroup | FilterCondition>;
}

export type FieldKind = 'text' | 'tags' | 'date' | 'number' | 'boolean';

// English labels of the operators, for the caller to translate.
export const OPERATOR_LABELS: Readonly<Record<FilterOperator, string>> = {
  equals: 'is',
  not_equals: 'is not',
  contains: 'contains',
  not_contains: 'does not contain',
  empty: 'is empty',
  not_empty: 'is not empty',
  today: 'is today',
  this_week: 'is this week',
  last_30_days: 'is in the last 30 days',
  overdue: 'is overdue',
  gt: 'greater than',
  gte: 'at least',
  lt: 'less than',
  lte: 'at most',
  date_equals: 'is on',
};

const TEXT_OPERATORS: readonly FilterOperator[] = ['equals', 'not_equals', 'contains', 'not_contains', 'empty', 'not_empty'];
const OPERATORS_BY_KIND: Readonly<Record<FieldKind, readonly FilterOperator[]>> = {
  date: ['date_equals', 'not_equals', 'today', 'this_week', 'last_30_days', 'overdue', 'gt', 'lt', 'empty', 'not_empty'],
  number: ['equals', 'not_equals', 'gt', 'gte', 'lt', 'lte', 'empty', 'not_empty'],
  boolean: ['equals', 'not_equals', 'empty', 'not_empty'],
  text: TEXT_OPERATORS,
  tags: TEXT_OPERATORS,
};

const VALUELESS: ReadonlySet<string> = new Set(['empty', 'not_empty', 'today', 'this_week', 'last_30_days', 'overdue']);

// The operators the filter editor offers for a field kind, in order.
export function operatorsForKind(kind: FieldKind): readonly FilterOperator[] {
  return OPERATORS_BY_KIND[kind];
}

export function operatorTakesValue(operator: string): boolean {
  return !VALUELESS.has(operator);
}

// The days one evaluation compares against, fixed when it starts.
export interface FilterClock {
  today: string;
  weekStart: string;
  nextWeekStart: string;
  last30Start: string;
}

const DAYS_IN_WEEK = 7;
const LAST_30_DAYS_BACK = -29;
const DAY_LENGTH = 10;

export function filterClock(now: Date = new Date()): FilterClock {
  const weekStart = mondayOfWeek(now);
  const day = localToday(now);
  return {
    today: day,
    weekStart,
    nextWeekStart: addDaysToDay(weekStart, DAYS_IN_WEEK) ?? weekStart,
    last30Start: addDaysToDay(day, LAST_30_DAYS_BACK) ?? day,
  };
}

type FieldGetter = (record: WorkRecord) => unknown;

// The reader of one field: title and type from the object, the creation and
// change times as their local calendar day, anything else from props.
function fieldGetter(field: string): FieldGetter {
  switch (field) {
    case 'title':
      return (record) => record.object.title;
    case 'type':
      return (record) => record.object.type;
    case 'created_at':
      return (record) => localDayKey(record.object.created_at);
    case 'updated_at':
      return (record) => localDayKey(record.object.updated_at);
    default:
      return (record) => record.props[field];
  }
}

// A record's raw value of a field, as conditions read it.
export function recordFieldValue(record: WorkRecord, field: string): unknown {
  return fieldGetter(field)(record);
}

export type RecordPredicate = (record: WorkRecord) => boolean;

const matchAll: RecordPredicate = () => true;

// A number when `value` is a finite number or non-blank text that reads as one.
function asNumber(value: unknown): number | null {
  if (typeof value === 'number') {
    return Number.isFinite(value) ? value : null;
  }
  if (typeof value !== 'string' || value.trim() === '') {
    return null;
  }
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

type Compare = (order: number) => boolean;
const COMPARES: Readonly<Record<string, Compare>> = {
  gt: (order) => order > 0,
  gte: (order) => order >= 0,
  lt: (order) => order < 0,
  lte: (order) => order <= 0,
};

function order(left: string | number, right: string | number): number {
  return left < right ? -1 : left > right ? 1 : 0;
}

// An empty record value matches no comparison; numbers compare as numbers
// when both sides read as one, else the lower-cased texts compare.
function comparison(value: FieldGetter, operator: string, wanted: string, rawWanted: string): RecordPredicate {
  const compare = COMPARES[operator];
  const wantedNumber = asNumber(rawWanted);
  return (record) => {
    const raw = value(record);
    if (wantedNumber !== null) {
      const number = asNumber(raw);
      if (number !== null) {
        return compare(order(number, wantedNumber));
      }
    }
    const text = typeof raw === 'string' ? raw : valueText(raw);
    return text !== '' && compare(order(text.toLowerCase(), wanted));
  };
}

function compileCondition(condition: Record<string, unknown>, clock: FilterClock): RecordPredicate {
  const value = fieldGetter(String(condition.field));
  const operator = typeof condition.operator === 'string' ? condition.operator : '';
  const rawWanted = valueText(condition.value);
  const wanted = rawWanted.toLowerCase();
  const text = (record: WorkRecord) => {
    const raw = value(record);
    return (typeof raw === 'string' ? raw : valueText(raw)).toLowerCase();
  };
  const day = (record: WorkRecord) => text(record).slice(0, DAY_LENGTH);
  switch (operator) {
    case 'equals':
      return (record) => text(record) === wanted;
    case 'not_equals':
      return (record) => text(record) !== wanted;
    case 'contains':
      return (record) => text(record).includes(wanted);
    case 'not_contains':
      return (record) => !text(record).includes(wanted);
    case 'empty':
      return (record) => text(record) === '';
    case 'not_empty':
      return (record) => text(record) !== '';
    case 'today':
      return (record) => day(record) === clock.today;
    case 'this_week':
      return (record) => {
        const value = day(record);
        return isRealDay(value) && value >= clock.weekStart && value < clock.nextWeekStart;
      };
    case 'last_30_days':
      return (record) => {
        const value = day(record);
        return isRealDay(value) && value >= clock.last30Start && value <= clock.today;
      };
    case 'overdue':
      return (record) => {
        const value = day(record);
        return !isDoneStatus(record.props.status) && isRealDay(value) && value < clock.today;
      };
    case 'gt':
    case 'gte':
    case 'lt':
    case 'lte':
      return comparison(value, operator, wanted, rawWanted);
    case 'date_equals': {
      const wantedDay = wanted.slice(0, DAY_LENGTH);
      return (record) => day(record) === wantedDay;
    }
    default:
      return matchAll;
  }
}

function compileNode(node: unknown, clock: FilterClock): RecordPredicate {
  if (isRecordObject(node) && 'field' in node) {
    return compileCondition(node, clock);
  }
  if (!isRecordObject(node) || !Array.isArray(node.children) || node.children.length === 0) {
    return matchAll;
  }
  const parts = node.children.map((child) => compileNode(child, clock));
  const count = parts.length;
  if (node.combinator === 'or') {
    return (record) => {
      for (let index = 0; index < count; index += 1) {
        if (parts[index](record)) {
          return true;
        }
      }
      return false;
    };
  }
  return (record) => {
    for (let index = 0; index < count; index += 1) {
      if (!parts[index](record)) {
        return false;
      }
    }
    return true;
  };
}

// The predicate of a filter group. A missing group, or one without
// children, matches everything; "or" needs any child, anything else all.
export function compileFilter(group: unknown, now: Date = new Date()): RecordPredicate {
  return compileNode(group, filterClock(now));
}

// The records that pass `group`, evaluated against one clock.
export function filterRecords<R extends WorkRecord>(records: readonly R[], group: unknown, now: Date = new Date()): R[] {
  const predicate = compileFilter(group, now);
  return records.filter(predicate);
}

const DEFAULT_FIELDS: ReadonlySet<string> = new Set(['type', 'status', 'priority', 'due']);

function collectEquals(group: Record<string, unknown>, into: Map<string, Set<string>>): void {
  if (group.combinator !== 'and' || !Array.isArray(group.children)) {
    return;
  }
  for (const child of group.children) {
    if (!isRecordObject(child)) {
      continue;
    }
    if ('field' in child) {
      const field = String(child.field);
      const value = typeof child.value === 'string' ? child.value : '';
      if (child.operator === 'equals' && value !== '' && DEFAULT_FIELDS.has(field)) {
        const values = into.get(field) ?? new Set<string>();
        values.add(value);
        into.set(field, values);
      }
    } else {
      collectEquals(child, into);
    }
  }
}

// The values a filter implies for new records: "is" conditions on type,
// status, priority or due reached through "and" groups only; a field with
// exactly one distinct value becomes a default.
export function filterDefaults(group: unknown): Record<string, string> {
  const found = new Map<string, Set<string>>();
  if (isRecordObject(group)) {
    collectEquals(group, found);
  }
  const defaults: Record<string, string> = {};
  for (const [field, values] of found) {
    if (values.size === 1) {
      defaults[field] = [...values][0];
    }
  }
  return defaults;
}

export interface FilterField {
  key: string;
  label: string;
  kind: FieldKind;
}

const FIXED_FIELDS: readonly [string, string, FieldKind][] = [
  ['title', 'Title', 'text'],
  ['type', 'Type', 'text'],
  ['created_at', 'Created', 'date'],
  ['updated_at', 'Updated', 'date'],
  ['status', 'Status', 'text'],
  ['priority', 'Priority', 'text'],
  ['due', 'Due', 'date'],
  ['tags', 'Tags', 'tags'],
];
const DATE_KEYS: ReadonlySet<string> = new Set(['created_at', 'updated_at', 'due', 'targetDate', 'date']);

function kindOf(key: string, value: unknown): FieldKind {
  if (DATE_KEYS.has(key)) {
    return 'date';
  }
  if (key === 'tags') {
    return 'tags';
  }
  if (typeof value === 'number') {
    return 'number';
  }
  return typeof value === 'boolean' ? 'boolean' : 'text';
}

// A fixed list of fields, then every other props key of the records in
// first-seen order (members beginning "_" are hidden from view fields),
// each described from its key and the first value seen.
export function fieldsWithPropsKeys<Kind extends string>(
  fixed: readonly (readonly [string, string, Kind])[],
  records: readonly WorkRecord[],
  t: Translate,
  describe: (key: string, value: unknown) => { label: string; kind: Kind },
): { key: string; label: string; kind: Kind }[] {
  const fields = fixed.map(([key, label, kind]) => ({ key, label: t(label), kind }));
  const seen = new Set(fixed.map(([key]) => key));
  for (const record of records) {
    for (const [key, value] of Object.entries(record.props)) {
      if (!seen.has(key) && !key.startsWith('_')) {
        seen.add(key);
        fields.push({ key, ...describe(key, value) });
      }
    }
  }
  return fields;
}

// The fields the filter editor offers: the fixed eight, then the records'
// other props keys.
export function filterFields(records: readonly WorkRecord[], t: Translate = (text) => text): FilterField[] {
  return fieldsWithPropsKeys(FIXED_FIELDS, records, t, (key, value) => ({ label: viewLabel(key, t), kind: kindOf(key, value) }));
}
