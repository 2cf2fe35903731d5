// The Tasks tab's model: its filters, the items they let through, the
// board's statuses and what "New task" and "+" in a column create. Pure
// functions over the loaded items and the type list; "today" is a parameter.
import { addDaysToDay, localMidnight, mondayOfWeek } from '../../../common/dates';
import { valueText } from '../../../common/work/records';
import { canonicalStatus, firstOpenStatus, isDoneStatus, statusesOfRecords, statusOptions, type WorkType } from '../../../common/work/status';
import { hasStatusField, NO_STATUS, priorityOptions } from '../../views/records_model';
import type { DashboardItem } from './load';

export type DueFilter = '' | 'overdue' | 'today' | 'this_week' | 'no_date';
export const DUE_FILTERS: ReadonlyArray<[Exclude<DueFilter, ''>, string]> = [
  ['overdue', 'Overdue'],
  ['today', 'Today'],
  ['this_week', 'This week'],
  ['no_date', 'No date'],
];

export interface TaskFilter {
  // Empty means every status.
  statuses: ReadonlySet<string>;
  priority: string;
  due: DueFilter;
  propertyKey: string;
  propertyValue: string;
}

export const NO_FILTER: TaskFilter = { statuses: new Set(), priority: '', due: '', propertyKey: '', propertyValue: '' };

const TASK = 'task';
const ISSUE = 'issue';
const DAY_LENGTH = 10;
const DAYS_IN_WEEK = 7;
const DISPLAY_DATE_KEYS = ['due', 'targetDate', 'startDate', 'date'];
// Members the property filter does not offer: the board's own fields, dates and dependencies.
const NOT_FILTERABLE: ReadonlySet<string> = new Set(['status', 'priority', 'due', 'targetDate', 'startDate', 'date', 'deps', 'dependsOn', 'dependsOnKind']);

// The first of props `due`, `targetDate`, `startDate`, `date` that is
// non-empty text; "" when none is.
export function displayDate(props: Readonly<Record<string, unknown>>): string {
  for (const key of DISPLAY_DATE_KEYS) {
    const value = props[key];
    if (typeof value === 'string' && value.trim() !== '') {
      return value;
    }
  }
  return '';
}

// The project's task statuses (reduced by the simple status set when the
// project uses it): the Status filter's checklist.
export function taskStatuses(types: readonly WorkType[], projectProps: Readonly<Record<string, unknown>> | null): string[] {
  return statusOptions(types, TASK, projectProps);
}

export function taskPriorities(types: readonly WorkType[]): string[] {
  return priorityOptions(types, TASK);
}

// The props keys the Property filter offers, sorted; hidden members ("_…")
// are left out as they are from every view field.
export function propertyKeys(items: readonly DashboardItem[]): string[] {
  const keys = new Set<string>();
  for (const item of items) {
    for (const key of Object.keys(item.props)) {
      if (!NOT_FILTERABLE.has(key) && !key.startsWith('_')) {
        keys.add(key);
      }
    }
  }
  return [...keys].sort();
}

// The distinct string values of `key` among the items, sorted.
export function propertyValues(items: readonly DashboardItem[], key: string): string[] {
  const values = new Set<string>();
  for (const item of items) {
    const value = item.props[key];
    if (typeof value === 'string' && value !== '') {
      values.add(value);
    }
  }
  return [...values].sort();
}

function dayOf(text: string): string {
  return text.slice(0, DAY_LENGTH);
}

// Whether an item's display date passes the due filter; days are local
// calendar days and `today` is one ("YYYY-MM-DD").
export function passesDue(due: DueFilter, props: Readonly<Record<string, unknown>>, today: string): boolean {
  if (due === '') {
    return true;
  }
  const date = displayDate(props);
  if (due === 'no_date') {
    return date === '';
  }
  if (date === '' || localMidnight(dayOf(date)) === null) {
    return false;
  }
  const day = dayOf(date);
  switch (due) {
    case 'overdue':
      return !isDoneStatus(props.status) && day < today;
    case 'today':
      return day === today;
    case 'this_week': {
      const monday = mondayOfWeek(localMidnight(today) ?? new Date());
      const nextMonday = addDaysToDay(monday, DAYS_IN_WEEK) ?? monday;
      return day >= monday && day < nextMonday;
    }
    default:
      return true;
  }
}

function statusKey(value: unknown): string {
  return typeof value === 'string' ? value.trim().toLowerCase() : '';
}

// The work items the board shows under `filter`: then only those whose type
// has a status field.
export function shownItems(items: readonly DashboardItem[], filter: TaskFilter, types: readonly WorkType[], today: string): DashboardItem[] {
  const selected = new Set([...filter.statuses].map(statusKey));
  const statusTypes = new Map<string, boolean>();
  return items.filter((item) => {
    if (selected.size > 0 && !selected.has(statusKey(item.props.status))) {
      return false;
    }
    if (filter.priority !== '' && item.props.priority !== filter.priority) {
      return false;
    }
    if (!passesDue(filter.due, item.props, today)) {
      return false;
    }
    if (filter.propertyKey !== '' && filter.propertyValue !== '' && valueText(item.props[filter.propertyKey]) !== filter.propertyValue) {
      return false;
    }
    const type = item.object.type;
    if (!statusTypes.has(type)) {
      statusTypes.set(type, hasStatusField(types, type));
    }
    return statusTypes.get(type) === true;
  });
}

// The board's statuses: the project's task statuses with each shown type's.
export function boardStatuses(types: readonly WorkType[], shown: readonly DashboardItem[], projectProps: Readonly<Record<string, unknown>> | null): string[] {
  return statusesOfRecords(
    types,
    shown.map((item) => item.object.type),
    taskStatuses(types, projectProps),
    projectProps,
  );
}

export interface NewWorkItem {
  type: 'task' | 'issue';
  title: string;
  // The props text to create it with.
  props: string;
}

function draft(type: 'task' | 'issue', status: string | undefined, t: (text: string) => string): NewWorkItem {
  const props: Record<string, unknown> = {};
  if (status !== undefined) {
    props.status = status;
  }
  props.priority = 'none';
  return { type, title: t(type === TASK ? 'New task' : 'New issue'), props: JSON.stringify(props) };
}

// What the "New task" button creates: a task at its first open status in this project.
export function newTaskFromButton(types: readonly WorkType[], projectProps: Readonly<Record<string, unknown>> | null, t: (text: string) => string): NewWorkItem {
  return draft(TASK, firstOpenStatus(types, TASK, projectProps), t);
}

// What "+" in the column `column` creates: a task when tasks can take its
// status, else an issue; null when the issue cannot take it either. The
// "No status" column gives the first open status of task.
export function newItemInColumn(
  column: string,
  types: readonly WorkType[],
  projectProps: Readonly<Record<string, unknown>> | null,
  t: (text: string) => string,
): NewWorkItem | null {
  const status = column === NO_STATUS ? (firstOpenStatus(types, TASK, projectProps) ?? '') : column;
  const asTask = canonicalStatus(types, TASK, status);
  if (asTask.kind === 'value') {
    return draft(TASK, asTask.value, t);
  }
  const asIssue = canonicalStatus(types, ISSUE, status);
  return asIssue.kind === 'value' ? draft(ISSUE, asIssue.value, t) : null;
}
