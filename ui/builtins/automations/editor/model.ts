// What the automations editor shows and how its edits change a rule, kept
// apart from the page so it can be read (and tested) without a DOM. Texts
// are English and go through `t`.
import { isRecordObject, valueText, type WorkRecord } from '../../../common/work/records';
import { fieldsWithPropsKeys, type FilterCondition, type FilterGroup } from '../../../common/work/filter';
import { changedItem, defaultAction, defaultTrigger, type Action, type LogEntry, type Rule, type TriggerType } from '../engine/rules';

export type T = (text: string, values?: Record<string, unknown>) => string;
export type FieldType = 'text' | 'date' | 'number' | 'boolean' | 'tags';

export interface EditorField {
  key: string;
  label: string;
  type: FieldType;
}

const FIXED_FIELDS: readonly [string, string, FieldType][] = [
  ['title', 'Title', 'text'],
  ['type', 'Type', 'text'],
  ['status', 'Status', 'text'],
  ['priority', 'Priority', 'text'],
  ['due', 'Due', 'date'],
  ['tags', 'Tags', 'tags'],
];

function fieldLabel(key: string): string {
  const spaced = key.replace(/_/g, ' ');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

function fieldType(key: string, value: unknown): FieldType {
  if (key === 'due' || key.includes('date')) {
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

// The fixed six, then every props key of the children outside "_…".
export function offeredFields(children: readonly WorkRecord[], t: T): EditorField[] {
  return fieldsWithPropsKeys(FIXED_FIELDS, children, t, (key, value) => ({ label: fieldLabel(key), kind: fieldType(key, value) })).map(
    ({ key, label, kind }) => ({ key, label, type: kind }),
  );
}

export function findField(fields: readonly EditorField[], key: string): EditorField {
  return fields.find((field) => field.key === key) ?? { key, label: fieldLabel(key), type: 'text' };
}

// The distinct non-blank strings the children hold in `key`, in locale order.
export function offeredValues(children: readonly WorkRecord[], key: string, locale?: string): string[] {
  const values = new Set<string>();
  const add = (value: unknown) => {
    if (typeof value === 'string' && value.trim() !== '') {
      values.add(value);
    }
  };
  for (const child of children) {
    const value = key === 'title' ? child.object.title : key === 'type' ? child.object.type : child.props[key];
    if (Array.isArray(value)) {
      value.forEach(add);
    } else {
      add(value);
    }
  }
  return [...values].sort((a, b) => a.localeCompare(b, locale));
}

export const OPERATOR_TEXT: Readonly<Record<string, string>> = {
  equals: 'is',
  not_equals: 'is not',
  contains: 'contains text',
  not_contains: "doesn't contain text",
  empty: 'is empty',
  not_empty: 'is not empty',
  before: 'is before',
  after: 'is after',
  today: 'is today',
  overdue: 'is overdue',
  gt: 'is greater than',
  gte: 'is at least',
  lt: 'is less than',
  lte: 'is at most',
  has_tag: 'has tag',
  not_has_tag: "doesn't have tag",
};

const OPERATORS: Readonly<Record<FieldType, readonly string[]>> = {
  text: ['equals', 'not_equals', 'contains', 'not_contains', 'empty', 'not_empty'],
  date: ['before', 'after', 'today', 'overdue', 'empty'],
  number: ['equals', 'gt', 'gte', 'lt', 'lte'],
  boolean: ['equals'],
  tags: ['has_tag', 'not_has_tag', 'empty', 'not_empty'],
};

const VALUELESS: ReadonlySet<string> = new Set(['empty', 'not_empty', 'today', 'overdue']);

export function operatorTakesValue(operator: string): boolean {
  return !VALUELESS.has(operator);
}

// The operators offered for a field type; a stored one outside them first.
export function offeredOperators(type: FieldType, current?: string): string[] {
  const list = [...OPERATORS[type]];
  return current !== undefined && current !== '' && !list.includes(current) ? [current, ...list] : list;
}

export function operatorLabel(operator: string, t: T): string {
  const text = OPERATOR_TEXT[operator];
  return text === undefined ? operator : t(text);
}

// ---- Triggers ----

export const TRIGGER_OPTIONS: readonly [TriggerType, string, string][] = [
  ['property_changed', 'A field changes', 'When a field changes, e.g. Status becomes Done.'],
  ['relation_changed', 'An item is linked', 'When an item is linked to or unlinked from another.'],
  ['record_created', 'An item is created', 'When a new note or task is added directly to this project.'],
  ['date_reached', 'A date arrives', "When an item's date (e.g. Due) arrives or is already past. Also catches items that are already past."],
  ['recurring', 'On a schedule', 'Every day, week or month, for each matching item.'],
  ['manual', 'Only when I press Run', 'Nothing happens automatically — use Run now.'],
];

export const EVENT_TRIGGERS: ReadonlySet<string> = new Set(['property_changed', 'relation_changed', 'record_created']);

export function triggerLabel(type: string, t: T): string {
  const option = TRIGGER_OPTIONS.find(([value]) => value === type);
  return option === undefined ? type : t(option[1]);
}

// The rule with a new trigger of `type`, at its defaults.
export function withTrigger(rule: Rule, type: TriggerType): Rule {
  return { ...rule, trigger: defaultTrigger(type) };
}

export function withActionType(action: Action, type: string): Action {
  return defaultAction(type, action.id);
}

export const ACTION_OPTIONS: readonly [string, string][] = [
  ['set_property', 'Change a field'],
  ['create_record', 'Create an item'],
  ['add_relation', 'Link to another item'],
  ['move_record', 'Move to…'],
  ['set_reminder', 'Set reminder'],
  ['history_note', 'Add note to history'],
  ['notify', 'Send notification'],
];

export function stepTypeLabel(type: string, t: T): string {
  if (type === 'save') {
    return t('Save changes');
  }
  const option = ACTION_OPTIONS.find(([value]) => value === type);
  return option === undefined ? type : t(option[1]);
}

// ---- Summaries ----

function whenPhrase(rule: Rule, fields: readonly EditorField[], t: T): string {
  const { trigger } = rule;
  switch (trigger.type) {
    case 'property_changed': {
      const field = findField(fields, String(trigger.field ?? '')).label;
      const value = valueText(trigger.value);
      return value.trim() === '' ? t('When {field} changes', { field }) : t('When {field} changes to {value}', { field, value });
    }
    case 'record_created':
      return t('When an item is added');
    case 'relation_changed':
      return trigger.change === 'added' ? t('When an item is linked') : trigger.change === 'removed' ? t('When an item is unlinked') : t('When an item is linked or unlinked');
    case 'date_reached':
      return t('When {field} arrives or has passed', { field: findField(fields, String(trigger.field ?? '')).label });
    case 'recurring': {
      const interval = typeof trigger.interval === 'number' && trigger.interval >= 1 ? Math.floor(trigger.interval) : 1;
      const unit = trigger.frequency === 'daily' ? 'day' : trigger.frequency === 'monthly' ? 'month' : 'week';
      if (interval === 1) {
        return t(unit === 'day' ? 'Every day' : unit === 'month' ? 'Every month' : 'Every week');
      }
      return t(unit === 'day' ? 'Every {n} days' : unit === 'month' ? 'Every {n} months' : 'Every {n} weeks', { n: interval, count: interval });
    }
    default:
      return t('When you press Run');
  }
}

function actionPhrase(action: Action, fields: readonly EditorField[], t: T): string {
  switch (action.type) {
    case 'set_property':
      return t('set {field} to {value}', { field: findField(fields, String(action.field ?? '')).label, value: valueText(action.value) });
    case 'create_record':
      return t('create {type} "{title}"', { type: valueText(action.objectType), title: valueText(action.title) });
    case 'add_relation':
      return t('link to another item');
    case 'move_record':
      return t('move the item');
    case 'set_reminder':
      return t('set a reminder');
    case 'history_note':
      return t('add a history note');
    case 'notify':
      return t('send notification "{title}"', { title: valueText(action.title) });
    default:
      return action.type;
  }
}

function nodePhrase(node: unknown, fields: readonly EditorField[], t: T): string {
  if (!isRecordObject(node)) {
    return '';
  }
  if (node.kind === 'condition') {
    const operator = String(node.operator ?? '');
    const head = `${findField(fields, String(node.field ?? '')).label} ${operatorLabel(operator, t)}`;
    const value = valueText(node.value);
    return operatorTakesValue(operator) && value !== '' ? `${head} ${value}` : head;
  }
  const children = Array.isArray(node.children) ? node.children : [];
  const parts = children
    .map((child) => {
      const phrase = nodePhrase(child, fields, t);
      return isRecordObject(child) && child.kind !== 'condition' && phrase !== '' ? `(${phrase})` : phrase;
    })
    .filter((phrase) => phrase !== '');
  const joiner = node.combinator === 'or' ? '{a} or {b}' : '{a} and {b}';
  return parts.reduce((joined, part) => (joined === '' ? part : t(joiner, { a: joined, b: part })), '');
}

// The phrase of a filter group; empty when nothing filters.
export function filterPhrase(group: unknown, fields: readonly EditorField[], t: T): string {
  return nodePhrase(group, fields, t);
}

export function ruleSummary(rule: Rule, fields: readonly EditorField[], t: T): string {
  if (rule.actions.length === 0) {
    return t('Add an action to complete this rule.');
  }
  const when = whenPhrase(rule, fields, t);
  const then = rule.actions.map((action) => actionPhrase(action, fields, t)).join(', ');
  const filter = filterPhrase(rule.conditions, fields, t);
  return filter === '' ? t('{when}: {then}.', { when, then }) : t('{when}, only if {filter}: {then}.', { when, filter, then });
}

const RUN_WINDOW_MS = 60_000;

export function lastRunLine(rule: Rule, log: readonly LogEntry[], formatWhen: (ms: number) => string, t: T): string {
  const own = log.filter((entry) => entry.ruleId === rule.id && typeof entry.occurredAt === 'number');
  if (own.length === 0) {
    return rule.trigger.type === 'manual' ? t('Not run yet') : t('Not run yet — checked every 15 minutes while Corvane is open.');
  }
  const latest = Math.max(...own.map((entry) => entry.occurredAt));
  const successes = own.filter((entry) => latest - entry.occurredAt <= RUN_WINDOW_MS && changedItem(entry)).length;
  const when = formatWhen(latest);
  return successes === 1 ? t('Last run: {when} — changed 1 item', { when }) : t('Last run: {when} — changed {n} items', { when, n: successes, count: successes });
}

// ---- Conditions ----

export function emptyGroup(): FilterGroup {
  return { kind: 'group', combinator: 'and', children: [] };
}

// A condition moved to another field: the operator stays when the new
// field's type offers it, the value only when the type is unchanged.
export function withConditionField(condition: FilterCondition, fields: readonly EditorField[], key: string): FilterCondition {
  const before = findField(fields, condition.field).type;
  const after = findField(fields, key).type;
  const operators = offeredOperators(after);
  const operator = operators.includes(String(condition.operator)) ? String(condition.operator) : operators[0];
  const next: FilterCondition = { ...condition, field: key, operator };
  if (before !== after || !operatorTakesValue(operator)) {
    next.value = '';
  }
  return next;
}

export function withConditionOperator(condition: FilterCondition, operator: string): FilterCondition {
  return operatorTakesValue(operator) ? { ...condition, operator } : { ...condition, operator, value: '' };
}

// A value of a set_property action that no child uses, when the field has
// 1 to 12 known values: the warning's text, else null.
export function unknownValueWarning(action: Action, children: readonly WorkRecord[], fields: readonly EditorField[], t: T): string | null {
  const value = valueText(action.value);
  if (action.type !== 'set_property' || value.trim() === '' || value.includes('{{')) {
    return null;
  }
  const field = String(action.field ?? '');
  const known = offeredValues(children, field);
  if (known.length < 1 || known.length > 12 || known.includes(value)) {
    return null;
  }
  return t('No item here uses {field} “{value}” — pick an existing value or continue.', { field: findField(fields, field).label, value });
}

// ---- Log ----

export type LogRow = { kind: 'entry'; entry: LogEntry } | { kind: 'group'; runId: string; entries: LogEntry[] };

// Consecutive entries of one run (two or more) form a group.
export function groupLog(entries: readonly LogEntry[]): LogRow[] {
  const rows: LogRow[] = [];
  let index = 0;
  while (index < entries.length) {
    const runId = entries[index].runId;
    let end = index + 1;
    while (runId !== undefined && end < entries.length && entries[end].runId === runId) {
      end += 1;
    }
    if (end - index >= 2 && runId !== undefined) {
      rows.push({ kind: 'group', runId, entries: entries.slice(index, end) });
    } else {
      rows.push({ kind: 'entry', entry: entries[index] });
    }
    index = end;
  }
  return rows;
}

export const SOURCE_LABELS: Readonly<Record<string, string>> = {
  event: 'Live change',
  schedule: 'Background check',
  'run-now': 'Run now',
  panel: 'Run due rules',
};

export const STATUS_LABELS: Readonly<Record<string, string>> = {
  success: 'Success',
  error: 'Error',
  skipped: 'Skipped',
  planned: 'Planned',
};
