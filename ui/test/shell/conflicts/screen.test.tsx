// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useTransport } from '../../../bridge';
import type { ConflictPair, StoredObject } from '../../../bridge/core';
import { notifyWorkspaceChanged } from '../../../bridge/events';
import { ConflictsScreen, type ConflictsServices } from '../../../shell/conflicts/ConflictsScreen';
import { isLeavingKey } from '../../../shell/conflicts/leave_guard';
import { fakeBridge, type FakeBridge } from '../../fake_bridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const doc = (...lines: string[]) => JSON.stringify({ type: 'doc', content: lines.map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })) });

function obj(id: string, content: string): StoredObject {
  return { id, type: 'note', title: id, content, props: '{}', created_at: 1, updated_at: 1, archived_at: null, trashed_at: null, parent_id: null };
}

let stamp = 's1';
const pair = (): ConflictPair => ({
  original: obj('orig', doc('a', 'b', 'c')),
  copy: obj('copy', doc('a', 'B', 'c')),
  originalStamp: stamp,
  copyStamp: 'c1',
  descriptor: { originalId: 'orig', copyId: 'copy', fields: ['content'] },
});

let root: Root | null = null;
let host: HTMLElement;
let outside: HTMLButtonElement;
let bridge: FakeBridge;
let services: ConflictsServices & { closed: number };

beforeEach(() => {
  stamp = 's1';
  bridge = fakeBridge({ sync_conflict_pair: () => pair() });
  host = document.createElement('div');
  outside = document.createElement('button');
  outside.textContent = 'Notes';
  document.body.append(outside, host);
  services = {
    closed: 0,
    flush: async () => undefined,
    openObject: vi.fn(),
    reloadOpen: vi.fn(),
    notice: vi.fn(),
    alert: vi.fn(),
    close: () => {
      services.closed += 1;
    },
  };
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  useTransport(null);
});

async function show(copyId: string | null = 'copy') {
  root = createRoot(host);
  await act(async () => root!.render(<ConflictsScreen copyId={copyId} services={services} />));
}

const button = (label: string) => {
  const found = [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label);
  if (found === undefined) {
    throw new Error(`no button ${label}`);
  }
  return found;
};
const dialog = () => document.querySelector('[role=alertdialog]');
const click = (target: HTMLElement) => act(() => target.click());
const press = (target: EventTarget, init: KeyboardEventInit) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  });

describe('the leave guard', () => {
  it.each<[string, KeyboardEventInit, boolean]>([
    ['F1', { key: 'F1' }, true],
    ['Alt+Left', { key: 'ArrowLeft', altKey: true }, true],
    ['Ctrl+K', { key: 'k', ctrlKey: true }, true],
    ['Ctrl+,', { key: ',', ctrlKey: true }, true],
    ['Ctrl+N', { key: 'N', ctrlKey: true }, true],
    ['Ctrl+= (interface size)', { key: '=', ctrlKey: true }, false],
    ['plain n', { key: 'n' }, false],
    ['Escape', { key: 'Escape' }, false],
  ])('%s leaves the screen: %s', (_name, init, leaves) => {
    expect(isLeavingKey(new KeyboardEvent('keydown', init))).toBe(leaves);
  });

  it('without choices lets clicks through and Escape closes', async () => {
    await show();
    const outsideClicks = vi.fn();
    outside.addEventListener('click', outsideClicks);
    click(outside);
    expect(outsideClicks).toHaveBeenCalledTimes(1);
    press(button('Keep saved version'), { key: 'Escape' });
    expect(services.closed).toBe(1);
  });

  it.each([
    ['a click outside', () => click(outside)],
    ['Escape inside', () => press(button('Keep both'), { key: 'Escape' })],
    ['Ctrl+N', () => press(window, { key: 'n', ctrlKey: true })],
    ['Close', () => click(button('Close'))],
  ])('holds %s behind "Discard choices?" and performs it after discarding', async (_name, leave) => {
    await show();
    const outsideClicks = vi.fn();
    outside.addEventListener('click', outsideClicks);
    const shellKeys = vi.fn();
    const onKey = (event: KeyboardEvent) => event.ctrlKey && event.key === 'n' && shellKeys();
    window.addEventListener('keydown', onKey);
    click(button('Keep saved version'));
    expect(host.textContent).toContain('0 differences remaining');

    leave();
    expect(dialog()?.textContent).toContain('Discard choices?');
    expect(document.activeElement).toBe(button('Keep reviewing'));
    press(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(button('Discard choices'));
    press(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(button('Keep reviewing'));
    // Escape in the dialog closes it and nothing else.
    press(document.activeElement!, { key: 'Escape' });
    expect(dialog()).toBeNull();
    expect([outsideClicks.mock.calls.length, shellKeys.mock.calls.length, services.closed]).toEqual([0, 0, 0]);

    leave();
    click(button('Keep reviewing'));
    expect(host.textContent).toContain('0 differences remaining');
    leave();
    click(button('Discard choices'));
    expect(dialog()).toBeNull();
    expect(host.textContent).toContain('1 difference remaining');
    expect(outsideClicks.mock.calls.length + shellKeys.mock.calls.length + services.closed).toBe(1);
    window.removeEventListener('keydown', onKey);
  });
});

describe('while applying', () => {
  it('swallows clicks outside without asking, and Close does nothing', async () => {
    bridge.on('sync_conflict_resolve', () => new Promise(() => undefined));
    await show();
    const outsideClicks = vi.fn();
    outside.addEventListener('click', outsideClicks);
    click(button('Keep both'));
    await act(async () => button('Apply resolution').click());
    await vi.waitFor(() => expect(bridge.callsOf('sync_conflict_resolve')).toHaveLength(1));
    expect(host.textContent).toContain('Loading…');
    click(outside);
    click(button('Close'));
    expect([outsideClicks.mock.calls.length, services.closed, dialog()]).toEqual([0, 0, null]);
  });
});

describe('a change during review', () => {
  it('disables the choices until "Review again"', async () => {
    await show();
    click(button('Keep current'));
    stamp = 's2';
    await act(async () => {
      notifyWorkspaceChanged();
      await Promise.resolve();
    });
    await vi.waitFor(() => expect(document.querySelector('[role=alert]')?.textContent).toContain('This note changed. Review it again.'));
    expect(button('Keep both').disabled).toBe(true);
    expect(button('Apply resolution').disabled).toBe(true);
    // The choice made is still held: Review again asks first.
    click(button('Review again'));
    await act(async () => button('Discard choices').click());
    await vi.waitFor(() => expect(document.querySelector('[role=alert]')).toBeNull());
    expect(button('Keep both').disabled).toBe(false);
    expect(bridge.callsOf('sync_conflict_pair').at(-1)).toEqual({ copyId: 'copy', originalId: 'orig' });
  });
});

describe('the queue', () => {
  it('lists entries with their titles and opens one', async () => {
    bridge.on('sync_conflict_list', () => [{ descriptor: { copyId: 'copy', originalId: 'orig', fields: ['content'] }, title: '', copyTitle: 'Peer copy', createdAt: 0 }]);
    await show(null);
    expect(host.textContent).toContain('Review conflicts');
    expect(host.textContent).toContain('Untitled note');
    expect(button('Next').disabled).toBe(true);
    await act(async () => document.querySelector<HTMLButtonElement>('.core-conflicts-entry')!.click());
    await vi.waitFor(() => expect(host.textContent).toContain('Difference 1'));
  });
});
