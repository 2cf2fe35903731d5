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

  it('reads the installed plugins at once but installs them only once the start-up application of the built-ins settled, either way', async () => {
    const manifest = { id: 'acme.look', name: 'Look', version: '1.0.0', apiVersion: '1.29', styles: ['look.css'] };
    const files: Record<string, string> = { '/plugins/acme.look/plugin.json': JSON.stringify(manifest), '/plugins/acme.look/look.css': '.look{}' };
    const row = {
      plugin_id: 'acme.look',
      version: '1.0.0',
      source: 'local-file',
      install_path: '/plugins/acme.look',
      manifest: JSON.stringify(manifest),
      verified: true,
      user_trusted: false,
      state: 'active',
      last_error: null,
    };
    const listedWith: boolean[] = [];
    const installedWith: boolean[] = [];
    let shell = createPluginHost();
    fakeBridge({
      list_plugin_registry: () => (listedWith.push(shell.host.isEnabled('corvane.work-models')), [row]),
      read_file_preview: ({ path }) => ({ kind: 'text', content: files[path as string], truncated: false, size: 1, ext: '' }),
    });
    const watch = () => {
      const install = shell.manager.install.bind(shell.manager);
      vi.spyOn(shell.manager, 'install').mockImplementation((loaded) => (installedWith.push(shell.host.isEnabled('corvane.work-models')), install(loaded)));
    };
    watch();
    await shell.loadUserPlugins();
    expect([listedWith, installedWith]).toEqual([[false], [true]]);
    expect(document.head.querySelector('style[data-corvane-plugin="acme.look"]')?.textContent).toBe('.look{}');

    // A failed application: an enabled plugin keeps Views from going off.
    document.head.innerHTML = '';
    shell = createPluginHost();
    watch();
    await shell.builtins.apply(['corvane.views']);
    await shell.host.enable(plugin('acme.views-fan', () => undefined, { dependencies: { 'corvane.views': '0.1.0' } }));
    localStorage.setItem('corvane-test-host.matrix-selection', '[]');
    await expect(shell.applyStartupBuiltins()).rejects.toThrow('Some plugins failed to apply: corvane.views: Cannot disable corvane.views');
    await shell.loadUserPlugins();
    expect(installedWith).toHaveLength(2);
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
