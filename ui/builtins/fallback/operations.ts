// The operations behind the built-ins that have no screen of their own:
// export and import of objects as a JSON document, plain search, code-block
// inspection, and the helper that gathers the objects below a container.
// Everything goes through a plugin context's data interface; nothing here
// touches the page.
import type { ObjectsApi, PluginObject } from '../../plugins/corvane-plugin-api';

// The part of `context.data` these operations use.
export interface FallbackData {
  objects: Pick<ObjectsApi, 'get' | 'create' | 'update' | 'query'>;
}

export const EXPORT_FORMAT = 'corvane-plugin-export';
const EXPORT_VERSION = 1;
const EXPORT_INDENT = 2;
// The most objects one query of the workspace reads.
export const QUERY_CAP = 5000;
// The most children the descendants helper reads below one parent.
const DESCENDANT_PAGE = 500;
const DESCENDANT_LEVELS = 6;
const CONTAINER_TYPES: ReadonlySet<string> = new Set(['project', 'folder', 'space', 'whiteboard']);
// How far up the import looks for a trashed ancestor; a guard against a
// damaged parent chain, far beyond any real nesting.
const ANCESTOR_LIMIT = 256;

export const CODE_LANGUAGES = ['plain', 'javascript', 'typescript', 'python', 'rust', 'sql', 'json', 'css', 'html', 'markdown'] as const;

export interface ExportAnswer {
  pluginId: string;
  format: typeof EXPORT_FORMAT;
  content: string;
  count: number;
}

export interface ImportAnswer {
  pluginId: string;
  imported: number;
  objects: PluginObject[];
}

export interface SearchAnswer {
  pluginId: string;
  query: string;
  results: PluginObject[];
  count: number;
}

export interface Inspection {
  language: string;
  lines: number;
  characters: number;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function exportDocument(pluginId: string, objects: PluginObject[]): ExportAnswer {
  const content = JSON.stringify({ format: EXPORT_FORMAT, version: EXPORT_VERSION, objects }, null, EXPORT_INDENT);
  return { pluginId, format: EXPORT_FORMAT, content, count: objects.length };
}

// The object first, then its children, grandchildren and so on, level by
// level. Children are read parent by parent, so a large workspace does not
// cut the tree short.
export async function exportObjectTree(data: FallbackData, pluginId: string, objectId: unknown): Promise<ExportAnswer> {
  const id = nonEmptyText(objectId);
  if (id === undefined) {
    throw new Error('objectId is required');
  }
  const root = await data.objects.get(id);
  if (root === null || root === undefined) {
    throw new Error(`Object not found: ${id}`);
  }
  const ordered: PluginObject[] = [root];
  const seen = new Set<string>([root.id]);
  for (let next = 0; next < ordered.length; next += 1) {
    const children = await data.objects.query({ parentId: ordered[next].id, limit: QUERY_CAP });
    for (const child of children) {
      if (!seen.has(child.id)) {
        seen.add(child.id);
        ordered.push(child);
      }
    }
  }
  return exportDocument(pluginId, ordered);
}

export async function exportEverything(data: FallbackData, pluginId: string): Promise<ExportAnswer> {
  return exportDocument(pluginId, await data.objects.query({ limit: QUERY_CAP }));
}

function sameParent(object: PluginObject, parentId: string | undefined): boolean {
  return (object.parent_id ?? undefined) === parentId;
}

// Whether the object or one of its ancestors is in the trash, where an update
// would land out of sight.
async function inTrash(data: FallbackData, object: PluginObject): Promise<boolean> {
  const seen = new Set<string>([object.id]);
  let current: PluginObject | null = object;
  for (let depth = 0; current !== null && depth < ANCESTOR_LIMIT; depth += 1) {
    if (current.trashed_at !== null) {
      return true;
    }
    const parentId: string | null = current.parent_id;
    if (parentId === null || seen.has(parentId)) {
      return false;
    }
    seen.add(parentId);
    current = await data.objects.get(parentId);
  }
  return false;
}

async function findMatch(data: FallbackData, entry: Record<string, unknown>, type: string, title: string, parentId: string | undefined) {
  const entryId = nonEmptyText(entry.id);
  if (entryId !== undefined) {
    const byId = await data.objects.get(entryId);
    if (byId !== null && byId !== undefined && !(await inTrash(data, byId))) {
      return byId;
    }
  }
  const siblings = await data.objects.query(parentId === undefined ? { limit: QUERY_CAP } : { parentId, limit: QUERY_CAP });
  return siblings.find(
    (object) =>
      sameParent(object, parentId) && object.type === type && object.title === title && object.archived_at === null && object.trashed_at === null,
  );
}

// Imports `input.objects` in order, under `input.parentId` when given. An
// entry's own parent, when imported earlier in the same run, keeps it as
// parent; existing objects (same id, or same type and title under the same
// parent) are updated instead of copied, unless they are in the trash.
export async function importObjects(data: FallbackData, pluginId: string, input: unknown): Promise<ImportAnswer> {
  if (!isRecord(input) || !Array.isArray(input.objects)) {
    throw new Error('objects array is required');
  }
  const target = nonEmptyText(input.parentId);
  const newIds = new Map<string, string>();
  const results: PluginObject[] = [];
  for (const entry of input.objects) {
    if (!isRecord(entry) || typeof entry.type !== 'string' || typeof entry.title !== 'string') {
      continue;
    }
    const oldParent = nonEmptyText(entry.parent_id);
    const mapped = oldParent === undefined ? undefined : newIds.get(oldParent);
    const parentId = results.length === 0 ? target : (mapped ?? target);
    const content = typeof entry.content === 'string' ? entry.content : undefined;
    const props = typeof entry.props === 'string' ? entry.props : '{}';
    const match = await findMatch(data, entry, entry.type, entry.title, parentId);
    const result =
      match === undefined
        ? await data.objects.create({ type: entry.type, title: entry.title, content, props, parentId })
        : await data.objects.update(match.id, { title: entry.title, content, props });
    const entryId = nonEmptyText(entry.id);
    if (entryId !== undefined) {
      newIds.set(entryId, result.id);
    }
    results.push(result);
  }
  return { pluginId, imported: results.length, objects: results };
}

// A member `objects` imports, a text `objectId` exports that object, and
// anything else exports the whole workspace.
export function runImportExport(data: FallbackData, pluginId: string, input: unknown): Promise<ImportAnswer | ExportAnswer> {
  if (isRecord(input) && 'objects' in input) {
    return importObjects(data, pluginId, input);
  }
  if (isRecord(input) && typeof input.objectId === 'string') {
    return exportObjectTree(data, pluginId, input.objectId);
  }
  return exportEverything(data, pluginId);
}

function searchText(input: unknown): string {
  const raw = isRecord(input) ? input.query : input;
  return typeof raw === 'string' ? raw.trim().toLowerCase() : '';
}

// Case-blind search in titles, bodies and property texts; the empty query
// lists everything the query returns.
export async function plainSearch(data: FallbackData, pluginId: string, input: unknown): Promise<SearchAnswer> {
  const query = searchText(input);
  const objects = await data.objects.query({ limit: QUERY_CAP });
  const results =
    query === ''
      ? objects
      : objects.filter((object) => [object.title, object.content, object.props].some((text) => String(text ?? '').toLowerCase().includes(query)));
  return { pluginId, query, results, count: results.length };
}

export function inspectCodeBlock(input: unknown): Inspection {
  const fields = isRecord(input) ? input : {};
  const asked = typeof fields.language === 'string' ? fields.language.trim().toLowerCase() : '';
  const language = (CODE_LANGUAGES as readonly string[]).includes(asked) ? asked : 'plain';
  const source = typeof fields.source === 'string' ? fields.source : '';
  const lines = source === '' ? 0 : source.split('\n').length;
  return { language, lines, characters: source.length };
}

// Every object below `containerId`, down to six levels; only containers are
// looked into for the next level.
export async function collectDescendants(data: FallbackData, containerId: string): Promise<PluginObject[]> {
  const found: PluginObject[] = [];
  const seen = new Set<string>([containerId]);
  let level = [containerId];
  for (let depth = 0; depth < DESCENDANT_LEVELS && level.length > 0; depth += 1) {
    const next: string[] = [];
    for (const parentId of level) {
      for (const child of await data.objects.query({ parentId, limit: DESCENDANT_PAGE })) {
        if (seen.has(child.id)) {
          continue;
        }
        seen.add(child.id);
        found.push(child);
        if (CONTAINER_TYPES.has(child.type)) {
          next.push(child.id);
        }
      }
    }
    level = next;
  }
  return found;
}
