// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { pagePluginHost } from '../../shell/plugin_host';
import { ContainerTabs, saveModules } from '../../shell/plugins/ContainerTabs';
import { notices } from '../../shell/components';
import type { StoredObject } from '../../bridge/core';
import { fakeBridge } from '../fake_bridge';
import { plugin, type Context } from '../plugins/plugin_fixture';
import { settle, usePageRig } from '../settings/page_rig';

const rig = usePageRig();

const object = (props: Record<string, unknown> = {}): StoredObject => ({
  id: 'p1', type: 'project', title: 'P', content: '', props: JSON.stringify(props), created_at: 1, updated_at: 5, archived_at: null, trashed_at: null, parent_id: null,
});

const tabTexts = () => [...rig.host.querySelectorAll('[role="tab"]')].map((tab) => `${tab.textContent}${tab.getAttribute('aria-selected') === 'true' ? '*' : ''}`);

describe('container tabs', () => {
  it('shows the stored tab or the first, filters by modules, and reports a failing tab mount', async () => {
    fakeBridge();
    localStorage.setItem('corvane.objectTab.p1', 'gone');
    const page = pagePluginHost();
    await page.host.enable(
      plugin('acme.tabs', (c: Context) => {
        c.views.registerObjectTab({ id: 'plan', label: 'Plan', objectTypes: ['project'], order: 20, mount: (el: HTMLElement, target: { objectId: string }) => void (el.textContent = `plan of ${target.objectId}`) });
        c.views.registerObjectTab({ id: 'money', label: 'Money', objectTypes: ['project'], order: 10, mount: () => { throw new Error('no ledger'); } });
      }, { permissions: ['workspace.ui'] }),
    );
    await rig.render(<ContainerTabs object={object()} empty={<p>none</p>} />);
    expect(tabTexts()).toEqual(['Money*', 'Plan']);
    expect(rig.host.querySelector('.core-plugin-surface-error')?.textContent).toBe('This plugin surface failedacme.tabs could not render this tab: no ledger');
    act(() => rig.host.querySelectorAll<HTMLButtonElement>('[role="tab"]')[1].click());
    expect(rig.host.querySelector('.core-container-slot')?.textContent).toBe('plan of p1');
    expect(localStorage.getItem('corvane.objectTab.p1')).toBe('plan');
    await rig.render(<ContainerTabs object={object({ _modules: ['acme.tabs:plan'] })} empty={<p>none</p>} />);
    expect(tabTexts()).toEqual(['Plan*']);
    await rig.render(<ContainerTabs object={{ ...object(), type: 'table' }} empty={<p>none</p>} />);
    expect(rig.host.textContent).toBe('none');
    await page.host.disable('acme.tabs');
  });

  it('saves modules against the read copy, drops the member when none are chosen, and banners a failure', async () => {
    const stored = object({ _modules: ['a:b'], colour: 'red' });
    const bridge = fakeBridge({ get_object: () => stored, update_object: (args) => ({ ...stored, props: args.props }) });
    await expect(saveModules('p1', [])).resolves.toBe(true);
    expect(bridge.callsOf('update_object')).toEqual([{ id: 'p1', props: '{"colour":"red"}', expectedUpdatedAt: 5 }]);
    bridge.on('update_object', () => { throw new Error('conflict'); });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(saveModules('p1', ['x:y'])).resolves.toBe(false);
    await settle();
    expect(logged.mock.calls[0][0]).toBe('Could not save modules');
    expect(notices.state().alert).toBe('conflict');
  });
});
