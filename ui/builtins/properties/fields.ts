// What the properties panel decides without a screen: field labels, which
// control a field gets, the order fields are shown in, status options, tag
// colours, one-off field keys and dependency lists.
import { referencedType, type FieldDefinition, type TypeSchema } from '../../common/type_schema';

export type Props = Record<string, unknown>;

// Reads an object's `props` text; anything but a JSON object reads as {}.
export function parseProps(text: string | null | undefined): Props {
  try {
    const parsed: unknown = text ? JSON.parse(text) : null;
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Props) : {};
  } catch {
    return {};
  }
}

function capitalised(text: string): string {
  return text.length === 0 ? text : text[0].toUpperCase() + text.slice(1);
}

function splitCamel(text: string): string {
  return text.replace(/([a-z0-9])([A-Z])/g, (_, before: string, capital: string) => `${before} ${capital.toLowerCase()}`);
}

// A field name as a label (before translation): "assigneeId" → "Assignee",
// "target-date" → "Target date", "startDate" → "Start date".
// `values` with `key` set to `value`, or without it when `value` is undefined.
export function setKey(values: Props, key: string, value: unknown | undefined): Props {
  const next = { ...values };
  if (value === undefined) {
    delete next[key];
  } else {
    next[key] = value;
  }
  return next;
}

export function fieldLabel(name: string): string {
  const base = name.length > 2 && name.endsWith('Id') ? name.slice(0, -2) : name;
  return capitalised(splitCamel(base.replace(/-/g, ' ')));
}

// A value as a label: "-" and "_" read as blanks, camel case split.
export function readableValue(value: string): string {
  return capitalised(splitCamel(value.replace(/[-_]/g, ' ')));
}

const STATUS_LABELS: Readonly<Record<string, string>> = { open: 'Open', todo: 'To do', review: 'In review' };

export function statusLabel(value: string): string {
  return Object.hasOwn(STATUS_LABELS, value) ? STATUS_LABELS[value] : readableValue(value);
}

export const SIMPLE_STATUSES: readonly string[] = ['todo', 'in-progress', 'blocked', 'done'];

// The status options a select offers: with the "simple" set, those of the
// four simple statuses the schema offers (all options when it offers none);
// the current value comes last when it is not among them.
export function statusOptions(options: readonly string[], current: unknown, simple: boolean): string[] {
  const narrowed = simple ? SIMPLE_STATUSES.filter((status) => options.includes(status)) : [...options];
  const offered = narrowed.length > 0 ? narrowed : [...options];
  if (typeof current === 'string' && current !== '' && !offered.some((option) => option.toLowerCase() === current.toLowerCase())) {
    offered.push(current);
  }
  return offered;
}

export type ControlKind = 'reference' | 'deps' | 'tags' | 'select' | 'date' | 'number' | 'bool' | 'text';

export function controlKind(name: string, field: FieldDefinition): ControlKind {
  switch (field.type) {
    case 'select':
    case 'date':
    case 'number':
    case 'bool':
    case 'tags':
    case 'deps':
      return field.type;
    default:
      return referencedType(name, field) === null ? 'text' : 'reference';
  }
}

const PEOPLE_FIELDS: ReadonlySet<string> = new Set(['assignee', 'reporter', 'owner', 'lead']);

// The day a stored date value holds, as "yyyy-mm-dd"; '' when it holds none.
export function dayOf(value: unknown): string {
  const day = typeof value === 'string' ? value.slice(0, 10) : '';
  return /^\d{4}-\d{2}-\d{2}$/.test(day) ? day : '';
}

export function textPlaceholder(name: string): string {
  if (PEOPLE_FIELDS.has(name)) {
    return 'Who? Type a name';
  }
  return name === 'team' ? 'Which team?' : 'Empty';
}

// The fields the default layout puts in its first grid, in this order.
export const GRID_FIELDS: readonly string[] = ['amount', 'status', 'priority', 'severity', 'assignee', 'due', 'targetDate', 'startDate'];

export interface FieldLayout {
  // Shown first, in order.
  primary: string[];
  // Inside the "More properties" disclosure, in order.
  more: string[];
  // Whether the disclosure starts open.
  moreOpen: boolean;
}

function hasArrangement(schema: TypeSchema): boolean {
  return schema.uiPrimary.length > 0 || schema.uiMore.length > 0;
}

// The default layout's split: the grid fields present and the first tags
// field not among them, then the other fields with the dependency lists last.
export function defaultSplit(schema: TypeSchema, shown: (name: string) => boolean): FieldLayout {
  const names = Object.keys(schema.fields).filter(shown);
  const primary = GRID_FIELDS.filter((name) => names.includes(name));
  const firstTags = names.find((name) => schema.fields[name].type === 'tags' && !primary.includes(name));
  if (firstTags !== undefined) {
    primary.push(firstTags);
  }
  const rest = names.filter((name) => !primary.includes(name));
  const more = [...rest.filter((name) => schema.fields[name].type !== 'deps'), ...rest.filter((name) => schema.fields[name].type === 'deps')];
  return { primary, more, moreOpen: primary.length === 0 };
}

// Which fields show where. Hidden and excluded fields never show;
// `allPrimary` puts every shown field first.
export function fieldLayout(schema: TypeSchema, options: { exclude?: readonly string[]; allPrimary?: boolean } = {}): FieldLayout {
  const exclude = new Set([...schema.uiHidden, ...(options.exclude ?? [])]);
  const shown = (name: string) => Object.hasOwn(schema.fields, name) && !exclude.has(name);
  let layout: FieldLayout;
  if (hasArrangement(schema)) {
    const primary = unique(schema.uiPrimary).filter(shown);
    const listedMore = unique(schema.uiMore).filter((name) => shown(name) && !primary.includes(name));
    const others = Object.keys(schema.fields).filter((name) => shown(name) && !primary.includes(name) && !listedMore.includes(name));
    layout = { primary, more: [...listedMore, ...others], moreOpen: primary.length === 0 };
  } else {
    layout = defaultSplit(schema, shown);
  }
  if (options.allPrimary === true) {
    return { primary: [...layout.primary, ...layout.more], more: [], moreOpen: false };
  }
  return layout;
}

function unique(names: readonly string[]): string[] {
  return [...new Set(names)];
}

// A tag chip's white text stands at a contrast of at least 4.5:1 on each of these, in both themes.
const TAG_COLOURS: readonly string[] = ['#af5f4a', '#34825f', '#4a6fa5', '#936a72', '#8d711b', '#7b6d8d', '#577c6e', '#a15c53', '#487e7e', '#8b6a85'];
const HASH_FACTOR = 31;

export function tagColour(tag: string): string {
  let hash = 0;
  for (let index = 0; index < tag.length; index += 1) {
    hash = (Math.imul(hash, HASH_FACTOR) + tag.charCodeAt(index)) >>> 0;
  }
  return TAG_COLOURS[hash % TAG_COLOURS.length];
}

// A tags value: its string entries.
export function tagList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((tag): tag is string => typeof tag === 'string') : [];
}

export const DEPENDENCY_KINDS = ['finish-start', 'start-start', 'finish-finish', 'start-finish'] as const;
export type DependencyKind = (typeof DEPENDENCY_KINDS)[number];

export const DEPENDENCY_LABELS: Readonly<Record<DependencyKind, string>> = {
  'finish-start': 'After it finishes',
  'start-start': 'When it starts',
  'finish-finish': 'Finishes with it',
  'start-finish': "Can't finish before it starts",
};

export interface Dependency {
  on: string;
  kind: DependencyKind;
}

function isDependencyKind(value: unknown): value is DependencyKind {
  return (DEPENDENCY_KINDS as readonly unknown[]).includes(value);
}

// A dependencies value: one entry per `on` (later duplicates dropped), an
// unknown kind read as "finish-start".
export function dependencyList(value: unknown): Dependency[] {
  if (!Array.isArray(value)) {
    return [];
  }
  const seen = new Set<string>();
  const list: Dependency[] = [];
  for (const entry of value) {
    const on = (entry as { on?: unknown } | null)?.on;
    if (typeof on !== 'string' || seen.has(on)) {
      continue;
    }
    seen.add(on);
    const kind = (entry as { kind?: unknown }).kind;
    list.push({ on, kind: isDependencyKind(kind) ? kind : 'finish-start' });
  }
  return list;
}

// Every object id an object's props make it depend on (any dependencies list).
export function dependsOn(props: Props): string[] {
  const ids: string[] = [];
  for (const value of Object.values(props)) {
    if (Array.isArray(value) && value.length > 0 && value.every((entry) => typeof (entry as { on?: unknown } | null)?.on === 'string')) {
      ids.push(...dependencyList(value).map((entry) => entry.on));
    }
  }
  return ids;
}

export const DEPENDENCY_TYPES: ReadonlySet<string> = new Set(['task', 'issue', 'milestone', 'cycle', 'release']);

export interface Candidate {
  id: string;
  type: string;
  title: string;
  props: Props;
}

// Whether making `objectId` depend on `candidateId` closes a loop: following
// the dependencies from the candidate reaches the object.
export function closesLoop(objectId: string, candidateId: string, links: (id: string) => readonly string[]): boolean {
  const seen = new Set<string>();
  const waiting = [candidateId];
  while (waiting.length > 0) {
    const id = waiting.pop()!;
    if (id === objectId) {
      return true;
    }
    if (!seen.has(id)) {
      seen.add(id);
      waiting.push(...links(id));
    }
  }
  return false;
}

// The objects a dependency editor offers: of a schedulable type, not the
// object, not listed already and closing no loop.
export function dependencyCandidates(objectId: string | undefined, current: readonly Dependency[], candidates: readonly Candidate[]): Candidate[] {
  const listed = new Set(current.map((entry) => entry.on));
  const byId = new Map(candidates.map((candidate) => [candidate.id, candidate]));
  const links = (id: string) => (id === objectId ? [...listed] : dependsOn(byId.get(id)?.props ?? {}));
  return candidates.filter(
    (candidate) =>
      DEPENDENCY_TYPES.has(candidate.type) &&
      candidate.id !== objectId &&
      !listed.has(candidate.id) &&
      (objectId === undefined || !closesLoop(objectId, candidate.id, links)),
  );
}

// The tags (the `tags` props) of the candidates holding `typed` (case-insensitive) that are not
// present, trimmed and sorted.
export function tagSuggestions(candidates: readonly Candidate[], typed: string, present: readonly string[]): string[] {
  const needle = typed.trim().toLowerCase();
  const found = new Set<string>();
  for (const candidate of candidates) {
    for (const tag of tagList(candidate.props.tags)) {
      const trimmed = tag.trim();
      if (trimmed !== '' && trimmed.toLowerCase().includes(needle) && !present.includes(trimmed)) {
        found.add(trimmed);
      }
    }
  }
  return [...found].sort();
}
