import { describe, expect, it } from 'vitest';

import { BUILTIN_DEFINITIONS } from '../../builtins/definitions';
import { builtinManifest } from '../../builtins/manifest';
import { BuiltinSelection, hostTarget, type SelectionTarget } from '../../builtins/selection';
import type { BuiltinPluginDefinition } from '../../builtins/types';
import { DEFAULT_SELECTION, MATRIX_SELECTION_KEY } from '../../shell/builtin_selection';
import { plugin, testHost } from '../plugins/plugin_fixture';
import { memoryStorage } from '../shell/storage';

function setup(stored?: string, definitions?: readonly BuiltinPluginDefinition[]) {
  const { host } = testHost();
  const storage = memoryStorage(stored === undefined ? {} : { [MATRIX_SELECTION_KEY]: stored });
  const target = hostTarget(host);
  const selection = new BuiltinSelection(target, storage, definitions);
  const storedList = () => JSON.parse(storage.data.get(MATRIX_SELECTION_KEY) ?? 'null') as unknown;
  return { host, storage, target, selection, storedList };
}

const sorted = (ids: readonly string[]) => [...ids].sort();

describe('the stored built-in selection at start', () => {
  it.each([
    ['absent', undefined, [...DEFAULT_SELECTION]],
    ['not a list', '{"corvane.search":true}', [...DEFAULT_SELECTION]],
    ['not JSON', 'corvane.search', [...DEFAULT_SELECTION]],
    ['finance alone, which needs properties', '["corvane.finance"]', ['corvane.properties', 'corvane.finance']],
    ['empty', '[]', []],
  ])('%s', async (_name, stored, expected) => {
    const { host, selection, storedList } = setup(stored);
    const answer = await selection.applyStored();
    expect(sorted(answer)).toEqual(sorted(expected));
    expect(sorted(storedList() as string[])).toEqual(sorted(expected));
    expect(sorted(host.getSnapshot().map((entry) => entry.pluginId))).toEqual(sorted(expected));
  });
});

describe('applying a selection', () => {
  it('switching Properties off while Work models is selected changes nothing', async () => {
    const { host, selection } = setup('["corvane.work-models"]');
    await selection.applyStored();
    const answer = await selection.toggle('corvane.properties', false);
    expect(sorted(answer)).toEqual(['corvane.properties', 'corvane.work-models']);
    expect(host.isEnabled('corvane.properties')).toBe(true);
  });

  it('switches dependents off before what they need, and enables in the fixed order', async () => {
    const { target, selection } = setup();
    const calls: string[] = [];
    const traced: SelectionTarget = {
      ...target,
      enable: (p) => (calls.push(`+${p.manifest.id}`), target.enable(p)),
      disable: (id) => (calls.push(`-${id}`), target.disable(id)),
    };
    const tracedSelection = new BuiltinSelection(traced, memoryStorage());
    await tracedSelection.apply(['corvane.finance', 'corvane.planning', 'corvane.search']);
    expect(calls).toEqual(['+corvane.properties', '+corvane.planning', '+corvane.finance', '+corvane.search']);
    calls.length = 0;
    await tracedSelection.apply(['corvane.search']);
    // Properties goes last: planning and finance need it.
    expect(calls).toEqual(['-corvane.planning', '-corvane.finance', '-corvane.properties']);
    expect(selection.ids()).toEqual(BUILTIN_DEFINITIONS.map((definition) => definition.manifest.id));
  });

  it('a failing application reports every failure, stores nothing and does not stop the next', async () => {
    const broken: BuiltinPluginDefinition = {
      manifest: builtinManifest({ id: 'corvane.broken', name: 'Broken', description: 'fails', permissions: ['workspace.ui'] }),
      capability: 'broken',
      commandName: 'Break',
      viewTitle: 'Broken',
      onActivate: () => {
        throw new Error('no luck');
      },
    };
    const { host, selection, storage } = setup(undefined, [...BUILTIN_DEFINITIONS, broken]);
    const first = selection.apply(['corvane.broken', 'corvane.search']);
    const second = selection.apply(['corvane.search']);
    await expect(first).rejects.toThrow('Some plugins failed to apply: corvane.broken: no luck');
    await expect(second).resolves.toEqual(['corvane.search']);
    expect(host.stateOf('corvane.broken')).toBe('failed');
    expect(storage.data.get(MATRIX_SELECTION_KEY)).toBe('["corvane.search"]');
  });

  it('a built-in an installed plugin needs stays on, with the failure joined into the message', async () => {
    const { host, selection, storedList } = setup();
    await selection.apply(['corvane.work-models']);
    await host.enable(plugin('acme.board', () => undefined, { dependencies: { 'corvane.work-models': '0.1.0' } }));
    await expect(selection.apply([])).rejects.toThrow(
      'Some plugins failed to apply: corvane.work-models: Cannot disable corvane.work-models: required by acme.board',
    );
    expect(host.isEnabled('corvane.properties')).toBe(true);
    // Installed plugins are in the answer and later applications leave them be.
    await expect(selection.apply(['corvane.work-models', 'acme.board'])).resolves.toEqual([
      'corvane.properties',
      'corvane.work-models',
      'acme.board',
    ]);
    expect(storedList()).toEqual(['corvane.properties', 'corvane.work-models', 'acme.board']);
  });
});

describe('turning one built-in on from elsewhere', () => {
  it('adds it to the stored selection, or does nothing when it is on', async () => {
    const { host, selection, storedList } = setup('["corvane.search"]');
    await selection.applyStored();
    expect(await selection.turnOn('corvane.search')).toBeNull();
    await selection.turnOn('corvane.planning');
    expect(host.isEnabled('corvane.planning')).toBe(true);
    expect(sorted(storedList() as string[])).toEqual(['corvane.planning', 'corvane.properties', 'corvane.search']);
  });

  it('starts from what is on when the stored list is unreadable', async () => {
    const { storage, selection, host } = setup();
    await selection.apply(['corvane.views']);
    storage.data.set(MATRIX_SELECTION_KEY, 'garbage');
    await selection.turnOn('corvane.queries');
    expect(sorted(host.getSnapshot().map((entry) => entry.pluginId))).toEqual(['corvane.queries', 'corvane.views']);
  });
});
