// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PluginRegistryRow } from '../../bridge/core';
import { NOT_A_THEME_PACK, PluginFlows, RESERVED_ID } from '../../plugins/flows';
import { LOAD_TIMEOUT_MS } from '../../plugins/host';
import { documentStyleSink, PluginManager } from '../../plugins/manager';
import { fakeBridge, type FakeBridge } from '../fake_bridge';
import { testHost } from './plugin_fixture';

// A folder per plugin version with a plugin.json and one style sheet.
const files: Record<string, string> = {};
function folder(id: string, version: string, extra: Record<string, unknown> = {}): string {
  const path = `/data/plugins/${id}/${version}`;
  files[`${path}/plugin.json`] = JSON.stringify({ id, name: ` ${id.toUpperCase()} `, version, apiVersion: '1.29', styles: ['a.css'], ...extra });
  files[`${path}/a.css`] = `.v${version.replaceAll('.', '-')}{}`;
  return path;
}

const row = (id: string, version: string, extra: Partial<PluginRegistryRow> = {}): PluginRegistryRow => ({
  plugin_id: id,
  version,
  source: 'local-file',
  install_path: `/data/plugins/${id}/${version}`,
  manifest: files[`/data/plugins/${id}/${version}/plugin.json`] ?? '{}',
  verified: false,
  user_trusted: true,
  state: 'active',
  last_error: null,
  ...extra,
});

interface Rig {
  bridge: FakeBridge;
  flows: PluginFlows;
  manager: PluginManager;
  notices: string[];
  failures: string[];
  registry: PluginRegistryRow[];
}

function setUp(trust: (args: Record<string, unknown>) => unknown = (args) => row(String(args.pluginId), String(args.version))): Rig {
  const registry: PluginRegistryRow[] = [];
  const bridge = fakeBridge({
    read_file_preview: (args) => {
      const content = files[String(args.path)];
      if (content === undefined) {
        throw new Error(`cannot read ${String(args.path)}`);
      }
      return { kind: 'text', content, truncated: false };
    },
    upsert_plugin_registry: (args) => row(String(args.pluginId), String(args.version), { user_trusted: false, state: 'disabled' }),
    grant_plugin_trust: trust,
    grant_theme_trust: trust,
    set_plugin_registry_state: () => null,
    remove_plugin_registry: () => 1,
    list_plugin_registry: () => registry,
  });
  const { host } = testHost();
  const manager = new PluginManager(host);
  manager.setStyleSink(documentStyleSink(document));
  const notices: string[] = [];
  const failures: string[] = [];
  const flows = new PluginFlows({
    manager,
    reader: { readText: async (_id, path) => files[path] },
    refresh: async () => undefined,
    notice: (text, values) => notices.push(text.replace(/\{(\w+)\}/g, (_, key: string) => values[key])),
    fail: (error) => failures.push(error instanceof Error ? error.message : String(error)),
  });
  return { bridge, flows, manager, notices, failures, registry };
}

const states = (bridge: FakeBridge) => bridge.callsOf('set_plugin_registry_state').map((c) => [c.version, c.pluginState, c.lastError]);

beforeEach(() => {
  document.head.innerHTML = '';
});

afterEach(() => {
  vi.useRealTimers();
});

describe('install of a theme pack', () => {
  it.each([
    ['a package with code', { entry: 'main.js' }],
    ['a styles-only package without a theme', {}],
  ])('refuses %s before any trust call, to the caller', async (_label, extra) => {
    const rig = setUp();
    const install = rig.flows.installFromDirectory(folder('acme.look', '1.0.0', extra), { source: 'package', themeOnly: true }, true);
    await expect(install).rejects.toThrow(NOT_A_THEME_PACK);
    expect(rig.failures).toEqual([]);
    expect(rig.bridge.callsOf('grant_plugin_trust')).toEqual([]);
    expect(rig.bridge.callsOf('grant_theme_trust')).toEqual([]);
    expect(rig.bridge.callsOf('upsert_plugin_registry')).toEqual([]);
  });
});

describe('install from a folder', () => {
  it('registers, trusts, activates, drops older versions and tells the user', async () => {
    const rig = setUp();
    folder('acme.tool', '1.0.0');
    rig.registry.push(row('acme.tool', '1.0.0'), row('acme.tool', '3.0.0'));
    expect(await rig.flows.installFromDirectory(folder('acme.tool', '2.0.0'), { source: 'local-file' })).toBe(true);
    expect(rig.bridge.callsOf('upsert_plugin_registry')[0]).toMatchObject({ pluginId: 'acme.tool', version: '2.0.0', source: 'local-file', verified: false });
    expect(rig.bridge.callsOf('grant_theme_trust')).toEqual([{ pluginId: 'acme.tool', version: '2.0.0' }]);
    expect(states(rig.bridge)).toEqual([['2.0.0', 'active', null]]);
    expect(rig.bridge.callsOf('remove_plugin_registry')).toEqual([{ pluginId: 'acme.tool', version: '1.0.0' }]);
    expect(rig.manager.activeVersion('acme.tool')).toBe('2.0.0');
    expect(rig.notices).toEqual(['ACME.TOOL installed and activated.']);
  });

  it.each([
    ['a reserved id', () => folder('corvane.fake', '1.0.0'), RESERVED_ID],
    ['a manifest with neither entry nor styles', () => folder('acme.bare', '1.0.0', { styles: [] }), 'plugin.json declares neither entry nor styles'],
    ['a cut plugin.json', () => '/nowhere', 'cannot read /nowhere/plugin.json'],
  ])('refuses %s before registering anything', async (_label, make, message) => {
    const rig = setUp();
    expect(await rig.flows.installFromDirectory(make(), { source: 'package' })).toBe(false);
    expect(rig.failures).toEqual([message]);
    expect(rig.bridge.callsOf('upsert_plugin_registry')).toEqual([]);
  });

  it('ends with the trust dialog\'s refusal and activates nothing', async () => {
    const rig = setUp(() => {
      throw new Error('Cancelled.');
    });
    expect(await rig.flows.installFromDirectory(folder('acme.tool', '1.0.0'), { source: 'local-file' })).toBe(false);
    expect(rig.failures).toEqual(['Cancelled.']);
    expect(rig.manager.list()).toEqual([]);
    expect(states(rig.bridge)).toEqual([]);
  });

  it('marks the row failed when the manager refuses an older version', async () => {
    const rig = setUp();
    await rig.flows.installFromDirectory(folder('acme.tool', '1.3.0'), { source: 'local-file' });
    await rig.flows.installFromDirectory(folder('acme.tool', '1.3.0-beta.1'), { source: 'local-file' });
    expect(rig.failures).toEqual(['refusing to replace acme.tool@1.3.0 with older 1.3.0-beta.1']);
    expect(states(rig.bridge).at(-1)).toEqual(['1.3.0-beta.1', 'failed', 'refusing to replace acme.tool@1.3.0 with older 1.3.0-beta.1']);
  });
});

describe('reload, switch and remove', () => {
  it('a refused reload stops the running version and marks its row failed', async () => {
    let refuse = false;
    const rig = setUp((args) => {
      if (refuse) {
        throw new Error('Cancelled.');
      }
      return row(String(args.pluginId), String(args.version));
    });
    await rig.flows.installFromDirectory(folder('acme.tool', '1.0.0'), { source: 'local-file' });
    refuse = true;
    expect(await rig.flows.reload(row('acme.tool', '1.0.0'))).toBe(false);
    expect(rig.failures).toEqual(['Cancelled.']);
    expect(rig.manager.list()[0]).toMatchObject({ status: 'disabled' });
    expect(document.head.querySelectorAll('style')).toHaveLength(0);
    expect(states(rig.bridge).at(-1)).toEqual(['1.0.0', 'failed', 'Cancelled.']);
  });

  it('a reload of a folder that now holds another plugin is refused', async () => {
    const rig = setUp();
    folder('acme.other', '1.0.0');
    expect(await rig.flows.reload({ ...row('acme.tool', '1.0.0'), install_path: '/data/plugins/acme.other/1.0.0' })).toBe(false);
    expect(rig.failures).toEqual(['the folder now contains a different plugin; install it separately']);
  });

  it('a reload runs the edited files and says so', async () => {
    const rig = setUp();
    const path = folder('acme.tool', '1.0.0');
    await rig.flows.installFromDirectory(path, { source: 'local-file' });
    files[`${path}/a.css`] = '.edited{}';
    expect(await rig.flows.reload(row('acme.tool', '1.0.0'))).toBe(true);
    expect(document.head.querySelector('style')?.textContent).toBe('.edited{}');
    expect(rig.notices.at(-1)).toBe('ACME.TOOL reloaded.');
  });

  it('switches off and on, storing the state', async () => {
    const rig = setUp();
    await rig.flows.installFromDirectory(folder('acme.tool', '1.0.0'), { source: 'local-file' });
    expect(await rig.flows.switchPlugin(row('acme.tool', '1.0.0'), false)).toBeNull();
    expect(document.head.querySelectorAll('style')).toHaveLength(0);
    expect(await rig.flows.switchPlugin(row('acme.tool', '1.0.0'), true)).toBeNull();
    expect(document.head.querySelectorAll('style')).toHaveLength(1);
    expect(states(rig.bridge).slice(1)).toEqual([
      ['1.0.0', 'disabled', null],
      ['1.0.0', 'active', null],
    ]);
    expect(await rig.flows.switchPlugin(row('acme.tool', '1.0.0', { user_trusted: false }), true)).toBe('plugin artifact is not verified: acme.tool@1.0.0');
  });

  it('switches off a plugin whose unload never settles at once in the registry, and says why once', async () => {
    vi.useFakeTimers();
    const rig = setUp();
    const manifest = { id: 'acme.stuck', name: 'Stuck', version: '1.0.0', apiVersion: '1.29' };
    await rig.manager.install({
      manifest,
      plugin: { manifest, onload: () => undefined, onunload: () => new Promise(() => undefined) },
      styles: [{ path: 'a.css', css: '.stuck{}' }],
      locales: {},
      source: 'local-file',
      verified: true,
    });
    const switching = rig.flows.switchPlugin(row('acme.stuck', '1.0.0'), false);
    await vi.advanceTimersByTimeAsync(0);
    // Stored off before the unload is waited for.
    expect(states(rig.bridge)).toEqual([['1.0.0', 'disabled', null]]);
    await vi.advanceTimersByTimeAsync(LOAD_TIMEOUT_MS);
    expect(await switching).toBe('Plugin acme.stuck did not finish unloading within 30 s');
    expect(states(rig.bridge)).toEqual([['1.0.0', 'disabled', null]]);
    expect(rig.manager.list()).toMatchObject([{ id: 'acme.stuck', status: 'disabled' }]);
    expect(document.head.querySelectorAll('style')).toHaveLength(0);
    expect(rig.failures).toEqual([]);
  });

  it('keeps a plugin on, in the registry too, when another plugin needs it', async () => {
    const rig = setUp();
    const base = { id: 'acme.base', name: 'Base', version: '1.0.0', apiVersion: '1.29' };
    const user = { id: 'acme.user', name: 'User', version: '1.0.0', apiVersion: '1.29', dependencies: { 'acme.base': '*' } };
    for (const manifest of [base, user]) {
      await rig.manager.install({ manifest, plugin: { manifest, onload: () => undefined }, styles: [], locales: {}, source: 'local-file', verified: true });
    }
    expect(await rig.flows.switchPlugin(row('acme.base', '1.0.0'), false)).toBe('Cannot disable acme.base: required by acme.user');
    expect(states(rig.bridge)).toEqual([
      ['1.0.0', 'disabled', null],
      ['1.0.0', 'active', null],
    ]);
    expect(rig.manager.list()).toMatchObject([{ id: 'acme.base', status: 'active' }, { id: 'acme.user', status: 'active' }]);
  });

  it('removing the active version sets the version that took over active', async () => {
    const rig = setUp();
    await rig.flows.installFromDirectory(folder('acme.tool', '1.5.0'), { source: 'local-file' });
    // The registry lists no older row here, so 1.5.0 stays installed beside 2.0.0.
    await rig.flows.installFromDirectory(folder('acme.tool', '2.0.0'), { source: 'local-file' });
    expect(rig.manager.list()[0].installedVersions).toEqual(['2.0.0', '1.5.0']);
    expect(await rig.flows.remove(row('acme.tool', '2.0.0'))).toBe(true);
    expect(rig.manager.activeVersion('acme.tool')).toBe('1.5.0');
    expect(states(rig.bridge).at(-1)).toEqual(['1.5.0', 'active', null]);
    expect(rig.notices.at(-1)).toBe('acme.tool removed from Core registry.');
  });

  it('runs one flow at a time', async () => {
    const rig = setUp();
    const first = rig.flows.installFromDirectory(folder('acme.tool', '1.0.0'), { source: 'local-file' });
    expect(rig.flows.busy()).toBe(true);
    expect(await rig.flows.remove(row('acme.tool', '1.0.0'))).toBe(false);
    expect(await first).toBe(true);
    expect(rig.flows.busy()).toBe(false);
  });
});
