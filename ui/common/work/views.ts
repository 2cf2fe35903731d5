// Saved views of a container: the stored format in the container's props
// `_views`, how a container's views are read, and how a view's records are
// computed. The data interface and the page's local storage come in as
// parameters, so nothing here reaches the bridge or the DOM.
import { compileFilter } from './filter';
import { isRecordObject, parseProps, toWorkRecord, type WorkObject, type WorkRecord } from './records';

export const VIEW_LAYOUTS = ['gallery', 'list', 'table', 'kanban', 'calendar'] as const;
export type ViewLayout = (typeof VIEW_LAYOUTS)[number];

export const CONTAINER_TYPES: ReadonlySet<string> = new Set(['space', 'project', 'folder', 'dashboard', 'whiteboard']);

// The most records one view fetches.
export const VIEW_QUERY_LIMIT = 5000;

export type ViewScope = { kind: 'container'; id: string } | { kind: 'type'; type: string } | { kind: 'workspace' };

// A stored view; members this interface does not know are kept as they are.
export interface ViewRecord {
  id: string;
  name?: string;
  layout: ViewLayout;
  typeFilter?: string;
  query?: unknown;
  source?: { version?: number; scope?: unknown; query?: unknown };
  dataSourceId?: string;
  [member: string]: unknown;
}

export function normalizeLayout(layout: unknown): ViewLayout {
  return (VIEW_LAYOUTS as readonly unknown[]).includes(layout) ? (layout as ViewLayout) : 'gallery';
}

const BASE36 = 36;
const RANDOM_LENGTH = 5;

// A new id for a stored record: prefix, "-", the time in base 36, "-",
// five random base-36 characters.
export function newRecordId(prefix: string, now: number = Date.now(), random: () => number = Math.random): string {
  let tail = '';
  for (let index = 0; index < RANDOM_LENGTH; index += 1) {
    tail += Math.floor(random() * BASE36).toString(BASE36);
  }
  return `${prefix}-${now.toString(BASE36)}-${tail}`;
}

export const containerViewKey = (containerId: string) => `corvane.containerView.${containerId}`;
export const activeViewKey = (containerId: string) => `corvane.activeView.${containerId}`;

// Reads page storage; a failing read counts as absent.
export type ReadLocal = (key: string) => string | null;

export interface ViewContainer {
  id: string;
  type: string;
}

// The views stored in `_views` (members that are objects with a text id and
// layout, layouts normalised), or null when `_views` is not an array.
export function storedViews(props: Readonly<Record<string, unknown>>): ViewRecord[] | null {
  if (!Array.isArray(props._views)) {
    return null;
  }
  return props._views
    .filter((view): view is Record<string, unknown> => isRecordObject(view) && typeof view.id === 'string' && typeof view.layout === 'string')
    .map((view) => ({ ...view, id: view.id as string, layout: normalizeLayout(view.layout) }));
}

// A container's views: the stored list (even when empty); else a project's
// "Tasks" kanban of its tasks; else "Main" in the layout remembered for the
// container on this machine (gallery when none).
export function readContainerViews(container: ViewContainer, props: Readonly<Record<string, unknown>>, readLocal: ReadLocal): ViewRecord[] {
  const stored = storedViews(props);
  if (stored !== null) {
    return stored;
  }
  if (container.type === 'project') {
    return [{ id: 'tasks', name: 'Tasks', layout: 'kanban', typeFilter: 'task' }];
  }
  let remembered: string | null = null;
  try {
    remembered = readLocal(containerViewKey(container.id));
  } catch {
    remembered = null;
  }
  return [{ id: 'default', name: 'Main', layout: normalizeLayout(remembered) }];
}

// The parts of `context.data` a view's records need.
export interface ViewData<O extends WorkObject = WorkObject> {
  objects: { query(query: { parentId?: string; type?: string; limit?: number }): Promise<O[]> };
  dataSources: { list(): Promise<unknown[]> };
}

function scopeOf(value: unknown): ViewScope | null {
  if (!isRecordObject(value)) {
    return null;
  }
  if (value.kind === 'container' && typeof value.id === 'string') {
    return { kind: 'container', id: value.id };
  }
  if (value.kind === 'type' && typeof value.type === 'string') {
    return { kind: 'type', type: value.type };
  }
  return value.kind === 'workspace' ? { kind: 'workspace' } : null;
}

async function dataSourceDefinition(data: ViewData<WorkObject>, id: unknown): Promise<Record<string, unknown> | null> {
  if (typeof id !== 'string' || id === '') {
    return null;
  }
  const sources = await data.dataSources.list();
  const source = sources.find((candidate) => isRecordObject(candidate) && candidate.id === id);
  if (!isRecordObject(source) || typeof source.definition !== 'string') {
    return null;
  }
  const definition = parseProps(source.definition);
  return Object.keys(definition).length === 0 ? null : definition;
}

function queryOf(scope: ViewScope) {
  switch (scope.kind) {
    case 'container':
      return { parentId: scope.id, limit: VIEW_QUERY_LIMIT };
    case 'type':
      return { type: scope.type, limit: VIEW_QUERY_LIMIT };
    default:
      return { limit: VIEW_QUERY_LIMIT };
  }
}

// Whether a record passes a view's type filter: a set filter needs that exact
// type; without one, containers are left out.
export function passesTypeFilter(type: string, typeFilter: unknown): boolean {
  return typeof typeFilter === 'string' && typeFilter !== '' ? type === typeFilter : !CONTAINER_TYPES.has(type);
}

// The records of `view` in `containerId`: scope and filter from its data
// source, else its own source, else the container; then the type filter and
// the filter group, evaluated against one clock.
export async function recordsForView<O extends WorkObject>(
  data: ViewData<O>,
  containerId: string,
  view: ViewRecord,
  now: Date = new Date(),
): Promise<WorkRecord<O>[]> {
  const definition = await dataSourceDefinition(data as ViewData<WorkObject>, view.dataSourceId);
  const source = isRecordObject(view.source) ? view.source : {};
  const scope = scopeOf(definition?.scope) ?? scopeOf(source.scope) ?? { kind: 'container', id: containerId };
  const objects = await data.objects.query(queryOf(scope));
  const group = view.query ?? definition?.query ?? source.query;
  const predicate = compileFilter(group, now);
  const records: WorkRecord<O>[] = [];
  for (const object of objects) {
    if (!passesTypeFilter(object.type, view.typeFilter)) {
      continue;
    }
    const record = toWorkRecord(object);
    if (predicate(record)) {
      records.push(record);
    }
  }
  return records;
}
