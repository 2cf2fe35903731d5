// A data interface in memory for the work built-ins: objects as memoryData
// holds them, plus a type filter, retyping, stale-version conflicts and a
// type list that records every upsert, and a trash.
import type { ObjectChanges, ObjectQuery, PluginObject } from '../../plugins/corvane-plugin-api';
import type { WorkType } from '../../common/work/status';
import { memoryData } from './memory_data';

export function workData(objects: PluginObject[] = [], types: WorkType[] = []) {
  const base = memoryData(objects);
  const stored = new Map(types.map((type) => [type.name, { ...type }]));
  const upserts: string[] = [];
  const check = (id: string, expected?: number) => {
    const object = base.store.get(id);
    if (object === undefined) {
      throw new Error('not_found');
    }
    if (expected !== undefined && expected !== object.updated_at) {
      throw new Error('conflict');
    }
    return object;
  };
  return {
    ...base,
    upserts,
    types: {
      list: async () => [...stored.values()].map((type) => ({ ...type })),
      async upsert(name: string, schema: string, icon?: string, color?: string) {
        upserts.push(name);
        const type = { name, schema, icon: icon ?? stored.get(name)?.icon ?? null, color: color ?? stored.get(name)?.color ?? null };
        stored.set(name, type);
        return type;
      },
    },
    storedType: (name: string) => stored.get(name),
    dataSources: { list: async () => [] },
    objects: {
      ...base.objects,
      async query(query: ObjectQuery = {}) {
        const listed = await base.objects.query({ ...query, limit: undefined });
        return listed.filter((object) => query.type === undefined || object.type === query.type).slice(0, query.limit);
      },
      async update(id: string, changes: ObjectChanges, expected?: number) {
        check(id, expected);
        return base.objects.update(id, changes);
      },
      async trash(id: string) {
        const object = check(id);
        object.trashed_at = object.updated_at;
        return { ...object };
      },
      async setType(id: string, type: string, expected?: number) {
        const object = check(id, expected);
        Object.assign(object, { type, updated_at: object.updated_at + 1 });
        return { ...object };
      },
    },
  };
}
