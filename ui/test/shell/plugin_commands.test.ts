import { describe, expect, it, vi } from 'vitest';
import { createEntries, fencedBlock, rowMenuEntries, slashCommands, type CommandMenuDeps } from '../../shell/plugins/commands';
import type { ExtensionSnapshot } from '../../plugins/types';

function entry(pluginId: string, commands: Record<string, unknown>[]): ExtensionSnapshot {
  return { pluginId, commands, views: [], settings: [], codeBlocks: [], objectTabs: [], slots: {}, providedTypes: [], proseProfiles: [] };
}

function deps() {
  const seen = { reloaded: 0, opened: [] as string[], failed: [] as string[] };
  const given: CommandMenuDeps = {
    text: (_pluginId, text) => `«${text}»`,
    reload: () => void (seen.reloaded += 1),
    open: (id) => void seen.opened.push(id),
    fail: (error) => void seen.failed.push(String(error)),
  };
  return { seen, given };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('plugin commands in the menus', () => {
  it('offers creators of non-dialog kinds and checks that they answer a created object', async () => {
    const make = vi.fn(() => ({ id: 'new-1' }));
    const snapshot = [
      entry('acme.a', [
        { id: 'board', name: 'Board', creates: { objectType: 'acme.board', label: 'Board' }, execute: make },
        { id: 'proj', name: 'Project', creates: { objectType: 'project', label: 'Project' }, execute: make },
        { id: 'broken', name: 'Broken maker', creates: { objectType: 'acme.x', label: 'X' }, execute: () => 'nope' },
      ]),
    ];
    const { seen, given } = deps();
    const entries = createEntries(snapshot, 'parent-1', given);
    expect(entries.map((e) => e.label)).toEqual(['«Board»', '«X»']);
    entries.forEach((e) => e.run());
    await flush();
    expect(make).toHaveBeenCalledWith({ parentId: 'parent-1' });
    expect(seen.opened).toEqual(['new-1']);
    expect(seen.failed).toEqual(['Error: Broken maker did not return a created object']);
  });

  it('puts object commands on rows of listed types, runs them and reloads, and banners an error', async () => {
    const run = vi.fn();
    const snapshot = [
      entry('acme.a', [
        { id: 'any', objectMenu: { label: 'Summarise' }, execute: run },
        { id: 'notes', objectMenu: { label: 'Only notes', objectTypes: ['note', 7] }, execute: run },
        { id: 'empty', objectMenu: { label: '' }, execute: run },
        { id: 'fails', objectMenu: { label: 'Fails' }, execute: () => Promise.reject(new Error('denied')) },
      ]),
    ];
    const { seen, given } = deps();
    expect(rowMenuEntries(snapshot, { id: 'f', type: 'folder' }, given).map((e) => e.label)).toEqual(['Summarise', 'Fails']);
    const onNote = rowMenuEntries(snapshot, { id: 'n', type: 'note' }, given);
    expect(onNote.map((e) => e.label)).toEqual(['Summarise', 'Only notes', 'Fails']);
    onNote.forEach((e) => e.run());
    await flush();
    expect(run).toHaveBeenCalledWith({ objectId: 'n', objectType: 'note' });
    expect(seen).toMatchObject({ reloaded: 2, failed: ['Error: denied'] });
  });

  it('lists block inserters and creators for the slash menu, and fences block answers', () => {
    const snapshot = [
      entry('acme.a', [
        { id: 'chart', insertsBlock: { language: 'chart' } },
        { id: 'quiet', creates: { objectType: 'acme.x', label: 'X', slashMenu: false } },
        { id: 'loud', creates: { objectType: 'acme.y', label: 'Y' } },
        { id: 'plain' },
      ]),
    ];
    expect(slashCommands(snapshot).map((c) => c.id)).toEqual(['chart', 'loud']);
    expect(fencedBlock('a: 1', 'chart')).toBe('```chart\na: 1\n```');
    expect(fencedBlock(42, 'chart')).toBeNull();
    expect(() => fencedBlock('x\n```\ny', 'chart')).toThrow('```');
  });
});
