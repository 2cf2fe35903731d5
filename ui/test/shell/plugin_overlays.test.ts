// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MAX_SCHEDULE_MS } from '../../plugins/context';
import { createPluginHost, runtimeErrorLine } from '../../shell/plugin_host';
import { createOverlayApi, type OverlayDeps } from '../../shell/plugins/overlay_api';
import { cleanText, menuPosition, noticeTimeout, OverlayStack } from '../../shell/plugins/overlay_stack';
import { markdownHtml } from '../../shell/plugins/markdown_html';
import { fakeBridge } from '../fake_bridge';
import { plugin, type Context } from '../plugins/plugin_fixture';

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function api(stack = new OverlayStack(), extra: Partial<OverlayDeps> = {}) {
  const timers: { run: () => void; ms: number }[] = [];
  const deps: OverlayDeps = {
    stack,
    pluginName: (id) => `Name of ${id}`,
    viewport: () => ({ width: 1280, height: 800 }),
    openObject: async () => undefined,
    renderMarkdown: (markdown) => markdown,
    mountSelect: () => ({ dispose: () => undefined }),
    mountDatePicker: () => ({ dispose: () => undefined }),
    exports: { writeExport: async () => '/x', saveExportBinary: async () => '/x', saveExportBinaryAs: async () => null },
    setTimer: (run, ms) => void timers.push({ run, ms }),
    ...extra,
  };
  return { ui: createOverlayApi(deps), stack, timers };
}

describe('plugin text on overlays', () => {
  it('drops control and direction characters and cuts by characters', () => {
    expect(cleanText('pay\u202Etxt.exe', 300)).toBe('paytxt.exe');
    expect(cleanText('a\u0000b\u0085c\u200Fd\u2066e\n', 300)).toBe('abcde');
    expect(cleanText('😀😀😀', 2)).toBe('😀😀');
    expect(cleanText({ toString: () => { throw new Error('no'); } }, 10)).toBe('');
    expect(cleanText(null, 10)).toBe('');
  });

  it.each([
    [undefined, 4000],
    [Number.NaN, 4000],
    [Infinity, 4000],
    [2500, 2500],
    [2 ** 40, MAX_SCHEDULE_MS],
    [-5, 0],
  ])('a notice timeout of %s lasts %s ms', (given, ms) => {
    expect(noticeTimeout(given)).toBe(ms);
  });

  it.each([
    [5000, 5000, { x: 1080, y: 720 }],
    [-10, 12.6, { x: 0, y: 13 }],
    ['a', null, { x: 0, y: 0 }],
  ])('a menu at (%s, %s) in 1280×800 shows at %j', (x, y, at) => {
    expect(menuPosition(x, y, 1280, 800)).toEqual(at);
  });
});

describe('the overlay stack', () => {
  it('offers 500 of 600 suggestions, and Escape resolves null', async () => {
    const { ui, stack } = api();
    const items = Array.from({ length: 600 }, (_, i) => ({ n: i }));
    const picked = ui.suggest('acme.a', items, (item: { n: number }) => `Item ${item.n}`, { placeholder: 'Find' }) as Promise<unknown>;
    const top = stack.shown().top!;
    expect(top.kind === 'suggest' && top.entries.length).toBe(500);
    expect(top.kind === 'suggest' && top.entries[499].label).toBe('Item 499');
    expect(stack.closeTop()).toBe(true);
    await expect(picked).resolves.toBeNull();
  });

  it('shows only the newest non-notice overlay; a confirm under a modal shows once the modal closes', async () => {
    const { ui, stack } = api();
    const answer = ui.confirm('acme.a', 'Delete?', { title: 'Sure', danger: true }) as Promise<boolean>;
    const notice = ui.notice('acme.a', 'Saved') as { dispose(): void };
    const modal = ui.modal('acme.b', { title: 'Panel', mount: () => undefined }) as { dispose(): void };
    expect(stack.shown().top).toMatchObject({ kind: 'modal', title: 'Panel', source: 'Name of acme.b' });
    expect(stack.shown().notices).toHaveLength(1);
    modal.dispose();
    const confirm = stack.shown().top!;
    expect(confirm).toMatchObject({ kind: 'confirm', message: 'Delete?', danger: true });
    stack.close(confirm.key, true);
    await expect(answer).resolves.toBe(true);
    notice.dispose();
    expect(stack.shown()).toEqual({ notices: [], top: null });
  });

  it('keeps the first 40 menu items, clamps the place, and closes a notice after its time', () => {
    const { ui, stack, timers } = api();
    const items = Array.from({ length: 45 }, (_, i) => ({ id: `i${i}`, label: `Item ${i}`, onSelect: () => undefined }));
    ui.menu('acme.a', items, { x: 5000, y: 5000 });
    expect(stack.shown().top).toMatchObject({ kind: 'menu', x: 1080, y: 720 });
    expect(stack.shown().top?.kind === 'menu' && stack.shown().top).toHaveProperty('items.length', 40);
    ui.notice('acme.a', 'x'.repeat(400), { timeoutMs: 1000, action: { label: 'Open' } });
    const [notice] = stack.shown().notices;
    expect(notice).toMatchObject({ action: null });
    expect(notice.kind === 'notice' && notice.message.length).toBe(300);
    expect(timers.map((timer) => timer.ms)).toEqual([1000]);
    timers[0].run();
    expect(stack.shown().notices).toEqual([]);
  });

  it('renders markdown without images or code toolbars', () => {
    const html = markdownHtml(document, '# Title\n\n![pic](a.png)\n\n```js\nlet a = 1;\n```');
    expect(html).toContain('Title');
    expect(html).toContain('let a = 1;');
    expect(html).not.toMatch(/<img|core-code-toolbar/);
  });
});

describe('overlays in the page host', () => {
  it('closes a plugin\'s overlays when it is disabled, and passes export answers through', async () => {
    const bridge = fakeBridge({ save_export_binary_as: () => null, write_export: (args) => `/exports/${String(args.filename)}` });
    const page = createPluginHost();
    let context: Context | null = null;
    await page.host.enable(plugin('acme.a', (c) => void (context = c), { permissions: ['workspace.ui'] }));
    const c = context! as Context;
    await expect(c.ui.exportBinaryAs('a.bin', 'AAAA', 'application/octet-stream')).resolves.toBeNull();
    await expect(c.ui.exportFile('a.txt', 'hi')).resolves.toBe('/exports/a.txt');
    expect(bridge.callsOf('save_export_binary_as')).toEqual([{ filename: 'a.bin', dataBase64: 'AAAA' }]);
    const confirm = c.ui.confirm('Go on?');
    const pick = c.ui.suggest(['a'], String);
    expect(page.overlays.shown().top?.source).toBe('ACME.A');
    await page.host.disable('acme.a');
    await expect(confirm).resolves.toBe(false);
    await expect(pick).resolves.toBeNull();
  });

  it('writes each runtime error as one console line', async () => {
    fakeBridge();
    const lines: unknown[] = [];
    vi.spyOn(console, 'error').mockImplementation((line: unknown) => void lines.push(line));
    const page = createPluginHost();
    await expect(page.host.enable(plugin('acme.bad', () => { throw new Error('broken'); }))).rejects.toThrow('broken');
    expect(lines).toContain('[Corvane] plugin acme.bad@1.0.0 load failed: broken');
    expect(runtimeErrorLine({ pluginId: 'p', version: '2', phase: 'command', message: 'm', cause: null })).toBe('[Corvane] plugin p@2 command failed: m');
  });
});
