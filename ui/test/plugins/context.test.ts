// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MAX_SCHEDULE_MS, schedulePeriod } from '../../plugins/context';
import { ExtensionHost } from '../../plugins/host';
import { coreDataApi } from '../../bridge/data_api';
import { fakeBridge, type FakeBridge } from '../fake_bridge';
import { command, plugin, testHost, type Context } from './plugin_fixture';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = fakeBridge({ show_notification: () => null });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function contextOf(host: ExtensionHost, id: string, extra: Record<string, unknown> = {}): Promise<Context> {
  let context: Context | null = null;
  await host.enable(plugin(id, (c) => void (context = c), extra));
  return context!;
}

const shellUi = () => ({ openView: vi.fn(), openHelp: vi.fn(), openSyncConflicts: vi.fn(), openPluginSettings: vi.fn() });

describe('navigation gates', () => {
  it('needs a gesture, and refuses a second navigation within a second', async () => {
    vi.useFakeTimers();
    const { host } = testHost();
    const ui = shellUi();
    host.setShellUi(ui);
    const c = await contextOf(host, 'acme.nav', { permissions: ['workspace.ui'] });
    expect(() => c.ui.openHelp('getting-started')).toThrow('openHelp only works right after the user clicks or presses a key in this plugin');
    c.commands.register(
      command('help', () => {
        c.ui.openHelp('page', 'slug');
        c.ui.openHelp('page');
      }),
    );
    const [run] = host.getSnapshot()[0].commands as { execute: () => void }[];
    expect(() => run.execute()).toThrow('openHelp was called again too soon');
    expect(ui.openHelp).toHaveBeenCalledOnce();
    expect(ui.openHelp).toHaveBeenCalledWith('page', 'slug');
    vi.advanceTimersByTime(1_000);
    expect(() => c.ui.openHelp()).toThrow('openHelp only works right after');
  });

  it('ignores clicks made by script, even inside the plugin\'s element', () => {
    const host = new ExtensionHost(coreDataApi, { inShell: false, storage: null, document });
    const element = document.createElement('div');
    element.setAttribute('data-plugin', 'acme.nav');
    document.body.append(element);
    element.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(() => host.requireUserGesture('acme.nav', 'pickImage')).toThrow('pickImage only works right after');
  });

  it('checks copy ids, plugin ids and registered views', async () => {
    const { host } = testHost();
    const ui = shellUi();
    host.setShellUi(ui);
    host.setUserGestureCheck(() => true);
    const c = await contextOf(host, 'acme.nav', { permissions: ['workspace.ui'] });
    expect(() => c.ui.openSyncConflicts('not-a-copy')).toThrow('Invalid copy id');
    expect(() => c.ui.openPluginSettings('')).toThrow('openPluginSettings needs a plugin id');
    // A command of that id is no view.
    const sameId = c.commands.register(command('board'));
    await expect(c.ui.openView('board')).rejects.toThrow('Plugin acme.nav has no registered view "board"');
    sameId.dispose();
    c.views.register({ id: 'board', title: 'Board' });
    await expect(c.ui.openView('board')).resolves.toBe(true);
    expect(ui.openView).toHaveBeenCalledWith('acme.nav:board');
  });

  it('fails overlay calls until the shell configures them', async () => {
    const { host } = testHost();
    const c = await contextOf(host, 'acme.ui', { permissions: ['workspace.ui'] });
    expect(() => c.ui.notice('hi')).toThrow('Core overlay API is not configured for this ExtensionHost');
    const notice = vi.fn(() => 'shown');
    host.setOverlayApi({ notice });
    expect(c.ui.notice('hi', { timeoutMs: 5 })).toBe('shown');
    expect(notice).toHaveBeenCalledWith('acme.ui', 'hi', { timeoutMs: 5 });
  });
});

describe('scheduler', () => {
  it.each([
    [1_000, 60_000],
    [90_000, 90_000],
    [Infinity, 60_000],
    [Number.NaN, 60_000],
    ['5', 60_000],
    [2 ** 40, MAX_SCHEDULE_MS],
  ])('%s ms runs every %s ms', (given, period) => {
    expect(schedulePeriod(given)).toBe(period);
  });

  it('runs once a minute, reports failures and goes on; stops with the plugin', async () => {
    vi.useFakeTimers();
    const { host, errors } = testHost();
    const task = vi.fn().mockRejectedValueOnce(new Error('tick failed'));
    await host.enable(plugin('acme.tick', (c) => void c.scheduler.every(1_000, task)));
    await vi.advanceTimersByTimeAsync(59_999);
    expect(task).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(60_001);
    expect(task).toHaveBeenCalledTimes(2);
    expect(errors).toMatchObject([{ phase: 'scheduler', message: 'tick failed' }]);
    await host.disable('acme.tick');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(task).toHaveBeenCalledTimes(2);
  });
});

describe('notifications', () => {
  it('show in the page when it has focus, else on the desktop', async () => {
    const { host } = testHost();
    const inApp = vi.fn();
    host.setInAppNotice(inApp);
    const c = await contextOf(host, 'acme.note', { permissions: ['notifications'] });
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    await c.notifications.show({ title: 'Done', body: 'All synced' });
    await c.notifications.show({ title: 'Done' });
    expect(inApp.mock.calls).toEqual([['Done — All synced'], ['Done']]);
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    await c.notifications.show({ title: 'Later', body: 'x' });
    expect(bridge.callsOf('show_notification')).toEqual([{ title: 'Later', body: 'x' }]);
    const denied = await contextOf(host, 'acme.quiet');
    await expect(denied.notifications.show({ title: 'x' })).rejects.toThrow('plugin acme.quiet lacks permission notifications');
  });
});

describe('i18n', () => {
  it('hands the package translations to the translator and reads the locale live', async () => {
    const { host } = testHost();
    let locale = 'en-GB';
    host.setTranslator({
      translate: (pluginId, key, values, own) => `${pluginId}|${key}|${JSON.stringify(values)}|${JSON.stringify(own)}`,
      locale: () => locale,
    });
    host.setPluginLocales('acme.words', { pl: { Open: 'Otwórz' } });
    const c = await contextOf(host, 'acme.words');
    expect(c.i18n.t('Open', { n: 1 })).toBe('acme.words|Open|{"n":1}|{"pl":{"Open":"Otwórz"}}');
    locale = 'pl-PL';
    expect(c.i18n.locale).toBe('pl-PL');
    host.setPluginLocales('acme.words', {});
    expect(c.i18n.t('Open')).toBe('acme.words|Open|undefined|undefined');
  });

  it('answers the key and en-GB before the shell sets a translator', async () => {
    const { host } = testHost();
    const c = await contextOf(host, 'acme.words');
    expect([c.i18n.t('Open'), c.i18n.locale]).toEqual(['Open', 'en-GB']);
  });
});

describe('code blocks', () => {
  it('draws SVG with the first renderer of the language that has enabled plugins behind it', async () => {
    const { host } = testHost();
    const editor = { permissions: ['editor.extension'] };
    const first = await contextOf(host, 'acme.first', editor);
    const second = await contextOf(host, 'acme.second', editor);
    first.editor.registerCodeBlockRenderer(' Chart ', () => undefined, { persistent: 'yes' });
    second.editor.registerCodeBlockRenderer('chart', () => undefined, { toSvg: (source: string, mode: string) => `<svg>${source}|${mode}</svg>` });
    const c = await contextOf(host, 'acme.reader');
    // The first registration has no toSvg: no SVG, even though a later one could.
    expect(await c.editor.renderCodeBlockSvg('CHART', 1)).toBeNull();
    await host.disable('acme.first');
    expect(await c.editor.renderCodeBlockSvg(' chart ', 1, { mode: 'night' })).toBe('<svg>1|night</svg>');
    expect(await c.editor.renderCodeBlockSvg('chart', 'x', { mode: 'dusk' })).toBe('<svg>x|paper</svg>');
    expect(await c.editor.renderCodeBlockSvg('table', 'x')).toBeNull();
    expect(host.getSnapshot('acme.second')[0].codeBlocks).toMatchObject([{ id: 'chart', persistent: false }]);
  });
});
