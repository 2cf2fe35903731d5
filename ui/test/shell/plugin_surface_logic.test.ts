import { describe, expect, it } from 'vitest';
import {
  chosenCorner,
  containerTabs,
  cornerCandidates,
  cornerCaption,
  isTrustedPlugin,
  propsWithModules,
  selectedTab,
  showsTabBar,
  slotEntries,
  storedModules,
  tabLabel,
  viewEntries,
} from '../../shell/plugins/surfaces';
import type { ExtensionSnapshot } from '../../plugins/types';

const mount = () => undefined;

function entry(pluginId: string, parts: Partial<ExtensionSnapshot>): ExtensionSnapshot {
  return { pluginId, commands: [], views: [], settings: [], codeBlocks: [], objectTabs: [], slots: {}, providedTypes: [], proseProfiles: [], ...parts };
}

describe('slots and the corner helper', () => {
  const snapshot = [
    entry('acme.a', { slots: { 'workspace.corner': [{ id: 'c1', mount }, { id: 'c2', mount }], 'workspace.sidebar': [{ id: 'bare' }, { id: 's', mount }] } }),
    entry('acme.b', { slots: { 'workspace.corner': [{ id: 'only', mount }] } }),
  ];

  it('draws only registrations with a mount, in snapshot order', () => {
    expect(slotEntries(snapshot, 'workspace.sidebar').map((slot) => slot.id)).toEqual(['s']);
    expect(slotEntries(snapshot, 'editor.footer')).toEqual([]);
  });

  it('offers each plugin\'s first corner helper and shows the chosen or the first', () => {
    const candidates = cornerCandidates(snapshot);
    expect(candidates.map((c) => `${c.pluginId}/${c.id}`)).toEqual(['acme.a/c1', 'acme.b/only']);
    expect(chosenCorner(candidates, 'acme.b')?.pluginId).toBe('acme.b');
    expect(chosenCorner(candidates, 'acme.gone')?.pluginId).toBe('acme.a');
    expect(chosenCorner(candidates, null)?.pluginId).toBe('acme.a');
    expect(chosenCorner(candidates, 'none')).toBeNull();
  });

  it.each([
    [{ builtin: false, verified: false, source: 'local' }, 'Acme Tools', 'Helper · Acme Tools, unverified (acme.a)'],
    [{ builtin: false, verified: false, source: 'local' }, 'My CORVANE pal', 'Helper · Community plugin (acme.a)'],
    [{ builtin: false, verified: true, source: 'local' }, 'Acme Tools', null],
    [{ builtin: true, verified: false, source: null }, 'Acme Tools', null],
  ])('captions a helper with %j named %s', (facts, name, caption) => {
    const tr = (text: string, values: Record<string, string> = {}) => text.replace(/\{(\w+)\}/g, (_, key: string) => values[key]);
    expect(cornerCaption('acme.a', name, isTrustedPlugin('acme.a', facts), tr)).toBe(caption);
  });

  it('trusts packages of the project\'s own namespace', () => {
    expect(isTrustedPlugin('corvane.x', { builtin: false, verified: false, source: 'package' })).toBe(true);
    expect(isTrustedPlugin('acme.x', { builtin: false, verified: false, source: 'package' })).toBe(false);
  });

  it('reads a view whose title is not text by its id', () => {
    const views = viewEntries([entry('acme.a', { views: [{ id: 'map', title: { bad: true }, nav: true, mount }] })]);
    expect(views).toMatchObject([{ key: 'acme.a:map', title: 'map', nav: true }]);
  });
});

describe('container tabs', () => {
  const snapshot = [
    entry('corvane.finance', { objectTabs: [{ id: 'finance', label: 'Money', objectTypes: ['project'], order: 10, mount }] }),
    entry('corvane.views', {
      objectTabs: [
        { id: 'tasks', label: 'Tasks', objectTypes: ['project', 'folder'], viewId: 'board' },
        { id: 'notes', label: 'Notes', objectTypes: ['project'], order: 10, mount },
        { id: 'alpha', label: 'Alpha', objectTypes: ['project'], order: 10, mount },
      ],
    }),
  ];

  it('orders view tabs first, then by order and id, and keeps the chosen modules', () => {
    expect(containerTabs(snapshot, 'project', null).map((tab) => tab.moduleId)).toEqual([
      'corvane.views:tasks',
      'corvane.views:alpha',
      'corvane.finance:finance',
      'corvane.views:notes',
    ]);
    const modules = storedModules({ _modules: ['corvane.planning:finance', 'corvane.views:tasks', 'corvane.finance:finance', 7] });
    expect(modules).toEqual(['corvane.finance:finance', 'corvane.views:tasks']);
    expect(containerTabs(snapshot, 'project', modules).map((tab) => tab.id)).toEqual(['tasks', 'finance']);
    expect(containerTabs(snapshot, 'project', []).length).toBe(4);
  });

  it('falls back to the first tab for a stale stored choice', () => {
    const tabs = containerTabs(snapshot, 'project', null);
    expect(selectedTab(tabs, 'notes')?.id).toBe('notes');
    expect(selectedTab(tabs, 'removed')?.id).toBe('tasks');
    expect(selectedTab([], 'x')).toBeNull();
  });

  it('labels the folder items tab, and shows the bar for module kinds or several tabs', () => {
    const [folderTab] = containerTabs(snapshot, 'folder', null);
    expect(tabLabel(folderTab, 'folder')).toBe('Folder items');
    expect(tabLabel(folderTab, 'project')).toBe('Tasks');
    expect(showsTabBar([folderTab], 'folder')).toBe(true);
    expect(showsTabBar([folderTab], 'acme.board')).toBe(false);
  });

  it('drops the modules member when nothing is chosen', () => {
    expect(propsWithModules({ a: 1, _modules: ['x'] }, [])).toEqual({ a: 1 });
    expect(propsWithModules({ a: 1 }, ['corvane.views:tasks'])).toEqual({ a: 1, _modules: ['corvane.views:tasks'] });
  });
});
