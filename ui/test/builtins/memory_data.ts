// A data interface held in memory, as `context.data.objects` answers: `get`
// also finds trashed objects, `query` leaves trashed (and, unless asked,
// archived) ones out and stops at its limit.
import type { ObjectDraft, ObjectChanges, ObjectQuery, PluginObject } from '../../plugins/corvane-plugin-api';
import type { FallbackData } from '../../builtins/fallback/operations';

export interface MemoryData extends FallbackData {
  store: Map<string, PluginObject>;
  queries: ObjectQuery[];
  children(parentId: string | null): PluginObject[];
}

export function stored(id: string, fields: Partial<PluginObject> = {}): PluginObject {
  return {
    id,
    type: 'note',
    title: id,
    content: '',
    props: '{}',
    created_at: 1,
    updated_at: 1,
    archived_at: null,
    trashed_at: null,
    parent_id: null,
    ...fields,
  };
}

export function memoryData(objects: PluginObject[] = []): MemoryData {
  const store = new Map(objects.map((object) => [object.id, { ...object }]));
  const queries: ObjectQuery[] = [];
  let made = 0;
  const listed = (query: ObjectQuery) =>
    [...store.values()].filter(
      (object) =>
        object.trashed_at === null &&
        (query.includeArchived === true || object.archived_at === null) &&
        (query.parentId === undefined || object.parent_id === query.parentId),
    );
  return {
    store,
    queries,
    children: (parentId) => [...store.values()].filter((object) => object.parent_id === parentId),
    objects: {
      async get(id: string) {
        const object = store.get(id);
        return object === undefined ? null : { ...object };
      },
      async create(draft: ObjectDraft) {
        made += 1;
        const object = stored(`new-${made}`, {
          type: draft.type,
          title: draft.title,
          content: draft.content ?? '',
          props: draft.props ?? '{}',
          parent_id: draft.parentId ?? null,
        });
        store.set(object.id, object);
        return { ...object };
      },
      async update(id: string, changes: ObjectChanges) {
        const object = store.get(id);
        if (object === undefined) {
          throw new Error(`Object not found: ${id}`);
        }
        Object.assign(object, changes, { updated_at: object.updated_at + 1 });
        return { ...object };
      },
      async query(query: ObjectQuery = {}) {
        queries.push(query);
        return listed(query)
          .slice(0, query.limit ?? Number.MAX_SAFE_INTEGER)
          .map((object) => ({ ...object }));
      },
    },
  };
}
