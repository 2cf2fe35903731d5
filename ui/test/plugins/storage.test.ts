import { beforeEach, describe, expect, it } from 'vitest';
import { commandStore, createPluginStorage, memoryStore, StoreGeneration } from '../../plugins/storage';
import { fakeBridge, type FakeBridge } from '../fake_bridge';

// Local storage as the page has it: ordered keys, text values.
function area(entries: Record<string, string> = {}) {
  const data = new Map(Object.entries(entries));
  return {
    data,
    get length() {
      return data.size;
    },
    key: (i: number) => [...data.keys()][i] ?? null,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
    removeItem: (key: string) => void data.delete(key),
  };
}

describe('plugin storage', () => {
  it('keeps "p" and "p.x" apart and stores JSON', () => {
    const shared = area();
    const p = createPluginStorage('p', shared);
    const px = createPluginStorage('p.x', shared);
    p.set('x.a', { n: 1 });
    p.set('ab', [1]);
    px.set('a', 'text');
    expect([p.keys(), px.keys()]).toEqual([['ab', 'x.a'], ['a']]);
    expect([p.get('x.a'), px.get('a'), p.get('a'), px.get('x.a')]).toEqual([{ n: 1 }, 'text', null, null]);
    expect(shared.data.get('corvane.plugin-storage.p\0ab')).toBe('[1]');
    p.clear();
    expect([p.keys(), px.keys()]).toEqual([[], ['a']]);
  });

  it('reads unparsable text as null and swallows a full storage', () => {
    const full = { ...area({ 'corvane.plugin-storage.p\0bad': '{' }), setItem: () => { throw new Error('QuotaExceededError'); } };
    const storage = createPluginStorage('p', full);
    expect(storage.get('bad')).toBeNull();
    expect(() => storage.set('k', 1)).not.toThrow();
  });
});

describe('plugin store', () => {
  let bridge: FakeBridge;
  let stored: Map<string, string>;
  beforeEach(() => {
    stored = new Map();
    bridge = fakeBridge({
      plugin_store_generation: () => 'g1',
      plugin_store_get_many: ({ keys }) => (keys as string[]).map((k) => stored.get(k) ?? null),
      plugin_store_set_many: ({ entries, generation }) => {
        if (generation !== 'g1') {
          throw new Error('the plugin store was reset (a backup was restored); reload Corvane');
        }
        (entries as [string, string][]).forEach(([k, v]) => stored.set(k, v));
        return null;
      },
      plugin_store_keys: ({ prefix }) => [...stored.keys()].filter((k) => k.startsWith(prefix as string)).sort(),
    });
  });

  it('sends the generation with writes and reads through the back end', async () => {
    const store = commandStore('acme.tool', new StoreGeneration(), () => false);
    await store.set('a', '1');
    expect(await store.get('a')).toBe('1');
    expect(await store.get('missing')).toBeNull();
    expect(bridge.callsOf('plugin_store_set_many')).toEqual([{ pluginId: 'acme.tool', generation: 'g1', entries: [['a', '1']] }]);
    expect(bridge.callsOf('plugin_store_generation')).toHaveLength(1);
  });

  it('fetches the generation again after a failed fetch', async () => {
    let fails = true;
    bridge.on('plugin_store_generation', () => {
      if (fails) {
        throw new Error('not yet');
      }
      return 'g1';
    });
    const store = commandStore('acme.tool', new StoreGeneration(), () => false);
    await expect(store.set('a', '1')).rejects.toThrow('not yet');
    fails = false;
    await store.set('a', '1');
    expect(stored.get('a')).toBe('1');
  });

  it('passes the reset refusal on for every write while reads keep working', async () => {
    bridge.on('plugin_store_generation', () => 'g0');
    const store = commandStore('acme.tool', new StoreGeneration(), () => false);
    await expect(store.set('a', '1')).rejects.toThrow('the plugin store was reset (a backup was restored); reload Corvane');
    await expect(store.keys()).resolves.toEqual([]);
  });

  it('moves to memory when the back end does not know a plugin without a row by design', async () => {
    bridge.on('plugin_store_get_many', () => {
      throw new Error('plugin corvane.search is not registered');
    });
    bridge.on('plugin_store_set_many', () => {
      throw new Error('plugin corvane.search is not registered');
    });
    const builtin = commandStore('corvane.search', new StoreGeneration(), () => true);
    await builtin.set('a', '1');
    expect(await builtin.get('a')).toBe('1');
    expect(bridge.callsOf('plugin_store_set_many')).toHaveLength(1);
    expect(bridge.callsOf('plugin_store_get_many')).toHaveLength(0);
    // An installed plugin whose row is gone: the write fails instead of vanishing.
    const installed = commandStore('acme.tool', new StoreGeneration(), () => false);
    await expect(installed.set('a', '1')).rejects.toThrow('plugin corvane.search is not registered');
    await expect(installed.set('a', '1')).rejects.toThrow('is not registered');
  });

  it('refuses an empty prefix without calling the back end, in both kinds', async () => {
    const stores = [commandStore('acme.tool', new StoreGeneration(), () => false), memoryStore()];
    for (const store of stores) {
      await expect(store.deletePrefix('')).rejects.toThrow('deletePrefix needs a non-empty prefix');
    }
    expect(bridge.callsOf('plugin_store_delete_prefix')).toEqual([]);
  });

  it('in memory: null for missing keys, sorted keys by prefix, counted prefix deletes', async () => {
    const store = memoryStore();
    await store.setMany([['b/2', 'y'], ['b/1', 'x'], ['c', 'z']]);
    expect(await store.getMany(['b/1', 'nope'])).toEqual(['x', null]);
    expect(await store.keys('b/')).toEqual(['b/1', 'b/2']);
    expect(await store.deletePrefix('b/')).toBe(2);
    expect(await store.keys()).toEqual(['c']);
  });
});
