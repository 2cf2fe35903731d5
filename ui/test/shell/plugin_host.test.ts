// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { notifyObjectEvent, notifyWorkspaceChanged } from '../../bridge/events';
import { notifyPreferences } from '../../i18n';
import { createPluginHost } from '../../shell/plugin_host';
import { fakeBridge } from '../fake_bridge';
import { plugin } from '../plugins/plugin_fixture';

beforeEach(() => {
  localStorage.clear();
  document.head.innerHTML = '';
});

describe('the shell\'s plugin host', () => {
  it('passes page events on to plugins and settles the load with an empty registry', async () => {
    const bridge = fakeBridge({ list_plugin_registry: () => [] });
    const shell = createPluginHost();
    const heard: unknown[] = [];
    await shell.host.enable(
      plugin('acme.ears', (c) => {
        c.events.on('object.opened', (p: unknown) => heard.push(['opened', p]));
        c.events.on('workspace.changed', (p: unknown) => heard.push(['changed', p]));
      }),
    );
    notifyObjectEvent('object.opened', { id: 'n1', type: 'note' }, 'editor');
    notifyWorkspaceChanged();
    expect(heard).toEqual([
      ['opened', { id: 'n1', type: 'note', view: 'editor' }],
      ['changed', {}],
    ]);
    await shell.loadUserPlugins();
    expect(bridge.callsOf('list_plugin_registry')).toHaveLength(1);
  });

  it('lists the installed plugins only once the start-up application of the built-ins settled, either way', async () => {
    const seen: boolean[] = [];
    let shell = createPluginHost();
    fakeBridge({ list_plugin_registry: () => (seen.push(shell.host.isEnabled('corvane.work-models')), []) });
    await shell.loadUserPlugins();
    expect(seen).toEqual([true]);

    // A failed application: an enabled plugin keeps Views from going off.
    shell = createPluginHost();
    await shell.builtins.apply(['corvane.views']);
    await shell.host.enable(plugin('acme.views-fan', () => undefined, { dependencies: { 'corvane.views': '0.1.0' } }));
    localStorage.setItem('corvane-test-host.matrix-selection', '[]');
    await expect(shell.applyStartupBuiltins()).rejects.toThrow('Some plugins failed to apply: corvane.views: Cannot disable corvane.views');
    await shell.loadUserPlugins();
    expect(seen).toHaveLength(2);
  });

  it('keeps the provided types stable until the snapshot changes', async () => {
    fakeBridge({ upsert_type: ({ name }) => ({ name }) });
    const shell = createPluginHost();
    const first = shell.providedTypes();
    expect(shell.providedTypes()).toBe(first);
    const changed = vi.fn();
    shell.subscribe(changed);
    await shell.host.enable(
      plugin('acme.board', (c) => void c.views.registerObjectTab({ id: 't', label: 'T', objectTypes: ['acme.board.card'], mount: () => undefined }), {
        permissions: ['workspace.ui'],
      }),
    );
    expect(changed).toHaveBeenCalled();
    expect([...shell.providedTypes()]).toEqual(['acme.board.card']);
  });

  it('translates for plugins in the interface language, package texts included', async () => {
    fakeBridge({});
    localStorage.setItem('corvane-language', 'pl');
    notifyPreferences();
    const shell = createPluginHost();
    shell.host.setPluginLocales('acme.words', { pl: { 'Open board': 'Otwórz tablicę' } });
    let t: (key: string) => string = (key) => key;
    let locale = '';
    await shell.host.enable(
      plugin('acme.words', (c) => {
        t = c.i18n.t;
        locale = c.i18n.locale;
      }),
    );
    expect([t('Open board'), t('Cancel'), t('Quit'), t('Unknown'), locale]).toEqual(['Otwórz tablicę', 'Cancel', 'Zakończ', 'Unknown', 'pl-PL']);
  });
});
