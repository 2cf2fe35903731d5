// What the views surface shows of a loaded record list: which records, in
// which order, under which status columns, and what a new record starts
// with. Pure functions over the records and the type list.
import { filterDefaults } from '../../common/work/filter';
import type { WorkRecord } from '../../common/work/records';
import { canonicalStatus, firstOpenStatus, schemaField, fieldOptions, statusOptions, statusesOfRecords, type WorkType } from '../../common/work/status';
import type { ViewLayout, ViewRecord } from '../../common/work/views';

export const NO_STATUS = '__none__';
const TASK = 'task';
const DEFAULT_PRIORITIES = ['low', 'medium', 'high'];
const DUE_KEYS = ['due', 'targetDate', 'date'] as const;
const REVIEW_NAMES: ReadonlySet<string> = new Set(['review', 'in review', 'in-review']);
const NOT_CREATABLE: ReadonlySet<string> = new Set(['space', 'dashboard']);
const EMBEDDED_CREATABLE = ['task', 'issue', 'note'];

export type SortField = 'title' | 'created_at' | 'updated_at' | 'due' | 'priority';
export interface ViewSort {
  field: SortField | string;
  dir: 'asc' | 'desc';
}

// The record's due day text: the first of props `due`, `targetDate`, `date`
// that is non-empty text; "" when none is.
export function dueText(record: WorkRecord): string {
  for (const key of DUE_KEYS) {
    const value = record.props[key];
    if (typeof value === 'string' && value.trim() !== '') {
      return value;
    }
  }
  return '';
}

function dueTime(record: WorkRecord): number {
  const text = dueText(record);
  if (text === '') {
    return Number.POSITIVE_INFINITY;
  }
  const time = Date.parse(text);
  return Number.isNaN(time) ? Number.POSITIVE_INFINITY : time;
}

// The priority options of the type filter's type (task when none), or
// low/medium/high when that type offers none.
export function priorityOptions(types: readonly WorkType[], typeFilter: string | undefined): string[] {
  const options = fieldOptions(schemaField(types, typeFilter || TASK, 'priority'));
  return options.length > 0 ? options : [...DEFAULT_PRIORITIES];
}

// Each type's own icon, by type name (types without one are left out).
export function typeIcons(types: readonly WorkType[]): Record<string, string> {
  const icons: Record<string, string> = {};
  for (const type of types) {
    if (typeof type.icon === 'string' && type.icon !== '') {
      icons[type.name] = type.icon;
    }
  }
  return icons;
}

export function hasStatusField(types: readonly WorkType[], typeName: string): boolean {
  return schemaField(types, typeName, 'status') !== null;
}

function compareBy(sort: ViewSort | undefined, priorities: readonly string[], collator: Intl.Collator): (a: WorkRecord, b: WorkRecord) => number {
  const field = sort?.field ?? 'created_at';
  const direction = sort?.dir === 'desc' ? -1 : 1;
  const lowerPriorities = priorities.map((option) => option.toLowerCase());
  const priorityRank = (record: WorkRecord) => {
    const value = record.props.priority;
    const index = typeof value === 'string' ? lowerPriorities.indexOf(value.toLowerCase()) : -1;
    return index === -1 ? lowerPriorities.length : index;
  };
  const compare = (a: WorkRecord, b: WorkRecord): number => {
    switch (field) {
      case 'title':
        return collator.compare(a.object.title, b.object.title);
      case 'due': {
        const left = dueTime(a);
        const right = dueTime(b);
        return left === right ? 0 : left < right ? -1 : 1;
      }
      case 'priority':
        return priorityRank(a) - priorityRank(b);
      default: {
        const left = (a.object as unknown as Record<string, unknown>)[field];
        const right = (b.object as unknown as Record<string, unknown>)[field];
        if (typeof left === 'number' && typeof right === 'number') {
          return left - right;
        }
        return collator.compare(String(left ?? ''), String(right ?? ''));
      }
    }
  };
  return (a, b) => direction * compare(a, b);
}

export interface DisplayOptions {
  search: string;
  layout: ViewLayout;
  sort: ViewSort | undefined;
  types: readonly WorkType[];
  priorities: readonly string[];
  locale?: string;
}

// The records a layout shows: titles containing the search text (ignoring
// case); on kanban and list only records whose type has a status field;
// sorted except on the table, which sorts itself (by `created_at` ascending
// without a sort field).
export function displayedRecords<R extends WorkRecord>(records: readonly R[], options: DisplayOptions): R[] {
  const search = options.search.trim().toLowerCase();
  const statusOnly = options.layout === 'kanban' || options.layout === 'list';
  const statusTypes = new Map<string, boolean>();
  const kept = records.filter((record) => {
    if (search !== '' && !record.object.title.toLowerCase().includes(search)) {
      return false;
    }
    if (!statusOnly) {
      return true;
    }
    const type = record.object.type;
    if (!statusTypes.has(type)) {
      statusTypes.set(type, hasStatusField(options.types, type));
    }
    return statusTypes.get(type) === true;
  });
  if (options.layout === 'table') {
    return kept;
  }
  const collator = new Intl.Collator(options.locale, { sensitivity: 'base', numeric: true });
  return kept.sort(compareBy(options.sort, options.priorities, collator));
}

// The union of the type filter's type (task when none) status options with
// those of every displayed record's type.
export function boardStatuses(
  types: readonly WorkType[],
  typeFilter: string | undefined,
  records: readonly WorkRecord[],
  containerProps: Readonly<Record<string, unknown>> | null,
): string[] {
  const base = statusOptions(types, typeFilter || TASK, containerProps);
  return statusesOfRecords(
    types,
    records.map((record) => record.object.type),
    base,
    containerProps,
  );
}

// The column a record goes to: the option named by its trimmed, lower-cased
// status, else its own text; "__none__" when the status is empty.
export function statusColumnOf(record: WorkRecord, options: readonly string[]): string {
  const raw = record.props.status;
  const text = typeof raw === 'string' ? raw.trim() : '';
  if (text === '') {
    return NO_STATUS;
  }
  const lower = text.toLowerCase();
  return options.find((option) => option.toLowerCase() === lower) ?? text;
}

// The status columns of kanban (every option) or list (options in use), then
// statuses in use that are not options, then "__none__" when a record has
// none. On kanban a review column standing after "done" moves before it.
export function statusColumns(records: readonly WorkRecord[], options: readonly string[], layout: 'kanban' | 'list'): string[] {
  const used = new Set(records.map((record) => statusColumnOf(record, options)));
  const columns = layout === 'kanban' ? [...options] : options.filter((option) => used.has(option));
  const known = new Set(options);
  for (const status of used) {
    if (status !== NO_STATUS && !known.has(status) && !columns.includes(status)) {
      columns.push(status);
    }
  }
  if (used.has(NO_STATUS)) {
    columns.push(NO_STATUS);
  }
  if (layout === 'kanban') {
    const done = columns.findIndex((column) => column.toLowerCase() === 'done');
    const review = columns.findIndex((column) => REVIEW_NAMES.has(column.toLowerCase()));
    if (done !== -1 && review > done) {
      const [moved] = columns.splice(review, 1);
      columns.splice(done, 0, moved);
    }
  }
  return columns;
}

// The records of each column.
export function recordsByColumn<R extends WorkRecord>(records: readonly R[], options: readonly string[]): Map<string, R[]> {
  const groups = new Map<string, R[]>();
  for (const record of records) {
    const column = statusColumnOf(record, options);
    const list = groups.get(column) ?? [];
    list.push(record);
    groups.set(column, list);
  }
  return groups;
}

// How many board statuses no displayed record uses.
export function emptyStatusCount(statuses: readonly string[], records: readonly WorkRecord[]): number {
  const used = new Set(records.map((record) => statusColumnOf(record, statuses)));
  return statuses.filter((status) => !used.has(status)).length;
}

// The types new records may get: all but space and dashboard; when embedded
// only task, issue, note and the types among the loaded records.
export function creatableTypes(types: readonly WorkType[], embedded: boolean, records: readonly WorkRecord[]): string[] {
  const all = types.map((type) => type.name).filter((name) => !NOT_CREATABLE.has(name));
  if (!embedded) {
    return all;
  }
  const present = new Set([...EMBEDDED_CREATABLE, ...records.map((record) => record.object.type)]);
  return all.filter((name) => present.has(name));
}

export type CreateOpener =
  | { kind: 'toolbar'; layout: ViewLayout; firstColumn?: string; columnFilters?: Readonly<Record<string, string>> }
  | { kind: 'column'; status: string }
  | { kind: 'row'; columnFilters?: Readonly<Record<string, string>> };

export interface CreatePreset {
  type: string;
  status: string;
  priority: string;
  due: string;
}

function typeScopeType(view: ViewRecord): string | undefined {
  const scope = view.source?.scope as { kind?: unknown; type?: unknown } | undefined;
  return scope?.kind === 'type' && typeof scope.type === 'string' ? scope.type : undefined;
}

function canTake(types: readonly WorkType[], typeName: string, status: string): boolean {
  return canonicalStatus(types, typeName, status).kind === 'value';
}

// The fields a create form opens with: the view filter's defaults overlaid
// with what the opener passes; the type from the type filter, the filter, a
// type scope, else task (a column's status that type cannot take picks the
// first creatable type that can); the canonical status, else the first open one.
export function createPreset(
  view: ViewRecord,
  opener: CreateOpener,
  types: readonly WorkType[],
  creatable: readonly string[],
  containerProps: Readonly<Record<string, unknown>> | null,
): CreatePreset {
  const defaults = filterDefaults(view.query ?? view.source?.query);
  let status = defaults.status ?? '';
  let priority = defaults.priority ?? '';
  const due = defaults.due ?? '';
  if (opener.kind === 'column') {
    status = opener.status === NO_STATUS ? '' : opener.status;
  } else if (opener.kind === 'toolbar' && (opener.layout === 'kanban' || opener.layout === 'list')) {
    status = opener.firstColumn === undefined || opener.firstColumn === NO_STATUS ? '' : opener.firstColumn;
  } else if (opener.columnFilters !== undefined) {
    status = opener.columnFilters.status || status;
    priority = opener.columnFilters.priority || priority;
  }
  let type = view.typeFilter || defaults.type || typeScopeType(view) || TASK;
  if (opener.kind === 'column' && status !== '' && !canTake(types, type, status)) {
    type = creatable.find((candidate) => canTake(types, candidate, status)) ?? type;
  }
  const canonical = status === '' ? null : canonicalStatus(types, type, status);
  const chosen = canonical?.kind === 'value' ? canonical.value : (firstOpenStatus(types, type, containerProps) ?? '');
  return { type, status: hasStatusField(types, type) ? chosen : '', priority, due };
}

const NAMED_CREATE_LABELS: Readonly<Record<string, string>> = {
  note: 'New note',
  task: 'New task',
  issue: 'New issue',
  folder: 'New folder',
  project: 'New project',
  space: 'New space',
};

// The create button's label for the type new records get ("" for none).
export function createLabel(type: string, t: (text: string, values?: Record<string, unknown>) => string, typeLabel: (type: string) => string): string {
  if (type === '') {
    return t('New item');
  }
  const named = NAMED_CREATE_LABELS[type];
  if (named !== undefined) {
    return t(named);
  }
  const label = typeLabel(type);
  return t('New {type}', { type: label.charAt(0).toLowerCase() + label.slice(1) });
}

const EXCERPT_LENGTH = 120;

function collectText(node: unknown, out: string[]): void {
  if (Array.isArray(node)) {
    node.forEach((child) => collectText(child, out));
    return;
  }
  if (typeof node !== 'object' || node === null) {
    return;
  }
  const record = node as Record<string, unknown>;
  if (record.type === 'text' && typeof record.text === 'string') {
    out.push(record.text);
  }
  collectText(record.content, out);
}

// The text nodes of a document's content joined by spaces, trimmed, first 120 characters.
export function excerpt(content: string | undefined): string {
  if (content === undefined || content === '') {
    return '';
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(content);
  } catch {
    return '';
  }
  const parts: string[] = [];
  collectText(parsed, parts);
  return parts.join(' ').trim().slice(0, EXCERPT_LENGTH);
}

// A document with one paragraph holding `text` (an empty paragraph without it).
export function paragraphDocument(text: string): string {
  const paragraph = text === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] };
  return JSON.stringify({ type: 'doc', content: [paragraph] });
}

const MENU_RIGHT_ROOM = 200;
const MENU_BOTTOM_ROOM = 250;
const SUBMENU_FLIP_ZONE = 420;

// Where a context menu opened at (x, y) sits: its left edge no further right
// than 200 px before the window's right edge, its top no lower than 250 px
// above the bottom; submenus open to the left within 420 px of the right edge.
export function menuPlacement(x: number, y: number, width: number, height: number): { left: number; top: number; submenusLeft: boolean } {
  return {
    left: Math.max(0, Math.min(x, width - MENU_RIGHT_ROOM)),
    top: Math.max(0, Math.min(y, height - MENU_BOTTOM_ROOM)),
    submenusLeft: width - x < SUBMENU_FLIP_ZONE,
  };
}
