// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import type { LoadedPackage } from '../../plugins/loader';
import { compareVersions, documentStyleSink, PluginManager } from '../../plugins/manager';
import { dependencyOrder, loadInstalledPlugins } from '../../plugins/startup';
import type { PluginRegistryRow } from '../../bridge/core';
import { fakeBridge, type FakeBridge } from '../fake_bridge';
import { plugin, testHost } from './plugin_fixture';

function codePackage(id: string, version: string, extra: Partial<LoadedPackage> = {}, onload: () => void = () => undefined): LoadedPackage {
  const code = plugin(id, onload);
  code.manifest.version = version;
  return { manifest: { ...code.manifest }, plugin: code, styles: [{ path: 'a.css', css: `.${id.replace('.', '-')}{}` }], locales: {}, source: 'package', verified: true, ...extra };
}

function setUp() {
  const { host } = testHost();
  const manager = new PluginManager(host);
  manager.setStyleSink(documentStyleSink(document));
  return { host, manager };
}

const styleElements = () =>
  [...document.head.querySelectorAll('style')].map((s) => [s.getAttribute('data-corvane-plugin'), s.getAttribute('data-corvane-style'), s.textContent]);

beforeEach(() => {
  document.head.innerHTML = '';
});

describe('versions', () => {
  it.each([
    ['1.2.0', '1.10.0', -1],
    ['1.3.0', '1.3.0-beta.1', 1],
    ['1.3.0-alpha', '1.3.0-beta', -1],
    ['2.0.0', '2.0.0', 0],
  ])('%s against %s', (left, right, sign) => {
    expect(Math.sign(compareVersions(left, right))).toBe(sign);
  });

  it('names the side that is not a version', () => {
    expect(() => compareVersions('', '1.0.0')).toThrow('left version must be a non-empty string');
    expect(() => compareVersions('1.0.0', '1.0')).toThrow('right version must be semantic version x.y.z');
  });
});

describe('install and disable', () => {
  it('enables a first version and injects its styles; disable takes both away', async () => {
    const { host, manager } = setUp();
    const saved = await manager.install(codePackage('acme.tool', '1.0.0'));
    expect(saved).toEqual({ id: 'acme.tool', activeVersion: '1.0.0', installedVersions: ['1.0.0'], status: 'active', source: 'package' });
    expect(host.isEnabled('acme.tool')).toBe(true);
    expect(styleElements()).toEqual([['acme.tool', 'a.css', '.acme-tool{}']]);
    expect(await manager.disable('acme.tool')).toMatchObject({ status: 'disabled', activeVersion: '1.0.0' });
    expect(host.isEnabled('acme.tool')).toBe(false);
    expect(styleElements()).toEqual([]);
    expect(await manager.disable('acme.other')).toBeUndefined();
    expect(manager.list().map((r) => [r.id, r.status])).toEqual([['acme.tool', 'disabled']]);
  });

  it.each([
    ['1.2.0', 'refusing to replace acme.tool@1.3.0 with older 1.2.0'],
    ['1.3.0-beta.1', 'refusing to replace acme.tool@1.3.0 with older 1.3.0-beta.1'],
  ])('refuses %s over an active 1.3.0', async (older, message) => {
    const { manager } = setUp();
    await manager.install(codePackage('acme.tool', '1.3.0'));
    await expect(manager.install(codePackage('acme.tool', older))).rejects.toThrow(message);
  });

  it('refuses untrusted, empty and mismatched packages', async () => {
    const { manager } = setUp();
    await expect(manager.install(codePackage('acme.tool', '1.0.0', { verified: false }))).rejects.toThrow('plugin artifact is not verified: acme.tool@1.0.0');
    await expect(manager.install(codePackage('acme.tool', '1.0.0', { plugin: undefined, styles: [] }))).rejects.toThrow(
      'plugin artifact has neither code nor styles: acme.tool',
    );
    const mismatched = codePackage('acme.tool', '1.0.0');
    mismatched.plugin!.manifest.version = '1.0.1';
    await expect(manager.install(mismatched)).rejects.toThrow('plugin artifact and executable manifest do not match');
  });

  it('forgets a first version whose code fails', async () => {
    const { manager } = setUp();
    const broken = codePackage('acme.tool', '1.0.0', {}, () => {
      throw new Error('broken');
    });
    await expect(manager.install(broken)).rejects.toThrow('broken');
    expect(manager.list()).toEqual([]);
    expect(styleElements()).toEqual([]);
  });

  it('keeps the old version active when a newer one rolls back', async () => {
    const { host, manager } = setUp();
    await manager.install(codePackage('acme.tool', '1.0.0'));
    const saved = await manager.install(
      codePackage('acme.tool', '2.0.0', { styles: [{ path: 'b.css', css: 'new' }] }, () => {
        throw new Error('broken');
      }),
    );
    expect(saved).toMatchObject({ activeVersion: '1.0.0', installedVersions: ['1.0.0'], status: 'failed' });
    expect(host.isEnabled('acme.tool')).toBe(true);
    expect(styleElements()).toEqual([['acme.tool', 'a.css', '.acme-tool{}']]);
  });

  it('lists a theme pack without injecting its styles', async () => {
    const { host, manager } = setUp();
    const theme = { name: 'Dusk', mode: 'dark' as const };
    const pack = codePackage('acme.dusk', '1.0.0', { plugin: undefined });
    pack.manifest = { ...pack.manifest, theme, styles: ['a.css'] };
    await manager.install(pack);
    expect(styleElements()).toEqual([]);
    expect(host.isEnabled('acme.dusk')).toBe(false);
    expect(manager.themePacks()).toEqual([
      { id: 'acme.dusk', version: '1.0.0', name: 'Dusk', mode: 'dark', description: '', author: '', styles: pack.styles },
    ]);
  });
});

describe('uninstall', () => {
  it('falls back from an active 2.0.0 to 1.5.0 and keeps storage; the last version clears it', async () => {
    const { host, manager } = setUp();
    const loads: string[] = [];
    await manager.install(codePackage('acme.tool', '1.5.0', { styles: [{ path: 'old.css', css: 'old' }] }, () => void loads.push('1.5.0')));
    await manager.install(codePackage('acme.tool', '2.0.0', { styles: [{ path: 'new.css', css: 'new' }] }, () => void loads.push('2.0.0')));
    host.storageFor('acme.tool').storage.set('kept', 1);
    expect(await manager.uninstall('acme.tool')).toMatchObject({ activeVersion: '1.5.0', installedVersions: ['1.5.0'], status: 'active' });
    expect(loads).toEqual(['1.5.0', '2.0.0', '1.5.0']);
    expect(styleElements()).toEqual([['acme.tool', 'old.css', 'old']]);
    expect(host.storageFor('acme.tool').storage.get('kept')).toBe(1);
    expect(await manager.uninstall('acme.tool', '9.9.9')).toMatchObject({ activeVersion: '1.5.0' });
    expect(await manager.uninstall('acme.tool')).toBeUndefined();
    expect(host.isEnabled('acme.tool')).toBe(false);
    expect(styleElements()).toEqual([]);
    expect(host.storageFor('acme.tool').storage.get('kept')).toBeNull();
    expect(manager.list()).toEqual([]);
  });

  it('puts the removed version back when its fallback will not start', async () => {
    const { host, manager } = setUp();
    let failOld = false;
    await manager.install(codePackage('acme.tool', '1.0.0', {}, () => {
      if (failOld) {
        throw new Error('old broke');
      }
    }));
    await manager.install(codePackage('acme.tool', '2.0.0'));
    failOld = true;
    await expect(manager.uninstall('acme.tool', '2.0.0')).rejects.toThrow('could not activate fallback plugin: acme.tool@1.0.0');
    expect(host.isEnabled('acme.tool')).toBe(true);
    expect(manager.list()[0]).toMatchObject({ activeVersion: '2.0.0', installedVersions: ['2.0.0', '1.0.0'] });
  });

  it('never hands a theme pack to the style sink, on update or fallback', async () => {
    const { manager } = setUp();
    const pack = (version: string) => {
      const loaded = codePackage('acme.dusk', version, { plugin: undefined, styles: [{ path: 'a.css', css: `body{color:red} /* ${version} */` }] });
      loaded.manifest = { ...loaded.manifest, theme: { name: 'Dusk', mode: 'dark' }, styles: ['a.css'] };
      return loaded;
    };
    const heard: string[] = [];
    manager.onThemePacksChanged(() => heard.push(manager.themePacks().map((p) => p.version).join()));
    await manager.install(pack('1.0.0'));
    await manager.install(pack('1.1.0'));
    await manager.uninstall('acme.dusk');
    expect(styleElements()).toEqual([]);
    expect(heard).toEqual(['1.0.0', '1.1.0', '1.0.0']);
  });
});

describe('start-up load', () => {
  const row = (id: string, extra: Partial<PluginRegistryRow> = {}, manifest: Record<string, unknown> = {}): PluginRegistryRow => ({
    plugin_id: id,
    version: '1.0.0',
    source: 'local-file',
    install_path: `/plugins/${id}`,
    manifest: JSON.stringify({ id, ...manifest }),
    verified: false,
    user_trusted: true,
    state: 'active',
    last_error: null,
    ...extra,
  });

  it('orders dependencies first, otherwise by id', () => {
    const rows = [row('c.tool'), row('a.app', {}, { dependencies: { 'z.lib': '1' } }), row('z.lib', {}, { dependencies: { 'b.base': '1' } }), row('b.base')];
    expect(dependencyOrder(rows).map((r) => r.plugin_id)).toEqual(['b.base', 'z.lib', 'a.app', 'c.tool']);
  });

  it('loads what is active and trusted, marks failures and goes on', async () => {
    const files: Record<string, string> = {};
    const put = (id: string, json: Record<string, unknown>) => {
      files[`/plugins/${id}/plugin.json`] = JSON.stringify({ id, name: id, version: '1.0.0', apiVersion: '1.29', styles: ['a.css'], ...json });
      files[`/plugins/${id}/a.css`] = `.${id}{}`;
    };
    put('a.app', { dependencies: { 'z.lib': '1.0.0' } });
    put('z.lib', {});
    put('m.moved', { version: '2.0.0' });
    put('q.off', {});
    put('u.untrusted', {});
    const bridge: FakeBridge = fakeBridge({
      list_plugin_registry: () => [
        row('a.app'),
        row('m.moved'),
        row('q.off', { state: 'disabled' }),
        row('u.untrusted', { user_trusted: false }),
        row('z.lib'),
      ],
      set_plugin_registry_state: () => null,
    });
    const { manager } = setUp();
    const reader = { readText: async (_id: string, path: string) => files[path] };
    await loadInstalledPlugins(manager, reader);
    expect(manager.list().map((r) => [r.id, r.status])).toEqual([
      ['a.app', 'active'],
      ['z.lib', 'active'],
    ]);
    expect(bridge.callsOf('set_plugin_registry_state')).toEqual([
      { pluginId: 'm.moved', version: '1.0.0', pluginState: 'failed', lastError: 'persisted plugin registry entry does not match artifact: m.moved@1.0.0' },
    ]);
  });

  // The registry's copy of the manifest names the files read alongside plugin.json:
  // [registry manifest, read before plugin.json was answered, read in all].
  it.each([
    ['the same sheet', { styles: ['a.css'] }, ['plugin.json', 'a.css'], ['plugin.json', 'a.css']],
    ['a sheet plugin.json no longer names', { styles: ['old.css'] }, ['plugin.json', 'old.css'], ['plugin.json', 'old.css', 'a.css']],
    ['a path that leaves the folder', { styles: ['../a.css'] }, ['plugin.json'], ['plugin.json', 'a.css']],
    ['a sheet that is not .css', { styles: ['a.txt'] }, ['plugin.json'], ['plugin.json', 'a.css']],
    ['a translation too', { styles: ['a.css'], locales: { pl: 'pl.json' } }, ['plugin.json', 'a.css', 'pl.json'], ['plugin.json', 'a.css', 'pl.json']],
    ['a manifest that does not parse', null, ['plugin.json'], ['plugin.json', 'a.css']],
  ])('reads ahead what the registry names: %s', async (_, named, early, all) => {
    const folder = '/plugins/acme.look/';
    const files: Record<string, string> = {
      'plugin.json': JSON.stringify({ id: 'acme.look', name: 'Look', version: '1.0.0', apiVersion: '1.29', styles: ['a.css'] }),
      'a.css': '.new{}',
      'old.css': '.old{}',
      'pl.json': '{"strings":{}}',
    };
    const listed = row('acme.look');
    listed.manifest = named === null ? '{' : JSON.stringify({ id: 'acme.look', ...named });
    fakeBridge({ list_plugin_registry: () => [listed], set_plugin_registry_state: () => null });
    const reads: string[] = [];
    let answer: () => void = () => undefined;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    const reader = {
      async readText(_id: string, path: string) {
        const name = path.slice(folder.length);
        reads.push(name);
        await answered;
        return files[name] as string;
      },
    };
    const { manager } = setUp();
    const loading = loadInstalledPlugins(manager, reader);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const beforeAnswer = [...reads];
    answer();
    await loading;
    expect([beforeAnswer, reads]).toEqual([early, all]);
    expect(styleElements()).toEqual([['acme.look', 'a.css', '.new{}']]);
  });

  // [registry entry, URLs preloaded before plugin.json was answered, URLs made in all, URL imported].
  it.each([
    ['the entry plugin.json names', 'main.js', ['main.js#1'], ['main.js#1'], 'main.js#1'],
    ['an entry plugin.json no longer names', 'old.js', ['old.js#1'], ['old.js#1', 'main.js#2'], 'main.js#2'],
    ['an entry outside the folder', '../main.js', [], ['main.js#1'], 'main.js#1'],
  ])('preloads the entry module the registry names: %s', async (_, entry, early, all, imported) => {
    const folder = '/plugins/acme.tool/';
    const json = { id: 'acme.tool', name: 'Tool', version: '1.0.0', apiVersion: '1.29', entry: 'main.js' };
    const listed = row('acme.tool');
    listed.manifest = JSON.stringify({ ...json, entry });
    fakeBridge({ list_plugin_registry: () => [listed], set_plugin_registry_state: () => null });
    let answer: () => void = () => undefined;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    const made: string[] = [];
    const preloaded: string[] = [];
    const label = (url: string) => (decodeURIComponent(url).split('// ')[1] as string).split(' ')[0] as string;
    const reader = {
      async readText() {
        await answered;
        return JSON.stringify(json);
      },
      // Each URL is a module that says which URL it was.
      scriptUrl(_id: string, path: string) {
        const name = `${path.slice(folder.length)}#${made.length + 1}`;
        made.push(name);
        // The entry named makes each case's modules its own: the page keeps a module per URL.
        const code = `globalThis.importedUrl = ${JSON.stringify(name)}; export default { manifest: ${JSON.stringify(json)}, onload() {} };\n// ${name} ${entry}`;
        return `data:text/javascript,${encodeURIComponent(code)}`;
      },
      preloadScript: (url: string) => preloaded.push(label(url)),
    };
    const { manager } = setUp();
    const loading = loadInstalledPlugins(manager, reader);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const beforeAnswer = [...preloaded];
    answer();
    await loading;
    expect([beforeAnswer, made, (globalThis as { importedUrl?: string }).importedUrl]).toEqual([early, all, imported]);
    expect(manager.list().map((r) => r.status)).toEqual(['active']);
  });
});
