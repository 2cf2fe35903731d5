import { afterEach, describe, expect, it, vi } from 'vitest';
import { LOAD_TIMEOUT_MS } from '../../plugins/host';
import { command, plugin, testHost, type Context } from './plugin_fixture';

afterEach(() => {
  vi.useRealTimers();
});

const commandIds = (host: ReturnType<typeof testHost>['host']) => host.getSnapshot().flatMap((entry) => entry.commands.map((c) => c.id));

describe('enabling', () => {
  it('rolls back an onload that registers and then throws', async () => {
    const { host, errors } = testHost();
    host.setKnowledgeProvider({ pages: () => [], plugins: () => [{ id: 'acme.bad', name: 'Bad' }] });
    const broken = plugin('acme.bad', (context) => {
      context.commands.register(command('go'));
      context.events.on('app.ready', () => undefined);
      throw new Error('boom');
    });
    await expect(host.enable(broken)).rejects.toThrow('boom');
    expect(host.getSnapshot()).toEqual([]);
    expect(host.getPluginContext('acme.bad')).toBeUndefined();
    expect(host.helpTopics()).toMatchObject([{ id: 'plugin:acme.bad', state: 'failed' }]);
    expect(errors).toMatchObject([{ pluginId: 'acme.bad', version: '1.0.0', phase: 'load', message: 'boom' }]);
    // The failed enable left nothing behind: the same registrations work now.
    await host.enable(plugin('acme.bad', (context) => void context.commands.register(command('go'))));
    expect(commandIds(host)).toEqual(['go']);
    expect(host.helpTopics()[0].state).toBe('enabled');
  });

  it('fails an onload past the limit and removes what it registers afterwards', async () => {
    vi.useFakeTimers();
    const { host } = testHost();
    let finish: () => void = () => undefined;
    let late: Context | null = null;
    const changes = vi.fn();
    host.onChange(changes);
    const slow = plugin('acme.slow', async (context) => {
      late = context;
      await new Promise<void>((resolve) => (finish = resolve));
      context.commands.register(command('late'));
    });
    const enabling = expect(host.enable(slow)).rejects.toThrow('Plugin acme.slow did not finish loading within 30 s');
    await vi.advanceTimersByTimeAsync(LOAD_TIMEOUT_MS);
    await enabling;
    changes.mockClear();
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.recordOf('acme.slow:late')).toBeUndefined();
    expect(host.getSnapshot()).toEqual([]);
    // Anything the context makes from now on is released at once.
    const timer = vi.fn();
    late!.scheduler.every(60_000, timer);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(timer).not.toHaveBeenCalled();
  });

  it('refuses missing dependencies and a second enable', async () => {
    const { host } = testHost();
    const user = plugin('acme.user', undefined, { dependencies: { 'acme.base': '1.0.0', 'acme.lib': '2.0.0' } });
    await expect(host.enable(user)).rejects.toThrow('Plugin acme.user requires acme.base, acme.lib to be enabled first');
    await host.enable(plugin('acme.base'));
    await expect(host.enable(plugin('acme.base'))).rejects.toThrow('Plugin already enabled: acme.base');
    await expect(host.enable(plugin('Bad'))).rejects.toThrow('Invalid plugin id: Bad');
  });
});

describe('disabling', () => {
  it('refuses while another plugin depends on it and changes nothing', async () => {
    const { host } = testHost();
    const unload = vi.fn();
    await host.enable(plugin('acme.base', (c) => void c.commands.register(command('a')), {}, unload));
    await host.enable(plugin('acme.user', undefined, { dependencies: { 'acme.base': '*' } }));
    await expect(host.disable('acme.base')).rejects.toThrow('Cannot disable acme.base: required by acme.user');
    expect(unload).not.toHaveBeenCalled();
    expect(commandIds(host)).toEqual(['a']);
    expect(await host.disable('acme.user')).toBe(true);
    expect(await host.disable('acme.base')).toBe(true);
    expect(await host.disable('acme.base')).toBe(false);
    expect(unload).toHaveBeenCalledOnce();
  });

  it('gives up on an onunload that never settles, cuts the plugin off and cleans up', async () => {
    vi.useFakeTimers();
    const { host, errors } = testHost();
    const heard = vi.fn();
    let context: Context | null = null;
    const stuck = plugin(
      'acme.stuck',
      (c) => {
        context = c;
        c.commands.register(command('a'));
        c.events.on('workspace.changed', heard);
      },
      { permissions: ['workspace.ui', 'data.read'] },
      () => new Promise(() => undefined),
    );
    await host.enable(stuck);
    const disabling = expect(host.disable('acme.stuck')).rejects.toThrow('Plugin acme.stuck did not finish unloading within 30 s');
    await vi.advanceTimersByTimeAsync(LOAD_TIMEOUT_MS);
    await disabling;
    expect(errors).toMatchObject([{ phase: 'unload', message: 'Plugin acme.stuck did not finish unloading within 30 s' }]);
    expect(host.isEnabled('acme.stuck')).toBe(false);
    expect(commandIds(host)).toEqual([]);
    host.emit('workspace.changed', {});
    expect(heard).not.toHaveBeenCalled();
    // What the hung unload still does reaches nothing.
    context!.views.register({ id: 'late', name: 'Late', mount: () => () => undefined });
    expect(host.getSnapshot()).toEqual([]);
    await expect(Promise.resolve().then(() => context!.data.objects.get('x'))).rejects.toThrow('Plugin acme.stuck is switched off');
    // Enabled again, the same object works as before.
    await host.enable(stuck);
    expect(commandIds(host)).toEqual(['a']);
    expect(() => context!.permissions.require('data.read')).not.toThrow();
  });
});

describe('replace', () => {
  const version = (v: string, onload: (c: Context) => void) => ({ ...plugin('acme.tool', onload), manifest: { ...plugin('acme.tool').manifest, version: v } });

  it('rolls back to the old object when the new one fails', async () => {
    const { host } = testHost();
    await host.enable(version('1.0.0', (c) => void c.commands.register(command('old'))));
    const outcome = await host.replace(
      version('2.0.0', () => {
        throw new Error('new is broken');
      }),
    );
    expect(outcome).toEqual({ replaced: false, rolledBack: true });
    expect(commandIds(host)).toEqual(['old']);
    expect(await host.replace(version('2.0.0', (c) => void c.commands.register(command('new'))))).toEqual({ replaced: true, rolledBack: false });
    expect(commandIds(host)).toEqual(['new']);
  });

  it('raises both failures when the rollback fails too', async () => {
    const { host } = testHost();
    let loads = 0;
    await host.enable(
      version('1.0.0', () => {
        loads += 1;
        if (loads > 1) {
          throw new Error('old is broken now');
        }
      }),
    );
    const failed = host.replace(
      version('2.0.0', () => {
        throw new Error('new is broken');
      }),
    );
    await expect(failed).rejects.toThrow('Plugin replacement failed and rollback failed: acme.tool');
    await expect(failed).rejects.toMatchObject({ errors: [new Error('new is broken'), new Error('old is broken now')] });
  });
});

describe('registrations', () => {
  it('tells listeners once about a burst of registrations', async () => {
    const { host } = testHost();
    let context: Context | null = null;
    await host.enable(plugin('acme.many', (c) => void (context = c)));
    const changes = vi.fn();
    host.onChange(changes);
    const disposables = Array.from({ length: 50 }, (_, i) => context!.commands.register(command(`c${i}`)));
    expect(changes).not.toHaveBeenCalled();
    await Promise.resolve();
    expect(changes).toHaveBeenCalledOnce();
    expect(commandIds(host)).toHaveLength(50);
    disposables.forEach((d) => d.dispose());
    await Promise.resolve();
    expect(changes).toHaveBeenCalledTimes(2);
    expect(commandIds(host)).toEqual([]);
  });

  it('holds change notices back while many plugins load, with the snapshot current meanwhile, and sends one', async () => {
    const { host } = testHost();
    const changes = vi.fn();
    host.onChange(changes);
    const seen: string[][] = [];
    const loading = host.holdingChanges(async () => {
      for (const id of ['acme.one', 'acme.two']) {
        await host.enable(plugin(id, (c) => void c.commands.register(command('go'))));
        await Promise.resolve();
        seen.push(host.getSnapshot().flatMap((entry) => entry.commands.map((c) => `${entry.pluginId}:${c.id}`)));
      }
      throw new Error('the load failed');
    });
    await expect(loading).rejects.toThrow('the load failed');
    expect(seen).toEqual([['acme.one:go'], ['acme.one:go', 'acme.two:go']]);
    expect(changes).toHaveBeenCalledOnce();
    // Nothing held: notices go out as before.
    await host.disable('acme.two');
    expect(changes).toHaveBeenCalledTimes(2);
  });

  it('clamps tab orders and skips unsupported tab types and slots with a report', async () => {
    const { host, errors } = testHost();
    const mount = () => undefined;
    await host.enable(
      plugin(
        'acme.tabs',
        (c) => {
          c.views.registerObjectTab({ id: 'high', label: 'H', objectTypes: ['project'], order: 250, mount });
          c.views.registerObjectTab({ id: 'low', label: 'L', objectTypes: ['acme.board'], order: -3.7, mount });
          c.views.registerObjectTab({ id: 'plain', label: 'P', objectTypes: ['table'], mount });
          c.views.registerObjectTab({ id: 'note', label: 'N', objectTypes: ['note'], mount });
          c.views.registerObjectTab({ id: 'none', label: 'N', objectTypes: [], mount });
          c.ui.registerSlot('workspace.nowhere', { id: 's' });
        },
        { permissions: ['workspace.ui'] },
      ),
    );
    expect(host.getSnapshot()[0].objectTabs.map((tab) => [tab.id, tab.order])).toEqual([
      ['high', 100],
      ['low', 0],
      ['plain', 50],
    ]);
    expect(errors.map((e) => [e.phase, e.message])).toEqual([
      [
        'load',
        'object tab "note": unsupported object type(s) note; supported types are space, folder, project, whiteboard, table or a plugin\'s own namespaced container type',
      ],
      [
        'load',
        'object tab "none": unsupported object type(s) (none given); supported types are space, folder, project, whiteboard, table or a plugin\'s own namespaced container type',
      ],
      [
        'load',
        'unknown UI slot "workspace.nowhere"; known slots are workspace.sidebar, workspace.ribbon, editor.toolbar, editor.footer, object.properties, settings.section, workspace.corner',
      ],
    ]);
  });

  it('checks permissions, ids and duplicates', async () => {
    const { host } = testHost();
    let context: Context | null = null;
    await host.enable(plugin('acme.plain', (c) => void (context = c)));
    const c = context!;
    expect(() => c.commands.register(command('fine'))).not.toThrow();
    expect(() => c.views.register({ id: 'v', title: 'V' })).toThrow('plugin acme.plain lacks permission workspace.ui');
    expect(() => c.ui.registerSlot('workspace.sidebar', { id: 's' })).toThrow('plugin acme.plain lacks permission workspace.ui');
    expect(() => c.ui.notice('hi')).toThrow('plugin acme.plain lacks permission workspace.ui');
    expect(() => c.editor.registerCodeBlockRenderer('mermaid', () => undefined)).toThrow('plugin acme.plain lacks permission editor.extension');
    expect(() => c.commands.register(command('  '))).toThrow('Empty registration id for plugin acme.plain');
    expect(() => c.commands.register(command(' fine '))).toThrow('Duplicate registration: acme.plain:fine');
    expect(() => c.commands.register({ ...command('block'), insertsBlock: { language: 'Mermaid' } })).toThrow(
      'Command block: insertsBlock.language must be a lowercase id',
    );
  });

  it('wraps commands: failures are reported and passed on, the name is read live', async () => {
    const { host, errors } = testHost();
    const own = command('fail', () => Promise.reject(new Error('no luck')));
    await host.enable(plugin('acme.cmd', (c) => void c.commands.register(own)));
    const [wrapped] = host.getSnapshot()[0].commands as { name: string; execute: () => Promise<unknown> }[];
    own.name = 'Renamed';
    expect(wrapped.name).toBe('Renamed');
    await expect(wrapped.execute()).rejects.toThrow('no luck');
    expect(errors).toMatchObject([{ phase: 'command', message: 'no luck' }]);
  });

  it('checks prose profile matches in order', async () => {
    const { host } = testHost();
    let context: Context | null = null;
    await host.enable(plugin('acme.prose', (c) => void (context = c), { permissions: ['editor.extension'] }));
    const register = (match: unknown) => () => context!.editor.registerProseProfile(match, { dashList: true });
    expect(register({ propEquals: { key: 'font', value: 1 }, types: ['note'] })).toThrow('propEquals.key must be prefixed "acme.prose."');
    expect(register({ types: ['note'] })).toThrow('cannot profile built-in type "note"');
    expect(register({ types: ['other.kind'] })).toThrow('registerProseProfile: type "other.kind" must be prefixed "acme.prose."');
    expect(register({ types: [] })).toThrow('registerProseProfile: match must specify `types` or `propEquals`');
    register({ types: ['acme.prose.b', 'acme.prose.a'] })();
    register({ propEquals: { key: 'acme.prose.font', value: 'serif' } })();
    await Promise.resolve();
    const [entry] = host.getSnapshot();
    expect(entry.proseProfiles.map((p) => p.pluginName)).toEqual(['ACME.PROSE', 'ACME.PROSE']);
    expect(host.recordOf('acme.prose:type:acme.prose.a,acme.prose.b')?.kind).toBe('proseProfile');
    expect(host.recordOf('acme.prose:prop:acme.prose.font=serif')?.kind).toBe('proseProfile');
  });
});

describe('events', () => {
  it('runs every handler even when one throws, and reports the throw', async () => {
    const { host, errors } = testHost();
    const heard: string[] = [];
    await host.enable(
      plugin('acme.a', (c) => {
        c.events.on('theme.changed', () => {
          throw new Error('handler broke');
        });
      }),
    );
    await host.enable(plugin('acme.b', (c) => void c.events.on('theme.changed', (p: { mode: string }) => heard.push(p.mode))));
    expect(() => host.emit('theme.changed', { mode: 'night' })).not.toThrow();
    expect(heard).toEqual(['night']);
    expect(errors).toMatchObject([{ pluginId: 'acme.a', phase: 'event', message: 'handler broke' }]);
  });
});
