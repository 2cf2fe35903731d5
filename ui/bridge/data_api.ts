// The data interface that the interface's screens and plugins share. Every
// member is a wrapper of the core API or one command; members that change data
// announce it with the page events after the back end answered.
//
// Members call the core wrappers through arrow functions: this module and
// core.ts import each other, and nothing here may read core's exports before
// both have loaded.
import { callCore } from './call';
import { notifyObjectEvent, notifyWorkspaceChanged, onObjectEvent } from './events';
import {
  getObject,
  pickMediaImage,
  readPluginOwnedMedia,
  readReferencedMedia,
  syncMediaMissing,
  syncMediaRead,
  syncMediaWrite,
  trashObject,
  updateObject,
  type ObjectPatch,
  type Relation,
  type StoredObject,
} from './core';

const call = callCore;

export interface NewObjectFields {
  type: string;
  title: string;
  content?: string;
  props?: string;
  parentId?: string;
}

export interface ObjectQuery {
  parentId?: string;
  type?: string;
  tag?: string;
  includeArchived?: boolean;
  limit?: number;
}

export interface ContentIndexQuery {
  kind?: string;
  value?: string;
  objectId?: string;
  objectIds?: string[];
  checked?: boolean;
  limit?: number;
  offset?: number;
}

export interface Disposable {
  dispose(): void;
}

const FIND_LIMIT = 100;

// Every requested id, each with the relations that touch it; a relation whose
// ends are equal is listed once.
export function groupRelations(ids: readonly string[], relations: readonly Relation[]): Record<string, Relation[]> {
  const groups: Record<string, Relation[]> = Object.create(null) as Record<string, Relation[]>;
  for (const id of ids) {
    groups[id] = [];
  }
  for (const relation of relations) {
    if (Object.hasOwn(groups, relation.from_id)) {
      groups[relation.from_id].push(relation);
    }
    if (relation.to_id !== relation.from_id && Object.hasOwn(groups, relation.to_id)) {
      groups[relation.to_id].push(relation);
    }
  }
  return groups;
}

const objects = {
  get: (id: string) => getObject(id),
  async create(fields: NewObjectFields): Promise<StoredObject> {
    const object = await call<StoredObject>('create_object', { ...fields });
    notifyWorkspaceChanged();
    notifyObjectEvent('object.created', object);
    return object;
  },
  update: (id: string, patch: ObjectPatch, expectedUpdatedAt?: number) => updateObject(id, patch, expectedUpdatedAt),
  async setType(id: string, newType: string, expectedUpdatedAt?: number): Promise<StoredObject> {
    const object = await call<StoredObject>('set_object_type', { id, newType, expectedUpdatedAt });
    notifyWorkspaceChanged();
    notifyObjectEvent('object.updated', object);
    return object;
  },
  // The move is done once move_object answered, so the page hears of it even
  // when the object is gone by the time it is read back.
  async move(id: string, newParentId?: string): Promise<StoredObject> {
    await call('move_object', { id, newParentId });
    const object = await call<StoredObject | null>('get_object', { id });
    notifyWorkspaceChanged();
    if (object === null || object === undefined) {
      throw new Error('Moved object could not be reloaded.');
    }
    return object;
  },
  trash: (id: string) => trashObject(id),
  query: (filter: ObjectQuery = {}) => call<StoredObject[]>('query_objects', { ...filter }),
  findByTitle: (query: string, options: { exact?: boolean } = {}) =>
    call<StoredObject[]>('find_objects_by_title', {
      query,
      exact: options.exact,
      limit: options.exact ? undefined : FIND_LIMIT,
    }),
  // Calls `callback` with the object after every object event about it, while
  // the object exists.
  onChange(id: string, callback: (object: StoredObject) => void): Disposable {
    const stop = onObjectEvent((detail) => {
      if (detail.payload.id !== id) {
        return;
      }
      getObject(id).then(
        (object) => {
          if (object !== null && object !== undefined) {
            callback(object);
          }
        },
        () => undefined,
      );
    });
    return { dispose: stop };
  },
};

const relations = {
  list: (objectId: string) => call<Relation[]>('list_relations', { objectId }),
  async listForObjects(ids: string[]): Promise<Record<string, Relation[]>> {
    return groupRelations(ids, await call<Relation[]>('list_relations_bulk', { ids }));
  },
  async create(fromId: string, toId: string, kind: string): Promise<Relation> {
    const relation = await call<Relation>('create_relation', { fromId, toId, kind });
    notifyWorkspaceChanged();
    return relation;
  },
  async delete(fromId: string, toId: string, kind: string): Promise<boolean> {
    const removed = await call<boolean>('delete_relation', { fromId, toId, kind });
    notifyWorkspaceChanged();
    return removed;
  },
};

const types = {
  list: () => call<unknown[]>('list_types', {}),
  async upsert(name: string, schema: string, icon?: string, color?: string, pluginId?: string): Promise<unknown> {
    const type = await call('upsert_type', { name, schema, icon, color, pluginId });
    notifyWorkspaceChanged();
    return type;
  },
};

const index = {
  query: (filter: ContentIndexQuery = {}) =>
    call<unknown[]>('query_content_index', {
      kind: filter.kind,
      value: filter.value,
      objectId: filter.objectId,
      objectIds: filter.objectIds,
      checked: filter.checked,
      limit: filter.limit,
      offset: filter.offset,
    }),
  forObject: (objectId: string) => call<unknown[]>('query_content_index', { objectId }),
};

const document = {
  get: (objectId: string) => call<unknown[]>('project_document', { objectId }),
};

const media = {
  read: (ref: string) => readReferencedMedia(ref),
  pickImage: () => pickMediaImage(),
  readOwned: (pluginId: string, ref: string) => readPluginOwnedMedia(pluginId, ref),
  pickImageForPlugin: (pluginId: string) => pickMediaImage(pluginId),
  // The plugin context supplies the plugin id; the bare data interface has none.
  importImageFromUrl: (_url?: string): Promise<string> =>
    Promise.reject(new Error('importImageFromUrl needs a plugin context')),
  importImageForPlugin: (pluginId: string, url: string) => call<string>('plugin_media_import_url', { pluginId, url }),
};

const dataSources = {
  list: () => call<unknown[]>('list_data_sources', {}),
  async upsert(name: string, definition: string, id?: string): Promise<unknown> {
    const source = await call('upsert_data_source', { id, name, definition });
    notifyWorkspaceChanged();
    return source;
  },
  async delete(id: string): Promise<boolean> {
    const removed = await call<boolean>('delete_data_source', { id });
    notifyWorkspaceChanged();
    return removed;
  },
};

const sync = {
  export: () => call<unknown>('sync_export', {}),
  async apply(request: unknown): Promise<unknown> {
    const result = await call('sync_apply', { request });
    notifyWorkspaceChanged();
    return result;
  },
  markOutboxAttempts: (operationIds: string[]) => call<void>('sync_mark_outbox_attempts', { operationIds }),
  media: {
    missing: (filenames: string[]) => syncMediaMissing(filenames),
    read: (filename: string) => syncMediaRead(filename),
    write: (filename: string, dataBase64: string) => syncMediaWrite(filename, dataBase64),
  },
  sandboxFolder: {
    available: () => call<boolean>('sandbox_shared_available', {}),
    list: () => call<unknown[]>('sandbox_shared_list', {}),
    read: (name: string) => call<string>('sandbox_shared_read', { name }),
    write: (name: string, dataBase64: string, options: { ifAbsent?: boolean } = {}) =>
      call<unknown>('sandbox_shared_write', { name, dataBase64, ifAbsent: options.ifAbsent ?? false }),
    remove: (name: string) => call<void>('sandbox_shared_delete', { name }),
  },
};

export const coreDataApi = { objects, relations, types, index, document, media, dataSources, sync };

export type CoreDataApi = typeof coreDataApi;
