// Status rules of work items, shared by every list, board, view and
// dashboard. "types" is the list `list_types` answers; schemas are read
// through type_schema.ts.
import { parseTypeSchema, type FieldDefinition } from '../type_schema';

// A type as `list_types` answers it.
export interface WorkType {
  name: string;
  schema: string;
  icon?: string | null;
  color?: string | null;
}

export const STATUS_UNAVAILABLE = 'This status is unavailable for this item type.';

const DONE_STATUSES: ReadonlySet<string> = new Set([
  'done',
  'completed',
  'complete',
  'closed',
  'resolved',
  'cancelled',
  'canceled',
  'archived',
  'released',
  'merged',
]);

export const SIMPLE_STATUS_SET: readonly string[] = ['todo', 'in-progress', 'blocked', 'done'];
const SIMPLE = 'simple';
const TASK = 'task';

// Whether a status value counts as finished. Anything but a string is not.
export function isDoneStatus(value: unknown): boolean {
  return typeof value === 'string' && DONE_STATUSES.has(value.trim().toLowerCase());
}

// The field `field` of type `typeName`, or null (no such type, a schema that
// does not parse, or no such field).
export function schemaField(types: readonly WorkType[], typeName: string, field: string): FieldDefinition | null {
  const type = types.find((candidate) => candidate.name === typeName);
  if (type === undefined) {
    return null;
  }
  const fields = parseTypeSchema(type.schema).fields;
  return Object.hasOwn(fields, field) ? fields[field] : null;
}

// The string options of a field; empty when it has none.
export function fieldOptions(field: FieldDefinition | null): string[] {
  return field?.options ?? [];
}

// The status options of a type inside a container: for a task in a
// container whose props have `statusSet` "simple", the members of the simple
// set the schema offers (in the simple set's order), unless it offers none.
export function statusOptions(types: readonly WorkType[], typeName: string, containerProps?: Readonly<Record<string, unknown>> | null): string[] {
  const options = fieldOptions(schemaField(types, typeName, 'status'));
  if (typeName !== TASK || containerProps?.statusSet !== SIMPLE) {
    return options;
  }
  const reduced = SIMPLE_STATUS_SET.filter((status) => options.includes(status));
  return reduced.length > 0 ? reduced : options;
}

// The first option that is neither blank nor done; undefined when none is.
export function firstOpenStatus(types: readonly WorkType[], typeName: string, containerProps?: Readonly<Record<string, unknown>> | null): string | undefined {
  return statusOptions(types, typeName, containerProps).find((option) => option.trim() !== '' && !isDoneStatus(option));
}

export type CanonicalStatus = { kind: 'unavailable' } | { kind: 'empty' } | { kind: 'value'; value: string };

// The stored form of a typed status value: the option that equals it ignoring
// case, in the option's own case; the trimmed value when the field has no
// options list; unavailable when the type has no status field or no option fits.
export function canonicalStatus(types: readonly WorkType[], typeName: string, value: string): CanonicalStatus {
  const field = schemaField(types, typeName, 'status');
  if (field === null) {
    return { kind: 'unavailable' };
  }
  const trimmed = value.trim();
  if (trimmed === '') {
    return { kind: 'empty' };
  }
  if (field.options === undefined) {
    return { kind: 'value', value: trimmed };
  }
  const lower = trimmed.toLowerCase();
  const option = field.options.find((candidate) => candidate.toLowerCase() === lower);
  return option === undefined ? { kind: 'unavailable' } : { kind: 'value', value: option };
}

// As canonicalStatus, for a write: "" for empty, and an unavailable status
// throws STATUS_UNAVAILABLE.
export function statusForWrite(types: readonly WorkType[], typeName: string, value: string): string {
  const status = canonicalStatus(types, typeName, value);
  if (status.kind === 'unavailable') {
    throw new Error(STATUS_UNAVAILABLE);
  }
  return status.kind === 'empty' ? '' : status.value;
}

// `options` with `value` appended when no option equals it ignoring case.
export function withCurrentOption(options: readonly string[], value: string): string[] {
  const lower = value.toLowerCase();
  return options.some((option) => option.toLowerCase() === lower) ? [...options] : [...options, value];
}

// The union, in first-seen order, of `given` and the (reduced) status options
// of each distinct type among `recordTypes`.
export function statusesOfRecords(
  types: readonly WorkType[],
  recordTypes: Iterable<string>,
  given: readonly string[] = [],
  containerProps?: Readonly<Record<string, unknown>> | null,
): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  const add = (status: string) => {
    if (!seen.has(status)) {
      seen.add(status);
      out.push(status);
    }
  };
  given.forEach(add);
  const done = new Set<string>();
  for (const typeName of recordTypes) {
    if (!done.has(typeName)) {
      done.add(typeName);
      statusOptions(types, typeName, containerProps).forEach(add);
    }
  }
  return out;
}
