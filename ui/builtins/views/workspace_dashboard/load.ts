// The reads behind one drawing of the workspace dashboard, through the
// plugin's data interface and page storage. `live` answers false once a newer
// drawing has started; the reads then stop with OVERTAKEN.
import { collectDescendants } from '../../fallback/operations';
import { isConflictCopyTitle } from '../../../common/work/conflict_copy';
import type { WorkType } from '../../../common/work/status';
import type { ContentIndexEntry, ObjectsApi, PluginObject } from '../../../plugins/corvane-plugin-api';
import { checklistSources } from './model';

// The back end allows a few tens of thousands of ids in one call; 5,000 keeps
// every call far below that, whatever the size of the workspace.
export const IDS_PER_CALL = 5000;
export const INDEX_PAGE = 5000;

export const OVERTAKEN = new Error('overtaken by a newer drawing');

export interface DashboardData {
  objects: Pick<ObjectsApi, 'get' | 'create' | 'update' | 'query' | 'setType' | 'move'>;
  types: { list(): Promise<unknown[]> };
  index: { query(query: Record<string, unknown>): Promise<unknown[]> };
}

export interface DashboardStorage {
  get(key: string): unknown;
  set(key: string, value: unknown): void;
}

export const ignoredKey = (spaceId: string) => `wd-ignored:${spaceId}`;
export const ignoredChecklistsKey = (spaceId: string) => `wd-ignored-checklists:${spaceId}`;

// A stored id list; anything else reads as empty.
export function readIdList(storage: DashboardStorage, key: string): string[] {
  try {
    const value = storage.get(key);
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

export function writeIdList(storage: DashboardStorage, key: string, ids: readonly string[]): void {
  try {
    storage.set(key, [...ids]);
  } catch {
    // A full or refused storage leaves the list as it was.
  }
}

export function addToIdList(storage: DashboardStorage, key: string, id: string): void {
  const ids = readIdList(storage, key);
  if (!ids.includes(id)) {
    writeIdList(storage, key, [...ids, id]);
  }
}

export interface Checklists {
  entries: ContentIndexEntry[];
  ignored: string[];
}

function guard<T>(live: () => boolean, value: T): T {
  if (!live()) {
    throw OVERTAKEN;
  }
  return value;
}

export function isWorkType(value: unknown): value is WorkType {
  const type = value as Partial<WorkType> | null;
  return typeof type?.name === 'string' && typeof type.schema === 'string';
}

// Unticked checklist items of `ids`, at most IDS_PER_CALL ids a call, each
// call paged until a page comes back short.
export async function openChecklistEntries(index: DashboardData['index'], ids: readonly string[], live: () => boolean): Promise<ContentIndexEntry[]> {
  const entries: ContentIndexEntry[] = [];
  for (let start = 0; start < ids.length; start += IDS_PER_CALL) {
    const objectIds = ids.slice(start, start + IDS_PER_CALL);
    for (let offset = 0; ; ) {
      const page = guard(live, (await index.query({ kind: 'task', checked: false, objectIds, limit: INDEX_PAGE, offset })) as ContentIndexEntry[]);
      entries.push(...page);
      if (page.length < INDEX_PAGE) {
        break;
      }
      offset += page.length;
    }
  }
  return entries;
}

// The stored ignored-checklist list without ids that are neither below the
// space nor found at all any more (stored again when any went). Only ids
// that are not below the space are looked up.
async function dropVanished(data: DashboardData, storage: DashboardStorage, key: string, stored: readonly string[], below: ReadonlySet<string>, live: () => boolean) {
  const kept: string[] = [];
  for (const id of stored) {
    if (below.has(id) || guard(live, await data.objects.get(id)) !== null) {
      kept.push(id);
    }
  }
  if (kept.length !== stored.length) {
    writeIdList(storage, key, kept);
  }
  return kept;
}

// Puts entries in the order one index call answers them: newest object
// first, then by object id and line.
function sortAsOneAnswer(entries: ContentIndexEntry[], objects: readonly PluginObject[]): void {
  const changed = new Map<string, number>();
  for (const object of objects) {
    changed.set(object.id, object.updated_at);
  }
  entries.sort(
    (a, b) =>
      (changed.get(b.object_id) ?? 0) - (changed.get(a.object_id) ?? 0) ||
      (a.object_id < b.object_id ? -1 : a.object_id > b.object_id ? 1 : 0) ||
      a.line - b.line,
  );
}

// The unticked checklist items below the space and the current ignored list;
// null when reading them failed (that section is then left out).
export async function loadChecklists(
  data: DashboardData,
  storage: DashboardStorage,
  spaceId: string,
  objects: readonly PluginObject[],
  live: () => boolean,
): Promise<Checklists | null> {
  try {
    const key = ignoredChecklistsKey(spaceId);
    const stored = readIdList(storage, key);
    // Without ids to look up, the first index call goes out at once.
    let ignored = stored;
    if (stored.length > 0) {
      const below = new Set<string>();
      for (const object of objects) {
        below.add(object.id);
      }
      if (!stored.every((id) => below.has(id))) {
        ignored = await dropVanished(data, storage, key, stored, below, live);
      }
    }
    const sources = checklistSources(objects, ignored);
    const entries = await openChecklistEntries(data.index, sources, live);
    // One call's answer is in order already; several calls' are put back in it.
    if (sources.length > IDS_PER_CALL) {
      sortAsOneAnswer(entries, objects);
    }
    return { entries, ignored };
  } catch (error) {
    if (error === OVERTAKEN) {
      throw error;
    }
    return null;
  }
}

// The space's descendants without conflict copies.
export async function loadDescendants(data: DashboardData, spaceId: string, live: () => boolean): Promise<PluginObject[]> {
  const descendants = guard(live, await collectDescendants({ objects: data.objects }, spaceId));
  return descendants.filter((object) => !isConflictCopyTitle(object.title));
}
