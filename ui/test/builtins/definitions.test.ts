import { describe, expect, it } from 'vitest';

import { BUILTIN_DEFINITIONS } from '../../builtins/definitions';
import { createBuiltinPlugin, LIFECYCLE_KEY } from '../../builtins/factory';
import { builtinManifest } from '../../builtins/manifest';
import { BuiltinSelection, hostTarget } from '../../builtins/selection';
import { builtinTexts, LIBRARY_ID } from '../../builtins/texts';
import { BUILTIN_IDS } from '../../shell/builtin_selection';
import { testHost } from '../plugins/plugin_fixture';
import { memoryStorage } from '../shell/storage';

const UI = 'workspace.ui';
const READ = 'data.read';
const WRITE = 'data.write';
const RELATIONS = 'relations.write';
const EDITOR = 'editor.extension';

// id, permissions, sync, dependencies, status command, surface title, settings title
const TABLE: [string, string[], string | undefined, string[], string, string, string | null][] = [
  ['corvane.properties', [READ, WRITE, UI], undefined, [], 'Show properties status', 'Properties', 'Properties settings'],
  ['corvane.work-models', [READ, WRITE, RELATIONS, UI], 'data', ['corvane.properties'], 'Install work models', 'Work models', 'Work models settings'],
  ['corvane.views', [READ, WRITE, UI], undefined, [], 'Ensure default view', 'Views', null],
  ['corvane.planning', [READ, WRITE, RELATIONS, UI], 'data', ['corvane.properties'], 'Install planning models', 'Planning', null],
  ['corvane.automations', [READ, WRITE, RELATIONS, UI, 'notifications'], 'data', [], 'Manage automations', 'Automations', null],
  ['corvane.finance', [READ, WRITE, UI], 'data', ['corvane.properties'], 'Install finance models', 'Finance', 'Finance settings'],
  ['corvane.calendar', [READ, WRITE, UI, 'network', 'notifications'], 'settings', [], 'Configure project calendar', 'Calendar', 'Calendar'],
  ['corvane.editor-extensions', [UI, EDITOR], undefined, [], 'Inspect code block', 'Editor extensions', 'Diagram appearance'],
  ['corvane.queries', [UI, READ, EDITOR], undefined, [], 'Check a query block', 'Embedded queries', null],
  ['corvane.whiteboard', [READ, WRITE, UI, EDITOR], 'data', [], 'Create whiteboard', 'Whiteboard', null],
  ['corvane.search', [READ, UI], undefined, [], 'Search workspace', 'Search', 'Search settings'],
  ['corvane.import-export', [READ, WRITE, UI], undefined, [], 'Export a note or project', 'Import and export', null],
  ['corvane.themes', [UI], 'settings', [], 'Select theme', 'Themes', 'Themes settings'],
  ['corvane.typewriter', [READ, WRITE, RELATIONS, UI, EDITOR, 'notifications'], 'data', [], 'Set up Typewriter', 'Typewriter', null],
];

async function allEnabled() {
  const { host, errors } = testHost();
  const selection = new BuiltinSelection(hostTarget(host), memoryStorage());
  await selection.apply(selection.ids());
  return { host, errors };
}

describe('the built-in definitions', () => {
  it('come in the fixed order the stored selection uses', () => {
    expect(BUILTIN_DEFINITIONS.map((definition) => definition.manifest.id)).toEqual([...BUILTIN_IDS]);
    expect(TABLE.map((row) => row[0])).toEqual([...BUILTIN_IDS]);
  });

  it.each(TABLE)('%s registers what its row says', async (id, permissions, sync, dependencies, status, surface, settings) => {
    const { host, errors } = await allEnabled();
    expect(errors).toEqual([]);
    const definition = BUILTIN_DEFINITIONS.find((candidate) => candidate.manifest.id === id);
    const manifest = definition?.manifest;
    expect(manifest?.permissions).toEqual(permissions);
    expect(manifest?.sync).toBe(sync);
    expect(Object.keys(manifest?.dependencies ?? {})).toEqual(dependencies);
    expect(manifest?.version).toBe(id === 'corvane.themes' ? '0.2.0' : '0.1.0');
    expect(manifest?.apiVersion).toBe(id === 'corvane.queries' ? '1.3' : '0.1');
    expect(manifest?.entry).toBe('index.ts');
    const [entry] = host.getSnapshot(id);
    expect(entry.commands[0]).toMatchObject({ id: 'status', name: status, description: `Show ${definition?.capability} status` });
    expect(entry.views[0]).toMatchObject({ id: 'surface', title: surface });
    expect(entry.views[0].render).toMatchObject({ kind: 'react-loader' });
    expect(entry.settings.map((panel) => panel.title)).toEqual(settings === null ? [] : [settings]);
    expect(entry.slots['workspace.sidebar']).toEqual([
      { id: 'sidebar-entry', render: { kind: 'builtin-sidebar-entry', capability: definition?.capability } },
    ]);
  });

  it('answer the status command with their readiness until a feature answers it', async () => {
    const { host } = await allEnabled();
    const status = host.getSnapshot('corvane.properties')[0].commands[0] as { execute(input: unknown): unknown };
    expect(status.execute(undefined)).toEqual({ pluginId: 'corvane.properties', capability: 'properties', input: null, ready: true });
    expect(status.execute({ a: 1 })).toMatchObject({ input: { a: 1 } });
    const calendar = host.getSnapshot('corvane.calendar')[0].commands as Array<{ id: string; execute(input: unknown): Promise<unknown> }>;
    await expect(calendar[0].execute(undefined)).rejects.toThrow('projectId is required');
    await expect(calendar.find((command) => command.id === 'unlink')?.execute({ projectId: 'p' })).rejects.toThrow('connectionId is required');
    const inspect = host.getSnapshot('corvane.editor-extensions')[0].commands[0] as { execute(input: unknown): unknown };
    expect(inspect.execute({ language: 'Rust', source: 'a\nb' })).toEqual({ language: 'rust', lines: 2, characters: 3 });
  });

  it('have texts for the plugins screen, "corvane.library" included', () => {
    for (const id of [...BUILTIN_IDS, LIBRARY_ID]) {
      const texts = builtinTexts(id);
      expect(texts?.longDescription, id).toMatch(/\.$/);
      expect(texts?.example, id).not.toBe('');
    }
    expect(builtinTexts('corvane.finance')?.turnOnFirst).toEqual(['corvane.properties']);
    expect(builtinTexts('acme.other')).toBeNull();
  });
});

describe('the factory', () => {
  it('keeps the clean-up onActivate answers and calls it on unload, with settings from a schema', async () => {
    const { host } = testHost();
    const calls: string[] = [];
    const built = createBuiltinPlugin({
      manifest: builtinManifest({ id: 'corvane.sample', name: 'Sample', description: 'x', permissions: [UI] }),
      capability: 'sample',
      commandName: 'Sample status',
      viewTitle: 'Sample',
      settingsTitle: (t) => t('Sample settings'),
      settingsSchema: () => ({ fields: [] }),
      onActivate: (context) => {
        calls.push(`on:${String((context.storage as { get(key: string): unknown }).get(LIFECYCLE_KEY))}`);
        return () => calls.push('off');
      },
    });
    await host.enable(built);
    expect(host.getSnapshot('corvane.sample')[0].settings).toEqual([{ id: 'settings', title: 'Sample settings', schema: { fields: [] } }]);
    await host.disable('corvane.sample');
    expect(calls).toEqual(['on:ready', 'off']);
  });

  it('registers the extra commands, views, object tabs and code blocks a feature adds', async () => {
    const { host, errors } = testHost();
    const ran: unknown[] = [];
    const render = () => undefined;
    await host.enable(
      createBuiltinPlugin({
        manifest: builtinManifest({ id: 'corvane.sample', name: 'Sample', description: 'x', permissions: [UI, EDITOR] }),
        capability: 'sample',
        commandName: 'Sample status',
        viewTitle: 'Sample',
        commands: [{ id: 'make', name: 'Make', description: 'Makes', creates: { type: 'project' }, execute: (_context, input) => ran.push(input) }],
        extraViews: [{ id: 'board', title: 'Board', render: (context) => ({ kind: 'react-loader', loader: async () => ({ default: null }), context }) }],
        objectTabs: [{ id: 'tab', label: 'Tab', objectTypes: ['project'], viewId: 'board' }],
        codeBlocks: () => [{ language: 'Sample', render }],
      }),
    );
    expect(errors).toEqual([]);
    const [entry] = host.getSnapshot('corvane.sample');
    expect(entry.commands.map((command) => command.id)).toEqual(['status', 'make']);
    expect(entry.commands[1]).toMatchObject({ name: 'Make', description: 'Makes', creates: { type: 'project' } });
    (entry.commands[1] as { execute(input: unknown): unknown }).execute('go');
    expect(ran).toEqual(['go']);
    expect(entry.views.map((view) => [view.id, view.title, (view.render as { kind?: string }).kind])).toEqual([
      ['surface', 'Sample', 'react-loader'],
      ['board', 'Board', 'react-loader'],
    ]);
    expect(entry.objectTabs[0]).toMatchObject({ id: 'tab', order: 5, viewId: 'board', defaultFor: [], viewProps: {} });
    expect(entry.codeBlocks.map((block) => [block.id, block.render])).toEqual([['sample', render]]);
  });
});
