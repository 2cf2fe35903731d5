// Runs a parsed query over fetched objects: field filters, the due filter,
// the title fragment, the sort and the limit. Pure: the clock is the caller's.
import { localDayKey } from '../../common/dates';
import type { AllowedFields, DueFilter, ParsedQuery } from './parse';

// The members of an object a query reads.
export interface QueryObject {
  id: string;
  type: string;
  title: string;
  props: string;
  updated_at: number;
}

export interface QueryResult<O extends QueryObject = QueryObject> {
  // The first `limit` matches, in order.
  objects: O[];
  // Values of the shown objects, by field name, for the table's cells.
  values: Map<string, string>[];
  matched: number;
  // Some type answered the fetch cap, so older objects were never read.
  cut: boolean;
  // Objects whose props are not a JSON object.
  unreadable: number;
}

const DAY_PREFIX = /^\d{4}-\d{2}-\d{2}/;
const collator = new Intl.Collator();

// Props as an object, or null when the text is not a JSON object.
function readProps(text: string): Record<string, unknown> | null {
  if (text === '') {
    return {};
  }
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// A field's value as text: "title" the title, "updated" the local day of the
// last change, a props member its text (empty for null, lists and objects).
export function fieldValue(object: QueryObject, props: Readonly<Record<string, unknown>>, field: string): string {
  if (field === 'title') {
    return object.title;
  }
  if (field === 'updated') {
    return localDayKey(object.updated_at);
  }
  if (!Object.hasOwn(props, field)) {
    return '';
  }
  const value = props[field];
  if (typeof value === 'string') {
    return value;
  }
  return typeof value === 'number' || typeof value === 'boolean' ? String(value) : '';
}

// The local day of the object's due date (else its target date), or null.
export function dueDay(object: QueryObject, props: Readonly<Record<string, unknown>>): string | null {
  const value = fieldValue(object, props, 'due') || fieldValue(object, props, 'targetDate');
  if (value === '') {
    return null;
  }
  if (DAY_PREFIX.test(value)) {
    return value.slice(0, 10);
  }
  const moment = Date.parse(value);
  return Number.isNaN(moment) ? null : localDayKey(moment);
}

function dueMatches(filter: DueFilter, day: string | null): boolean {
  if (filter.kind === 'none') {
    return day === null;
  }
  if (day === null) {
    return false;
  }
  switch (filter.operator) {
    case '<':
      return day < filter.day;
    case '<=':
      return day <= filter.day;
    case '>':
      return day > filter.day;
    default:
      return day >= filter.day;
  }
}

// Orders two non-empty values: numbers by size for number fields (text that
// is no number after them), everything else in the locale's order.
function compareValues(a: string, b: string, numeric: boolean): number {
  if (numeric) {
    const x = Number(a);
    const y = Number(b);
    const xOk = Number.isFinite(x);
    const yOk = Number.isFinite(y);
    if (xOk && yOk) {
      return x - y;
    }
    if (xOk !== yOk) {
      return xOk ? -1 : 1;
    }
  }
  return collator.compare(a, b);
}

interface Row<O> {
  object: O;
  props: Record<string, unknown>;
  key: string;
}

// The props a block read in its last run, by object id with the text they
// were read from: a run after a change parses only the objects whose props
// text changed. Entries of objects a run did not meet are dropped.
export class PropsCache {
  private last = new Map<string, { text: string; props: Record<string, unknown> | null }>();
  private next = new Map<string, { text: string; props: Record<string, unknown> | null }>();

  read(id: string, text: string): Record<string, unknown> | null {
    let entry = this.last.get(id);
    if (entry === undefined || entry.text !== text) {
      entry = { text, props: readProps(text) };
    }
    this.next.set(id, entry);
    return entry.props;
  }

  // Ends a run: what it read is what the next run may take.
  commit(): void {
    this.last = this.next;
    this.next = new Map();
  }
}

const DEFAULT_COLUMNS: readonly string[] = ['title', 'status', 'due'];

// A table's columns: the block's `fields`, else those of title, status and
// due that the block's types have.
export function shownColumns(query: ParsedQuery, fields: AllowedFields): string[] {
  if (query.columns.length > 0) {
    return query.columns;
  }
  return DEFAULT_COLUMNS.flatMap((name) => {
    const field = fields.get(name);
    return field === undefined ? [] : [field.name];
  });
}

// The first `count` items of a stable sort of `items`, without sorting the
// rest: most items lose against the last kept one in a single comparison.
export function firstInOrder<T>(items: readonly T[], count: number, compare: (a: T, b: T) => number): T[] {
  const kept: T[] = [];
  if (count <= 0) {
    return kept;
  }
  for (const item of items) {
    if (kept.length === count && compare(item, kept[kept.length - 1]) >= 0) {
      continue;
    }
    // After every kept item that is not greater: equal items keep their order.
    let low = 0;
    let high = kept.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (compare(item, kept[middle]) < 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    kept.splice(low, 0, item);
    if (kept.length > count) {
      kept.pop();
    }
  }
  return kept;
}

// Matches, sorts and cuts. `fields` gives the sort field's kind: a "number"
// field sorts by size; empty values come last in both directions.
// `cache`, when given, keeps the parsed props between runs; the props
// objects are only read, never changed.
export function evaluateQuery<O extends QueryObject>(query: ParsedQuery, fetched: readonly O[], fields: AllowedFields, cut = false, cache?: PropsCache): QueryResult<O> {
  let unreadable = 0;
  const rows: Row<O>[] = [];
  const filters = [...query.fields.entries()];
  for (const object of fetched) {
    const props = cache === undefined ? readProps(object.props) : cache.read(object.id, object.props);
    if (props === null) {
      unreadable += 1;
      continue;
    }
    if (!filters.every(([field, accepted]) => accepted.includes(fieldValue(object, props, field).toLowerCase()))) {
      continue;
    }
    if (query.due !== null && !dueMatches(query.due, dueDay(object, props))) {
      continue;
    }
    if (query.text !== null && !object.title.toLowerCase().includes(query.text)) {
      continue;
    }
    rows.push({ object, props, key: query.sort === null ? '' : fieldValue(object, props, query.sort.field) });
  }
  const sort = query.sort;
  let shown = rows.slice(0, query.limit);
  if (sort !== null) {
    const numeric = [...fields.values()].some((field) => field.name === sort.field && field.kind === 'number');
    const sign = sort.descending ? -1 : 1;
    shown = firstInOrder(rows, query.limit, (a, b) => {
      if (a.key === '' || b.key === '') {
        return (a.key === '' ? 1 : 0) - (b.key === '' ? 1 : 0);
      }
      return sign * compareValues(a.key, b.key, numeric);
    });
  }
  cache?.commit();
  const columns = shownColumns(query, fields);
  return {
    objects: shown.map((row) => row.object),
    values: shown.map((row) => new Map(columns.map((column) => [column, fieldValue(row.object, row.props, column)]))),
    matched: rows.length,
    cut,
    unreadable,
  };
}
