// Each plugin's two places for its own data: `storage`, synchronous JSON
// values in the page's local storage, and `store`, texts kept by the back
// end's plugin store. Writes to the store carry the store generation, so a
// write planned before a backup restore is refused until the page reloads.
import {
  pluginStoreDeleteMany,
  pluginStoreDeletePrefix,
  pluginStoreGeneration,
  pluginStoreGetMany,
  pluginStoreKeys,
  pluginStoreSetMany,
} from '../bridge/core';
import { errorText } from '../common/errors';

export const STORAGE_PREFIX = 'corvane.plugin-storage.';
// Ends the plugin id inside storage keys, so "p" + "x.a" never meets "p.x" + "a".
const SEPARATOR = '\0';
const EMPTY_PREFIX = 'deletePrefix needs a non-empty prefix';
const NOT_REGISTERED = 'is not registered';

export interface StorageArea {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface PluginStorage {
  get(key: string): unknown;
  set(key: string, value: unknown): void;
  delete(key: string): void;
  keys(): string[];
  clear(): void;
}

export interface PluginStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
  keys(prefix?: string): Promise<string[]>;
  deletePrefix(prefix: string): Promise<number>;
  getMany(keys: string[]): Promise<(string | null)[]>;
  setMany(entries: [string, string][]): Promise<void>;
  deleteMany(keys: string[]): Promise<void>;
}

// The page's local storage, or null where there is none.
export function pageLocalStorage(): StorageArea | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function localStorageFor(pluginId: string, area: StorageArea): PluginStorage {
  const prefix = `${STORAGE_PREFIX}${pluginId}${SEPARATOR}`;
  const keys = (): string[] => {
    const found: string[] = [];
    for (let i = 0; i < area.length; i += 1) {
      const key = area.key(i);
      if (key !== null && key.startsWith(prefix)) {
        found.push(key.slice(prefix.length));
      }
    }
    return found.sort();
  };
  return {
    get(key) {
      const text = area.getItem(prefix + key);
      if (text === null) {
        return null;
      }
      try {
        return JSON.parse(text) as unknown;
      } catch {
        return null;
      }
    },
    set(key, value) {
      try {
        area.setItem(prefix + key, JSON.stringify(value));
      } catch {
        // A full storage keeps what it had.
      }
    },
    delete: (key) => area.removeItem(prefix + key),
    keys,
    clear() {
      for (const key of keys()) {
        area.removeItem(prefix + key);
      }
    },
  };
}

function memoryStorage(): PluginStorage {
  const values = new Map<string, unknown>();
  return {
    get: (key) => (values.has(key) ? values.get(key) : null),
    set: (key, value) => void values.set(key, value),
    delete: (key) => void values.delete(key),
    keys: () => [...values.keys()].sort(),
    clear: () => values.clear(),
  };
}

export function createPluginStorage(pluginId: string, area: StorageArea | null = pageLocalStorage()): PluginStorage {
  return area === null ? memoryStorage() : localStorageFor(pluginId, area);
}

// The generation every plugin's writes carry, fetched on first need; a
// failed fetch is forgotten so the next write asks again.
export class StoreGeneration {
  private pending: Promise<string> | null = null;

  get(): Promise<string> {
    if (this.pending === null) {
      const fetching = pluginStoreGeneration();
      this.pending = fetching;
      fetching.catch(() => {
        if (this.pending === fetching) {
          this.pending = null;
        }
      });
    }
    return this.pending;
  }
}

export function memoryStore(): PluginStore {
  const values = new Map<string, string>();
  const keys = async (prefix = '') => [...values.keys()].filter((key) => key.startsWith(prefix)).sort();
  return {
    get: async (key) => values.get(key) ?? null,
    set: async (key, value) => void values.set(key, value),
    delete: async (key) => void values.delete(key),
    keys,
    async deletePrefix(prefix) {
      if (prefix === '') {
        throw new Error(EMPTY_PREFIX);
      }
      const doomed = await keys(prefix);
      doomed.forEach((key) => values.delete(key));
      return doomed.length;
    },
    getMany: async (wanted) => wanted.map((key) => values.get(key) ?? null),
    async setMany(entries) {
      entries.forEach(([key, value]) => values.set(key, value));
    },
    async deleteMany(doomed) {
      doomed.forEach((key) => values.delete(key));
    },
  };
}

// A store kept by the back end. When the back end does not know the plugin
// and `mayFallBack` says the plugin has no registry row by design (a
// built-in), the store moves to memory for the rest of the page's life;
// for an installed plugin the refusal is passed on, so no write vanishes.
export function commandStore(pluginId: string, generation: StoreGeneration, mayFallBack: () => boolean): PluginStore {
  const memory = memoryStore();
  let inMemory = false;
  generation.get().catch(() => undefined);

  async function run<T>(remote: () => Promise<T>, local: () => Promise<T>): Promise<T> {
    if (inMemory) {
      return local();
    }
    try {
      return await remote();
    } catch (error) {
      if (errorText(error).includes(NOT_REGISTERED) && mayFallBack()) {
        inMemory = true;
        return local();
      }
      throw error;
    }
  }

  const store: PluginStore = {
    get: async (key) => (await store.getMany([key]))[0] ?? null,
    set: (key, value) => store.setMany([[key, value]]),
    delete: (key) => store.deleteMany([key]),
    keys: (prefix = '') =>
      run(
        () => pluginStoreKeys(pluginId, prefix),
        () => memory.keys(prefix),
      ),
    async deletePrefix(prefix) {
      if (prefix === '') {
        throw new Error(EMPTY_PREFIX);
      }
      return run(
        async () => pluginStoreDeletePrefix(pluginId, await generation.get(), prefix),
        () => memory.deletePrefix(prefix),
      );
    },
    getMany: (keys) =>
      run(
        () => pluginStoreGetMany(pluginId, keys),
        () => memory.getMany(keys),
      ),
    setMany: (entries) =>
      run(
        async () => pluginStoreSetMany(pluginId, await generation.get(), entries),
        () => memory.setMany(entries),
      ),
    deleteMany: (keys) =>
      run(
        async () => pluginStoreDeleteMany(pluginId, await generation.get(), keys),
        () => memory.deleteMany(keys),
      ),
  };
  return store;
}
