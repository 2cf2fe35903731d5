// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';

import DefaultSurface from '../../builtins/default_surface';
import { DescriptorView } from '../../shell/plugins/DescriptorView';
import { MountServicesContext, type MountServices } from '../../shell/plugins/PluginMount';
import { settle, usePageRig } from '../settings/page_rig';

const rig = usePageRig();

function services(changed: string[]): MountServices {
  return {
    contextOf: () => undefined,
    navigation: { openObject: async () => undefined, notifyChanged: () => void changed.push('changed') },
  };
}

const context = (name: string, data: Record<string, unknown> = {}) => ({
  manifest: { id: 'x', name },
  data,
  i18n: { t: (text: string) => text },
  ui: { openObject: () => undefined },
});

function click(label: string) {
  const button = [...rig.host.querySelectorAll('button')].find((candidate) => candidate.textContent === label);
  expect(button, label).toBeDefined();
  act(() => button?.click());
}

describe('render descriptors', () => {
  it('draw the loaded chunk with the context and plugin id, and nothing for the other kinds', async () => {
    const changed: string[] = [];
    const loader = async () => ({ default: DefaultSurface });
    await rig.render(
      <MountServicesContext.Provider value={services(changed)}>
        <DescriptorView descriptor={{ kind: 'react-loader', loader, context: context('Planning') }} pluginId="corvane.planning" />
        <DescriptorView descriptor={{ kind: 'builtin-settings', capability: 'planning' }} pluginId="corvane.planning" />
        <DescriptorView descriptor={{ kind: 'builtin-sidebar-entry', capability: 'planning' }} pluginId="corvane.planning" />
      </MountServicesContext.Provider>,
    );
    const article = rig.host.querySelector('[data-plugin-view="corvane.planning"]');
    expect(article?.querySelector('h2')?.textContent).toBe('Planning');
    expect(rig.host.querySelectorAll('article')).toHaveLength(1);
    expect(article?.textContent).toContain('Builtin plugin surface.');
    click('Run plugin view operation');
    await settle();
    expect(JSON.parse(rig.host.querySelector('pre')?.textContent ?? 'null')).toEqual({ pluginId: 'corvane.planning' });
    expect(changed).toEqual(['changed']);
  });

  it('draw a chunk loaded before in the first pass of a new mount, loading it once', async () => {
    let loads = 0;
    const loader = async () => {
      loads += 1;
      return { default: DefaultSurface };
    };
    const view = <DescriptorView descriptor={{ kind: 'react-loader', loader, context: context('Board') }} pluginId="a.b" />;
    await rig.render(view);
    await rig.render(<p>elsewhere</p>);
    expect(rig.host.querySelector('[data-plugin-view]')).toBeNull();
    // Synchronous: no promise may settle between the mount and the look.
    const again = createRoot(rig.host.appendChild(document.createElement('div')));
    act(() => again.render(view));
    expect(rig.host.querySelector('[data-plugin-view="a.b"] h2')?.textContent).toBe('Board');
    expect(loads).toBe(1);
    act(() => again.unmount());
  });

  it('show a chunk that fails to load as an alert', async () => {
    const loader = () => Promise.reject(new Error('chunk missing'));
    await rig.render(<DescriptorView descriptor={{ kind: 'react-loader', loader, context: context('A') }} pluginId="a.b" />);
    expect(rig.host.querySelector('[role="alert"]')?.textContent).toContain('chunk missing');
  });
});

describe('the default surface', () => {
  it('runs the plugin main operation and shows its error in the alert line', async () => {
    const data = { objects: { query: () => Promise.reject(new Error('database is closed')) } };
    await rig.render(<DefaultSurface context={context('Search and backlinks', data) as never} pluginId="corvane.search" />);
    expect(rig.host.textContent).toContain('Search uses the public object query contract rather than Core SQLite imports.');
    click('Run plugin view operation');
    await settle();
    expect(rig.host.querySelector('.builtin-default-error')?.textContent).toContain('database is closed');
    expect(rig.host.querySelector('pre')).toBeNull();
  });
});
