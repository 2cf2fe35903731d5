// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useTransport } from '../../bridge';
import { installUpdate } from '../../bridge/core';
import { FLUSH_POLL_LIMIT, FLUSH_POLL_MS, installQuitHandshake, QUIT_REQUESTED, registerQuitFlush, type OpenObjectSession } from '../../shell/quit';
import { fakeBridge } from '../fake_bridge';

// A session whose save takes `saveMs` (or never ends when null).
function session(dirty: boolean, saveMs: number | null, savingAlready = false) {
  const state = { dirty, saving: savingAlready, saves: 0 };
  const s: OpenObjectSession & { saves: number } = {
    get dirty() {
      return state.dirty;
    },
    get saving() {
      return state.saving;
    },
    get saves() {
      return state.saves;
    },
    save() {
      state.saves += 1;
      state.saving = true;
      return new Promise<void>((resolve) => {
        if (saveMs !== null) {
          setTimeout(() => {
            state.saving = false;
            state.dirty = false;
            resolve();
          }, saveMs);
        }
      });
    },
  };
  return s;
}

let undo: (() => void) | null = null;
afterEach(() => {
  undo?.();
  undo = null;
  useTransport(null);
  vi.useRealTimers();
});

function quitAt(bridge: ReturnType<typeof fakeBridge>) {
  const times: number[] = [];
  bridge.on('quit_app', () => {
    times.push(Date.now());
    return null;
  });
  return times;
}

describe('quit hand-shake', () => {
  it('with nothing dirty (or no session at all) invokes quit_app at once', async () => {
    for (const current of [null, session(false, 100)]) {
      const bridge = fakeBridge();
      const times = quitAt(bridge);
      undo = installQuitHandshake(() => current, () => undefined);
      window.dispatchEvent(new Event(QUIT_REQUESTED));
      await vi.waitFor(() => expect(times).toHaveLength(1));
      expect(current?.saves ?? 0).toBe(0);
      undo();
    }
  });

  it('saves a dirty note and waits for the save before quitting', async () => {
    vi.useFakeTimers({ now: 0 });
    const bridge = fakeBridge();
    const times = quitAt(bridge);
    const s = session(true, 420);
    undo = installQuitHandshake(() => s, () => undefined);
    window.dispatchEvent(new Event(QUIT_REQUESTED));
    await vi.advanceTimersByTimeAsync(400);
    expect(times).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(times).toEqual([450]);
    expect(s.saves).toBe(1);
  });

  it('waits at most 40 × 50 ms for a save in flight, then quits anyway', async () => {
    vi.useFakeTimers({ now: 0 });
    const bridge = fakeBridge();
    const times = quitAt(bridge);
    // A save started by the object page that never ends: the flush must not start another.
    const s = session(true, null, true);
    undo = installQuitHandshake(() => s, () => undefined);
    window.dispatchEvent(new Event(QUIT_REQUESTED));
    await vi.advanceTimersByTimeAsync(FLUSH_POLL_MS * FLUSH_POLL_LIMIT - 1);
    expect(times).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(times).toEqual([2000]);
    expect(s.saves).toBe(0);
  });

  it('runs the same flush before an update install; a failing save does not stop quitting', async () => {
    vi.useFakeTimers({ now: 0 });
    const bridge = fakeBridge({ update_install: () => null });
    const s = session(true, 120);
    undo = installQuitHandshake(() => s, () => undefined);
    const install = installUpdate();
    await vi.advanceTimersByTimeAsync(100);
    expect(bridge.callsOf('update_install')).toEqual([]);
    await vi.advanceTimersByTimeAsync(50);
    await install;
    expect(bridge.callsOf('update_install')).toEqual([{}]);

    const times = quitAt(bridge);
    const failing: OpenObjectSession = { dirty: true, saving: false, save: () => Promise.reject(new Error('disk full')) };
    undo();
    undo = installQuitHandshake(() => failing, () => undefined);
    window.dispatchEvent(new Event(QUIT_REQUESTED));
    await vi.advanceTimersByTimeAsync(FLUSH_POLL_MS);
    expect(times).toEqual([150 + FLUSH_POLL_MS]);
  });

  it('waits for registered views beside the open object, within the same bound', async () => {
    vi.useFakeTimers({ now: 0 });
    const bridge = fakeBridge();
    const times = quitAt(bridge);
    const calls: string[] = [];
    const panel = registerQuitFlush(() => {
      calls.push('panel');
      return new Promise((resolve) => setTimeout(resolve, 300));
    });
    const gone = registerQuitFlush(async () => {
      calls.push('gone');
    });
    gone();
    undo = installQuitHandshake(() => session(true, 120), () => undefined);
    window.dispatchEvent(new Event(QUIT_REQUESTED));
    await vi.advanceTimersByTimeAsync(299);
    expect(times).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(times).toEqual([300]);
    expect(calls).toEqual(['panel']);
    panel();

    const stuck = registerQuitFlush(() => new Promise(() => undefined));
    window.dispatchEvent(new Event(QUIT_REQUESTED));
    await vi.advanceTimersByTimeAsync(FLUSH_POLL_MS * FLUSH_POLL_LIMIT);
    expect(times).toEqual([300, 300 + FLUSH_POLL_MS * FLUSH_POLL_LIMIT]);
    stuck();
  });

  it('after uninstall a quit request is not answered', async () => {
    const bridge = fakeBridge();
    const times = quitAt(bridge);
    installQuitHandshake(() => null, () => undefined)();
    window.dispatchEvent(new Event(QUIT_REQUESTED));
    await new Promise((r) => setTimeout(r, 5));
    expect(times).toEqual([]);
  });
});
