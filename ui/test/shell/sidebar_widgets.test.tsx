// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { pagePluginHost } from '../../shell/plugin_host';
import { CornerHelper, PluginViewPane, SidebarWidgets } from '../../shell/plugins/PluginSurfaces';
import { fakeBridge } from '../fake_bridge';
import { plugin, type Context } from '../plugins/plugin_fixture';
import { usePageRig } from '../settings/page_rig';

const rig = usePageRig();

function setHeight(height: number) {
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: height });
  act(() => void window.dispatchEvent(new Event('resize')));
}

describe('sidebar widgets and the corner helper', () => {
  it('collapse with a short window until the user chooses, and the choice is kept', async () => {
    fakeBridge();
    localStorage.clear();
    const page = pagePluginHost();
    const draw = (text: string) => ({ container }: { container: HTMLElement }) => void (container.textContent = text);
    await page.host.enable(
      plugin('acme.w', (c: Context) => {
        c.ui.registerSlot('workspace.sidebar', { id: 'w', mount: draw('widget') });
        c.ui.registerSlot('workspace.corner', { id: 'c', mount: draw('corner A') });
      }, { permissions: ['workspace.ui'], name: 'Corvane helper' }),
    );
    await page.host.enable(plugin('acme.z', (c: Context) => c.ui.registerSlot('workspace.corner', { id: 'c', mount: draw('corner Z') }), { permissions: ['workspace.ui'] }));
    setHeight(700);
    await rig.render(
      <>
        <SidebarWidgets hidden={false} />
        <CornerHelper hidden={false} />
      </>,
    );
    const toggle = rig.host.querySelector<HTMLButtonElement>('.core-sidebar-widgets-toggle')!;
    const content = () => rig.host.querySelector<HTMLElement>('#core-sidebar-widget-content')!;
    expect([toggle.getAttribute('aria-expanded'), content().hidden]).toEqual(['false', true]);
    setHeight(900);
    expect(content().hidden).toBe(false);
    act(() => toggle.click());
    expect(localStorage.getItem('corvane-core-sidebar-widgets-collapsed')).toBe('true');
    setHeight(1000);
    expect(content().hidden).toBe(true);

    const corner = () => rig.host.querySelector('.core-corner');
    expect(corner()?.getAttribute('data-plugin-id')).toBe('acme.w');
    expect(corner()?.textContent).toBe('Helper · Community plugin (acme.w)corner A');
    localStorage.setItem('corvane-corner-helper', 'acme.z');
    act(() => void window.dispatchEvent(new Event('corvane:corner-helper')));
    expect(corner()?.textContent).toBe('Helper · ACME.Z, unverified (acme.z)corner Z');
    localStorage.setItem('corvane-corner-helper', 'none');
    act(() => void window.dispatchEvent(new Event('corvane:corner-helper')));
    expect(corner()).toBeNull();
    await page.host.disable('acme.w');
    await page.host.disable('acme.z');
  });
});

describe('the plugin view pane', () => {
  it('names a view without a mount, and keeps a view whose title is not text drawable', async () => {
    fakeBridge();
    const page = pagePluginHost();
    await page.host.enable(
      plugin('acme.v', (c: Context) => {
        c.views.register({ id: 'empty', title: 'Empty view' });
        c.views.register({ id: 'odd', title: { a: 1 }, mount: ({ container }: { container: HTMLElement }) => void (container.textContent = 'odd body') });
      }, { permissions: ['workspace.ui'] }),
    );
    await rig.render(<PluginViewPane viewKey="acme.v:empty" />);
    expect(rig.host.querySelector('.core-plugin-view-pane')?.textContent).toBe('Empty viewThis view registered no mount, so Core has nothing to draw.');
    await rig.render(<PluginViewPane viewKey="acme.v:odd" />);
    const pane = rig.host.querySelector('.core-plugin-view-pane')!;
    expect([pane.getAttribute('aria-label'), pane.textContent]).toEqual(['odd', 'odd body']);
    await page.host.disable('acme.v');
    await rig.render(<PluginViewPane viewKey="acme.v:odd" />);
    expect(rig.host.querySelector('.core-plugin-view-pane')).toBeNull();
  });
});
