// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { StoredObject } from '../../../bridge/core';
import { notifyWorkspaceChanged } from '../../../bridge/events';
import { toMarkdown } from '../../../editor/content_format';
import { formatMoment } from '../../../i18n';
import { HistoryPanel, type HistoryPanelProps } from '../../../editor/history/HistoryPanel';
import { fakeBridge, type FakeBridge } from '../../fake_bridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const doc = (text: string) => JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });

const note: StoredObject = {
  id: 'n1',
  type: 'note',
  title: 'Plan',
  content: doc('now'),
  props: '{}',
  created_at: 1,
  updated_at: 3,
  archived_at: null,
  trashed_at: null,
  parent_id: null,
};

// Version 2 is the note as it is now; version 1 an older text with code.
const versions: Record<number, { title: string; content: string }> = {
  2: { title: 'Plan', content: note.content },
  1: { title: 'Plan (old)', content: JSON.stringify({ type: 'doc', content: [
    { type: 'paragraph', content: [{ type: 'text', text: '# Old heading' }] },
    { type: 'paragraph', content: [{ type: 'text', text: '```js' }] },
    { type: 'paragraph', content: [{ type: 'text', text: 'x()' }] },
    { type: 'paragraph', content: [{ type: 'text', text: '```' }] },
  ] }) },
};

function backend(order: string[]): FakeBridge {
  let entries = [
    { id: 2, ts: 2_000, source: 'local', size: 10 },
    { id: 1, ts: 1_000, source: 'sync', size: 10 },
  ];
  return fakeBridge({
    list_history: () => entries,
    get_history_entry: ({ id }) => ({ id, ts: 0, source: 'local', patch: JSON.stringify({ ...versions[id as number], props: '{}' }) }),
    restore_version: ({ versionId }) => {
      order.push(`restore ${String(versionId)}`);
      return { ...note, ...versions[versionId as number], updated_at: 9 };
    },
    delete_history_entry: ({ id }) => {
      entries = entries.filter((e) => e.id !== id);
      return true;
    },
    clear_history: () => {
      const n = entries.length;
      entries = [];
      return n;
    },
  });
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.useRealTimers();
});

async function mount(overrides: Partial<HistoryPanelProps> = {}) {
  const host = document.createElement('div');
  document.body.replaceChildren(host);
  const seen = { restored: [] as StoredObject[], errors: [] as string[], notices: [] as string[], closed: 0 };
  const props: HistoryPanelProps = {
    object: note,
    isNote: true,
    toMarkdown,
    onRestored: (o) => seen.restored.push(o),
    onError: (e) => seen.errors.push(e),
    onNotice: (n) => seen.notices.push(n),
    onClose: () => seen.closed++,
    ...overrides,
  };
  root = createRoot(host);
  await act(async () => root!.render(<HistoryPanel {...props} />));
  return { host, seen };
}

const flush = () => act(async () => {});
const rows = (host: HTMLElement) => [...host.querySelectorAll<HTMLButtonElement>('.core-history-row')];
const button = (host: HTMLElement, cls: string) => host.querySelector<HTMLButtonElement>(cls);

describe('HistoryPanel', () => {
  it('marks the newest matching version current and previews an older one read-only without code toolbars', async () => {
    const bridge = backend([]);
    const { host } = await mount();
    expect(rows(host).map((r) => r.querySelector('.core-history-source')!.textContent)).toEqual(['This device · Current', 'Another device']);

    await act(async () => rows(host)[0].click());
    expect(button(host, '.core-history-restore')).toBeNull();

    await act(async () => rows(host)[1].click());
    const rendered = host.querySelector('.core-history-rendered.core-plugin-guide')!;
    expect(rendered.querySelector('h1')!.textContent).toBe('Old heading');
    expect(rendered.querySelector('pre code')!.textContent).toBe('x()');
    expect(rendered.querySelector('.core-code-toolbar')).toBeNull();
    expect(rendered.querySelector('[contenteditable="true"]')).toBeNull();
    expect(bridge.callsOf('get_history_entry').at(-1)).toEqual({ objectId: 'n1', id: 1 });
  });

  it('shows only the title and a message for other kinds', async () => {
    backend([]);
    const { host } = await mount({ isNote: false, object: { ...note, type: 'whiteboard' } });
    await act(async () => rows(host)[1].click());
    expect(host.querySelector('.core-history-rendered')).toBeNull();
    expect(host.querySelector('.core-history-other')!.textContent).toBe('Plan (old) — Preview is available for notes only.');
  });

  it('restores after the before-restore action, reports it and reloads', async () => {
    const order: string[] = [];
    const bridge = backend(order);
    const { host, seen } = await mount({
      beforeRestore: async () => {
        await Promise.resolve();
        order.push('flush');
      },
    });
    await act(async () => rows(host)[1].click());
    const listed = bridge.callsOf('list_history').length;
    await act(async () => button(host, '.core-history-restore')!.click());
    expect(order).toEqual(['flush', 'restore 1']);
    expect(seen.restored.map((o) => o.title)).toEqual(['Plan (old)']);
    expect(seen.notices).toEqual([`Restored the version from ${formatMoment(1_000)}.`]);
    expect(host.querySelector('.core-history-preview')).toBeNull();
    expect(bridge.callsOf('list_history').length).toBeGreaterThan(listed);
  });

  it('passes command errors to the error callback and stays open', async () => {
    const bridge = backend([]);
    bridge.on('restore_version', () => {
      throw new Error('That version no longer exists.');
    });
    const { host, seen } = await mount();
    await act(async () => rows(host)[1].click());
    await act(async () => button(host, '.core-history-restore')!.click());
    expect(seen.errors).toEqual(['That version no longer exists.']);
    expect(host.querySelector('.core-history-panel')).not.toBeNull();
    expect(seen.closed).toBe(0);
  });

  it('deletes a version, reloads on workspace changes and closes on Escape', async () => {
    const bridge = backend([]);
    const { host, seen } = await mount();
    await act(async () => rows(host)[1].click());
    await act(async () => button(host, '.core-history-delete')!.click());
    expect(bridge.callsOf('delete_history_entry')).toEqual([{ objectId: 'n1', id: 1 }]);
    expect(rows(host)).toHaveLength(1);

    const before = bridge.callsOf('list_history').length;
    await act(async () => notifyWorkspaceChanged());
    expect(bridge.callsOf('list_history').length).toBe(before + 1);

    act(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(seen.closed).toBe(1);
  });

  it('clears only on a second click within 2,500 ms', async () => {
    vi.useFakeTimers();
    const bridge = backend([]);
    const { host } = await mount();
    await flush();
    const clear = () => button(host, '.core-history-clear')!;

    await act(async () => clear().click());
    expect(clear().textContent).toBe('Click again to clear all versions');
    await act(async () => vi.advanceTimersByTime(3_000));
    expect(clear().textContent).toBe('Clear history');
    expect(bridge.callsOf('clear_history')).toEqual([]);

    await act(async () => clear().click());
    await act(async () => vi.advanceTimersByTime(2_000));
    await act(async () => clear().click());
    expect(bridge.callsOf('clear_history')).toEqual([{ objectId: 'n1' }]);
    expect(host.querySelector('.core-history-empty')!.textContent).toBe('No earlier versions yet.');
    expect(host.querySelector('.core-history-clear')).toBeNull();
  });
});
