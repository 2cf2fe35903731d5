// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import type { StoredObject } from '../../../bridge/core';
import { ContainerDialog } from '../../../editor/object_page/ContainerDialog';
import { CreateMenu } from '../../../editor/object_page/CreateMenu';
import { createContainer, creatorRows } from '../../../editor/object_page/create';
import { builtinOffers, initialTicks, moduleRows } from '../../../editor/object_page/container_dialog';
import { EMPTY_LINE_DOCUMENT } from '../../../editor/content_format';
import { pagePluginHost } from '../../../shell/plugin_host';
import { fakeBridge } from '../../fake_bridge';
import { plugin, type Context } from '../../plugins/plugin_fixture';
import { usePageRig } from '../../settings/page_rig';

const rig = usePageRig();

const project: StoredObject = {
  id: 'p1', type: 'project', title: 'Apollo', content: '', props: '{}', created_at: 1, updated_at: 5, archived_at: null, trashed_at: null, parent_id: null,
};

function click(selector: string, text?: string) {
  const found = [...rig.host.ownerDocument.querySelectorAll<HTMLElement>(selector)].find((el) => text === undefined || el.textContent?.includes(text));
  if (found === undefined) {
    throw new Error(`nothing matches ${selector} ${text ?? ''}`);
  }
  act(() => found.click());
}

const tabs = (c: Context) => {
  c.views.registerObjectTab({ id: 'board', label: 'Board', description: 'Cards by status', objectTypes: ['space', 'project'], order: 30, defaultFor: ['space'], mount: () => undefined });
  c.views.registerObjectTab({ id: 'list', label: 'List', objectTypes: ['space'], mount: () => undefined });
  c.views.registerObjectTab({ id: 'notes', label: 'Notes', objectTypes: ['space'], order: 1, defaultFor: ['project'], mount: () => undefined });
};

describe('create menu', () => {
  it('creates inside the open container, or at the top level once asked', async () => {
    const onNewNote = vi.fn();
    await rig.render(<CreateMenu target={project} onNewNote={onNewNote} onNewFolder={vi.fn()} onNewContainer={vi.fn()} onMorePlugins={vi.fn()} />);
    click('.core-new-button');
    expect(rig.host.querySelector('.core-create-menu-target')?.textContent).toBe('Inside ApolloTop level instead');
    click('.core-create-menu-row', 'New note');
    click('.core-new-button');
    click('.core-create-menu-target button');
    expect(rig.host.querySelector('.core-create-menu-target')?.textContent).toBe('At the top levelInside instead');
    click('.core-create-menu-row', 'New note');
    expect(onNewNote.mock.calls).toEqual([['p1'], [null]]);
  });

  it('asks a new workspace for its modules, ticking the tabs meant for it, and creates it with them', async () => {
    const bridge = fakeBridge({ create_object: (args) => ({ ...project, id: 'w1', type: String(args.type) }) });
    const page = pagePluginHost();
    await page.host.enable(plugin('acme.tabs', tabs, { permissions: ['workspace.ui'] }));
    const rows = moduleRows(page.snapshot(), 'space');
    // Ordered by order (the host gives a missing one 50).
    expect(rows.map((row) => row.moduleId)).toEqual(['acme.tabs:notes', 'acme.tabs:board', 'acme.tabs:list']);
    expect(initialTicks(rows, 'new', 'space', null)).toEqual(['acme.tabs:board']);
    expect(initialTicks(rows, 'modules', 'space', null)).toHaveLength(3);
    expect(initialTicks(rows, 'modules', 'space', ['acme.tabs:list'])).toEqual(['acme.tabs:list']);

    const onNewContainer = vi.fn();
    await rig.render(<CreateMenu target={null} onNewNote={vi.fn()} onNewFolder={vi.fn()} onNewContainer={onNewContainer} onMorePlugins={vi.fn()} />);
    click('.core-new-button');
    click('.core-create-menu-row', 'Workspace');
    const boxes = [...rig.host.ownerDocument.querySelectorAll<HTMLInputElement>('.cmp-row input')];
    expect(boxes.map((box) => `${box.value}${box.checked ? '+' : ''}`)).toEqual(['acme.tabs:notes', 'acme.tabs:board+', 'acme.tabs:list']);
    act(() => boxes[0].click());
    click('.cmp-confirm');
    expect(onNewContainer).toHaveBeenCalledWith('space', null, { modules: ['acme.tabs:notes', 'acme.tabs:board'], name: null });

    await createContainer('space', null, 'New workspace', ['acme.tabs:board']);
    await createContainer('folder', 'p1', 'New folder');
    expect(bridge.callsOf('create_object')).toEqual([
      { type: 'space', title: 'New workspace', content: EMPTY_LINE_DOCUMENT, props: '{"_modules":["acme.tabs:board"]}' },
      { type: 'folder', title: 'New folder', content: EMPTY_LINE_DOCUMENT, props: '{}', parentId: 'p1' },
    ]);
    await page.host.disable('acme.tabs');
  });

  it('asks a plugin-made project for its name and modules first and hands them to the command', async () => {
    fakeBridge();
    const execute = vi.fn(() => ({ id: 'made' }));
    const page = pagePluginHost();
    await page.host.enable(
      plugin('acme.maker', (c: Context) => {
        c.commands.register({ id: 'launch', name: 'Launch', description: 'A project with a plan', creates: { objectType: 'project', label: 'Launch project' }, execute });
        c.views.registerObjectTab({ id: 'plan', label: 'Plan', objectTypes: ['project'], defaultFor: ['project'], mount: () => undefined });
      }, { permissions: ['workspace.ui'] }),
    );
    const opened: string[] = [];
    const deps = { text: (_id: string, text: string) => text, reload: () => undefined, open: (id: string) => void opened.push(id), fail: (error: unknown) => { throw error; } };
    await rig.render(
      <CreateMenu target={project} onNewNote={vi.fn()} onNewFolder={vi.fn()} onNewContainer={vi.fn()} onMorePlugins={vi.fn()} creators={(parentId) => creatorRows(page.snapshot(), parentId, deps)} />,
    );
    click('.core-new-button');
    expect(rig.host.querySelector('.core-create-menu-plugin')?.textContent).toBe('Launch projectA project with a plan');
    click('.core-create-menu-plugin');
    const name = rig.host.ownerDocument.querySelector<HTMLInputElement>('.cmp-name input')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(name, '  Mars  ');
      name.dispatchEvent(new Event('input', { bubbles: true }));
    });
    click('.cmp-confirm');
    await vi.waitFor(() => expect(opened).toEqual(['made']));
    expect(execute).toHaveBeenCalledWith({ parentId: 'p1', modules: ['acme.maker:plan'], title: 'Mars' });
    await page.host.disable('acme.maker');
  });

  it('keeps stored modules of plugins that are off when the Modules dialog saves', async () => {
    const page = pagePluginHost();
    await page.host.enable(plugin('acme.tabs', tabs, { permissions: ['workspace.ui'] }));
    const onConfirm = vi.fn();
    await rig.render(<ContainerDialog kind="space" mode="modules" stored={['acme.tabs:list', 'gone.plugin:tab']} onConfirm={onConfirm} onCancel={vi.fn()} />);
    const boxes = () => [...rig.host.ownerDocument.querySelectorAll<HTMLInputElement>('.cmp-row input')];
    expect(boxes().map((box) => box.checked)).toEqual([false, false, true]);
    act(() => boxes()[0].click());
    click('.cmp-confirm');
    act(() => boxes()[0].click());
    act(() => boxes()[2].click());
    click('.cmp-confirm');
    expect(onConfirm.mock.calls.map(([choice]) => choice.modules)).toEqual([['acme.tabs:notes', 'acme.tabs:list', 'gone.plugin:tab'], []]);
    await page.host.disable('acme.tabs');
  });

  it('offers only inactive built-ins that add tabs for the kind', () => {
    const active = [{ pluginId: 'corvane.planning' }] as never[];
    expect(builtinOffers(active, 'project').map((offer) => offer.pluginId)).toEqual(['corvane.finance', 'corvane.automations']);
    expect(builtinOffers([], 'space').map((offer) => offer.pluginId)).toEqual(['corvane.planning']);
  });
});
