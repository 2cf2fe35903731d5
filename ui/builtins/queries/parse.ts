// The text of a query block: a few "key: value" lines that name types and
// filters. Pure functions, no DOM: the renderer and the check command share
// them.
//
// Messages are English templates with "{name}" placeholders; `messageText`
// fills them, the renderer passes them through the text lookup instead.
import { addDaysToDay, isRealDay, today } from '../../common/dates';
import { parseTypeSchema } from '../../common/type_schema';

export const MAX_TYPES = 4;
export const DEFAULT_LIMIT = 50;
export const LIMIT_CAP = 200;

export type Layout = 'table' | 'list' | 'count';
export type DueOperator = '<=' | '<' | '>=' | '>';
export type DueFilter = { kind: 'none' } | { kind: 'compare'; operator: DueOperator; day: string };

export interface ParsedQuery {
  types: string[];
  parentHere: boolean;
  // Field name as the schema spells it → accepted values, lower-cased.
  fields: Map<string, string[]>;
  due: DueFilter | null;
  text: string | null;
  sort: { field: string; descending: boolean } | null;
  limit: number;
  layout: Layout;
  columns: string[];
}

export interface QueryError {
  line: string;
  message: string;
  values?: Record<string, string | number>;
}

export type ParseResult = { ok: true; query: ParsedQuery } | { ok: false; errors: QueryError[] };

// A field a block may name: its name as the schema spells it and its kind.
export interface AllowedField {
  name: string;
  kind: string;
}

// Lower-cased name → field.
export type AllowedFields = ReadonlyMap<string, AllowedField>;

const RESERVED: ReadonlySet<string> = new Set(['type', 'parent', 'due', 'text', 'sort', 'limit', 'as', 'fields']);
const FORBIDDEN_FIELDS: ReadonlySet<string> = new Set(['__proto__', 'constructor', 'prototype', 'content', 'props']);
const BUILT_IN_FIELDS: readonly AllowedField[] = [
  { name: 'title', kind: 'text' },
  { name: 'updated', kind: 'date' },
];
const LAYOUTS: readonly Layout[] = ['table', 'list', 'count'];
const DUE_PATTERN = /^(<=|>=|<|>)\s*(\S+)$/;
const OFFSET_PATTERN = /^([+-])(\d{1,4})d$/i;

export const MESSAGES = {
  keyValue: 'expected "key: value"',
  twice: '"{key}" is set twice',
  unknownKeyWith: 'unknown key "{key}" — this type has: {fields}',
  unknownKey: 'unknown key "{key}"',
  typeRequired: 'type is required — a query with no type reads the whole workspace',
  tooManyTypes: 'at most {n} types per block',
  parent: 'parent accepts only "here"',
  due: 'expected "none" or an operator, e.g. "<= +7d", "< today", ">= 2026-09-01"',
  sortField: 'cannot sort by "{field}"',
  direction: 'direction must be "asc" or "desc"',
  limit: 'limit must be a positive number',
  layout: 'as must be "table", "list" or "count"',
  column: 'unknown column "{name}"',
  noSuchType: 'no such type: {names}',
} as const;

// The English text of an error's message.
export function messageText(error: QueryError): string {
  const values = error.values ?? {};
  return error.message.replace(/\{(\w+)\}/g, (whole, name: string) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}

// "title", "updated" and the fields of the given schemas (JSON text), without
// the names that would reach into an object's own machinery.
export function allowedFields(schemas: readonly string[]): Map<string, AllowedField> {
  const out = new Map<string, AllowedField>();
  for (const field of BUILT_IN_FIELDS) {
    out.set(field.name, field);
  }
  for (const schema of schemas) {
    for (const [name, definition] of Object.entries(parseTypeSchema(schema).fields)) {
      const key = name.toLowerCase();
      if (!FORBIDDEN_FIELDS.has(key) && !out.has(key)) {
        out.set(key, { name, kind: definition.type });
      }
    }
  }
  return out;
}

function splitList(value: string): string[] {
  return value
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

function resolveDay(text: string, now: Date): string | null {
  if (text.toLowerCase() === 'today') {
    return today(now);
  }
  const offset = OFFSET_PATTERN.exec(text);
  if (offset !== null) {
    const days = Number(offset[2]) * (offset[1] === '-' ? -1 : 1);
    return addDaysToDay(today(now), days);
  }
  return isRealDay(text) ? text : null;
}

function parseDue(value: string, now: Date): DueFilter | null {
  if (value.toLowerCase() === 'none') {
    return { kind: 'none' };
  }
  const match = DUE_PATTERN.exec(value);
  if (match === null) {
    return null;
  }
  const day = resolveDay(match[2], now);
  return day === null ? null : { kind: 'compare', operator: match[1] as DueOperator, day };
}

// The type names of a type line, duplicates dropped; null when the line is
// missing, empty or names too many.
function typeList(value: string): string[] {
  return [...new Set(splitList(value))];
}

interface Line {
  key: string;
  value: string;
  source: string;
}

type Lines = { lines: Line[]; errors: QueryError[] };

function readLines(source: string): Lines {
  const lines: Line[] = [];
  const errors: QueryError[] = [];
  for (const raw of source.split(/\r?\n/)) {
    const text = raw.trim();
    if (text === '' || text.startsWith('#')) {
      continue;
    }
    const colon = text.indexOf(':');
    if (colon <= 0) {
      errors.push({ line: text, message: MESSAGES.keyValue });
      continue;
    }
    lines.push({ key: text.slice(0, colon).trim().toLowerCase(), value: text.slice(colon + 1).trim(), source: text });
  }
  return { lines, errors };
}

// The types a block names, when its type line parses: present, not empty and
// at most four names. Read before the allowed fields are known.
export function blockTypes(source: string): string[] | null {
  const line = readLines(source).lines.find((candidate) => candidate.key === 'type');
  if (line === undefined) {
    return null;
  }
  const types = typeList(line.value);
  return types.length === 0 || types.length > MAX_TYPES ? null : types;
}

export function parseQuery(source: string, allowed: AllowedFields, now: Date = new Date()): ParseResult {
  const { lines, errors } = readLines(source);
  const query: ParsedQuery = {
    types: [],
    parentHere: false,
    fields: new Map(),
    due: null,
    text: null,
    sort: null,
    limit: DEFAULT_LIMIT,
    layout: 'table',
    columns: [],
  };
  const seen = new Set<string>();
  let typeLine = false;
  const names = [...allowed.values()].map((field) => field.name).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  for (const { key, value, source: text } of lines) {
    const fail = (message: string, values?: QueryError['values']) => errors.push({ line: `${key}: ${value}`, message, values });
    if (seen.has(key)) {
      errors.push({ line: text, message: MESSAGES.twice, values: { key } });
      continue;
    }
    seen.add(key);
    const field = allowed.get(key);
    if (!RESERVED.has(key) && field === undefined) {
      errors.push(
        names.length > 0
          ? { line: text, message: MESSAGES.unknownKeyWith, values: { key, fields: names.join(', ') } }
          : { line: text, message: MESSAGES.unknownKey, values: { key } },
      );
      continue;
    }
    switch (key) {
      case 'type': {
        typeLine = true;
        const types = typeList(value);
        if (types.length === 0) {
          errors.push({ line: 'type:', message: MESSAGES.typeRequired });
        } else if (types.length > MAX_TYPES) {
          fail(MESSAGES.tooManyTypes, { n: MAX_TYPES });
        } else {
          query.types = types;
        }
        break;
      }
      case 'parent':
        if (value.toLowerCase() === 'here') {
          query.parentHere = true;
        } else {
          fail(MESSAGES.parent);
        }
        break;
      case 'due': {
        const due = parseDue(value, now);
        if (due === null) {
          fail(MESSAGES.due);
        } else {
          query.due = due;
        }
        break;
      }
      case 'text':
        query.text = value === '' ? null : value.toLowerCase();
        break;
      case 'sort': {
        const [name = '', direction, ...rest] = value.split(/\s+/).filter((word) => word !== '');
        const sortField = allowed.get(name.toLowerCase());
        if (sortField === undefined) {
          fail(MESSAGES.sortField, { field: name });
        } else if (rest.length > 0 || (direction !== undefined && !['asc', 'desc'].includes(direction.toLowerCase()))) {
          fail(MESSAGES.direction);
        } else {
          query.sort = { field: sortField.name, descending: direction?.toLowerCase() === 'desc' };
        }
        break;
      }
      case 'limit': {
        const number = value === '' ? Number.NaN : Number(value);
        if (!Number.isFinite(number) || number < 1) {
          fail(MESSAGES.limit);
        } else {
          query.limit = Math.min(Math.floor(number), LIMIT_CAP);
        }
        break;
      }
      case 'as': {
        const layout = value.toLowerCase() as Layout;
        if (LAYOUTS.includes(layout)) {
          query.layout = layout;
        } else {
          fail(MESSAGES.layout);
        }
        break;
      }
      case 'fields':
        for (const name of splitList(value.toLowerCase())) {
          const column = allowed.get(name);
          if (column === undefined) {
            fail(MESSAGES.column, { name });
          } else {
            query.columns.push(column.name);
          }
        }
        break;
      default: {
        const values = splitList(value.toLowerCase());
        // An empty value asks for objects where the field is empty.
        query.fields.set((field as AllowedField).name, values.length === 0 ? [''] : values);
      }
    }
  }
  if (!typeLine) {
    errors.push({ line: 'type:', message: MESSAGES.typeRequired });
  }
  return errors.length > 0 ? { ok: false, errors } : { ok: true, query };
}

// A type as `list_types` answers it (only what a block reads).
export interface QueryType {
  name: string;
  schema: string;
}

// Parses a block against the workspace's types: the allowed fields are
// those of the named types when the type line parses, else those of every
// type. Named types the workspace lacks make the one error "no such type",
// since every other complaint would follow from it.
export function prepareQuery(source: string, types: readonly QueryType[], now: Date = new Date()): ParseResult {
  const named = blockTypes(source);
  const byName = new Map(types.map((type) => [type.name, type]));
  if (named !== null) {
    const missing = named.filter((name) => !byName.has(name));
    if (missing.length > 0) {
      return { ok: false, errors: [{ line: `type: ${missing.join(', ')}`, message: MESSAGES.noSuchType, values: { names: missing.join(', ') } }] };
    }
  }
  const schemas = named === null ? types.map((type) => type.schema) : named.map((name) => (byName.get(name) as QueryType).schema);
  return parseQuery(source, allowedFields(schemas), now);
}

// The answer of the "Check a query block" command.
export type CheckAnswer = { ok: true; types: string[]; layout: Layout; filters: string[] } | { ok: false; errors: { line: string; message: string }[] };

export function checkAnswer(result: ParseResult): CheckAnswer {
  if (!result.ok) {
    return { ok: false, errors: result.errors.map((error) => ({ line: error.line, message: messageText(error) })) };
  }
  const { query } = result;
  return { ok: true, types: query.types, layout: query.layout, filters: [...query.fields.keys()] };
}

// The block text a check command was given: the text itself, or an object
// whose `source` is the text.
export function checkInput(input: unknown): string {
  if (typeof input === 'string') {
    return input;
  }
  if (input !== null && typeof input === 'object' && typeof (input as { source?: unknown }).source === 'string') {
    return (input as { source: string }).source;
  }
  return '';
}
