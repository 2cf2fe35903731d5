// `context.data` and `context.oauth`: the core data interface behind one
// permission check per operation. Nothing is sent before the check passed.
// Google tokens go back to the calling plugin only; nothing here keeps,
// logs or reports them.
import { isMediaReference, pluginGoogleAccessToken, pluginGoogleLogin, pluginGoogleRevoke } from '../bridge/core';
import type { ContentIndexQuery, CoreDataApi, NewObjectFields, ObjectQuery } from '../bridge/data_api';
import type { ObjectPatch, StoredObject } from '../bridge/core';
import { declares } from './manifest';
import type { CorvanePlugin, Disposable } from './types';

export interface PluginDataHost {
  readonly data: CoreDataApi;
  requirePermission(plugin: CorvanePlugin, permission: string): void;
  requireUserGesture(pluginId: string, name: string): void;
  typeProvided(pluginId: string, name: string): void;
}

function checkReference(ref: string): void {
  if (!isMediaReference(ref)) {
    throw new Error(`not an embeddable media reference: ${ref}`);
  }
}

export function createPluginData(host: PluginDataHost, plugin: CorvanePlugin, own: (disposable: Disposable) => Disposable) {
  const core = host.data;
  const id = plugin.manifest.id;
  const has = (permission: string) => declares(plugin.manifest, permission);
  // Runs `work` once `permission` is granted; a refusal rejects before any call.
  const guard =
    <A extends unknown[], R>(permission: string, work: (...args: A) => Promise<R> | R) =>
    async (...args: A): Promise<R> => {
      host.requirePermission(plugin, permission);
      return work(...args);
    };
  const read = <A extends unknown[], R>(work: (...args: A) => Promise<R> | R) => guard('data.read', work);
  const write = <A extends unknown[], R>(work: (...args: A) => Promise<R> | R) => guard('data.write', work);
  const sync = <A extends unknown[], R>(work: (...args: A) => Promise<R> | R) => guard('data.sync', work);
  const network = <A extends unknown[], R>(work: (...args: A) => Promise<R> | R) => guard('network', work);

  const objects = {
    get: read((objectId: string) => core.objects.get(objectId)),
    create: write((input: NewObjectFields) => core.objects.create(input)),
    update: write((objectId: string, patch: ObjectPatch, expectedUpdatedAt?: number) => core.objects.update(objectId, patch, expectedUpdatedAt)),
    setType: write((objectId: string, newType: string, expectedUpdatedAt?: number) => core.objects.setType(objectId, newType, expectedUpdatedAt)),
    move: write((objectId: string, parentId?: string) => core.objects.move(objectId, parentId)),
    trash: write((objectId: string) => core.objects.trash(objectId)),
    query: read((query: ObjectQuery = {}) => core.objects.query(query)),
    findByTitle: read((text: string, options: { exact?: boolean } = {}) => core.objects.findByTitle(text, options)),
    // Ends with the plugin, not only when the plugin ends it.
    onChange(objectId: string, handler: (object: StoredObject) => void): Disposable {
      host.requirePermission(plugin, 'data.read');
      return own(core.objects.onChange(objectId, handler));
    },
  };

  const media = {
    async read(ref: string): Promise<string> {
      if (!has('media.write') && !has('media.read')) {
        host.requirePermission(plugin, 'media.read');
      }
      checkReference(ref);
      if (has('media.write')) {
        try {
          return await core.media.readOwned(id, ref);
        } catch (error) {
          if (!has('media.read')) {
            throw error;
          }
        }
      }
      return core.media.read(ref);
    },
    async pickImage(): Promise<string | null> {
      host.requirePermission(plugin, 'media.write');
      host.requireUserGesture(id, 'pickImage');
      return core.media.pickImageForPlugin(id);
    },
    async importImageFromUrl(url: string): Promise<string> {
      host.requirePermission(plugin, 'media.write');
      host.requirePermission(plugin, 'network');
      if ((plugin.manifest.networkHosts ?? []).length === 0) {
        throw new Error(`plugin ${id} declares no networkHosts`);
      }
      return core.media.importImageForPlugin(id, String(url));
    },
  };

  const data = {
    objects,
    index: {
      query: read((query: ContentIndexQuery = {}) => core.index.query(query)),
      forObject: read((objectId: string) => core.index.forObject(objectId)),
    },
    document: { get: read((objectId: string) => core.document.get(objectId)) },
    relations: {
      list: read((objectId: string) => core.relations.list(objectId)),
      listForObjects: read((ids: string[]) => core.relations.listForObjects(ids)),
      create: guard('relations.write', (fromId: string, toId: string, kind: string) => core.relations.create(fromId, toId, kind)),
      delete: guard('relations.write', (fromId: string, toId: string, kind: string) => core.relations.delete(fromId, toId, kind)),
    },
    types: {
      list: read(() => core.types.list()),
      upsert: write(async (name: string, schema: string, icon?: string, color?: string) => {
        const type = await core.types.upsert(name, schema, icon, color, id);
        host.typeProvided(id, name);
        return type;
      }),
    },
    dataSources: {
      list: read(() => core.dataSources.list()),
      upsert: write((name: string, definition: string, sourceId?: string) => core.dataSources.upsert(name, definition, sourceId)),
      delete: write((sourceId: string) => core.dataSources.delete(sourceId)),
    },
    media,
    sync: {
      export: sync(() => core.sync.export()),
      apply: sync((request: unknown) => core.sync.apply(request)),
      markOutboxAttempts: sync((operationIds: string[]) => core.sync.markOutboxAttempts(operationIds)),
      media: {
        missing: sync((filenames: string[]) => core.sync.media.missing(filenames)),
        read: sync((filename: string) => core.sync.media.read(filename)),
        write: sync((filename: string, dataBase64: string) => core.sync.media.write(filename, dataBase64)),
      },
      sandboxFolder: {
        available: sync(() => core.sync.sandboxFolder.available()),
        list: sync(() => core.sync.sandboxFolder.list()),
        read: sync((name: string) => core.sync.sandboxFolder.read(name)),
        write: sync((name: string, dataBase64: string, options?: { ifAbsent?: boolean }) => core.sync.sandboxFolder.write(name, dataBase64, options)),
        remove: sync((name: string) => core.sync.sandboxFolder.remove(name)),
      },
    },
  };

  const oauth = {
    google: {
      signIn: network((provider: string) => pluginGoogleLogin(provider)),
      accessToken: network((provider: string, refreshToken: string) => pluginGoogleAccessToken(provider, refreshToken)),
      revoke: network((refreshToken: string) => pluginGoogleRevoke(refreshToken)),
    },
  };

  return { data, oauth };
}
