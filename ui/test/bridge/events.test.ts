import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HELD_RELOAD_GAP_MS, holdWorkspaceReloads, notifyWorkspaceChanged, onWorkspaceChangedEvery } from '../../bridge/events';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a workspace listener heard at most once per gap', () => {
  it('hears the first change of a burst at once and the rest once at the end of the gap', () => {
    const heard: number[] = [];
    const stop = onWorkspaceChangedEvery(250, () => heard.push(Date.now()));
    const start = Date.now();
    for (let change = 0; change < 40; change += 1) {
      notifyWorkspaceChanged();
      vi.advanceTimersByTime(10);
    }
    // 40 changes over 400 ms: at once, at the end of the first gap, then at the end of the next.
    vi.advanceTimersByTime(1_000);
    expect(heard.map((at) => at - start)).toEqual([0, 250, 500]);
    // A change after a quiet spell is heard at once again.
    notifyWorkspaceChanged();
    expect(heard).toHaveLength(4);
    stop();
  });

  it('hears nothing more once stopped, not even a change waiting for its gap', () => {
    const heard: string[] = [];
    const stop = onWorkspaceChangedEvery(250, () => heard.push('changed'));
    notifyWorkspaceChanged();
    notifyWorkspaceChanged();
    stop();
    vi.advanceTimersByTime(1_000);
    notifyWorkspaceChanged();
    expect(heard).toEqual(['changed']);
  });
});

describe('workspace listeners while reloads are held', () => {
  it('hear a held run of changes once, when the last hold ends', () => {
    const heard: number[] = [];
    const stop = onWorkspaceChangedEvery(250, () => heard.push(Date.now()));
    const start = Date.now();
    const outer = holdWorkspaceReloads();
    const inner = holdWorkspaceReloads();
    for (let change = 0; change < 300; change += 1) {
      notifyWorkspaceChanged();
      vi.advanceTimersByTime(10);
    }
    inner();
    // Releasing the same hold again does not end the outer one.
    inner();
    expect(heard).toEqual([]);
    outer();
    expect(heard.map((at) => at - start)).toEqual([3_000]);
    // Afterwards the usual gap holds again: the next change waits for it.
    notifyWorkspaceChanged();
    vi.advanceTimersByTime(250);
    expect(heard.map((at) => at - start)).toEqual([3_000, 3_250]);
    stop();
  });

  it('hear a long held run every HELD_RELOAD_GAP_MS, and nothing at the release when nothing changed since', () => {
    const heard: number[] = [];
    const stop = onWorkspaceChangedEvery(250, () => heard.push(Date.now()));
    const start = Date.now();
    const release = holdWorkspaceReloads();
    for (let change = 0; change < 25; change += 1) {
      notifyWorkspaceChanged();
      vi.advanceTimersByTime(1_000);
    }
    expect(heard.map((at) => at - start)).toEqual([HELD_RELOAD_GAP_MS, 2 * HELD_RELOAD_GAP_MS]);
    vi.advanceTimersByTime(HELD_RELOAD_GAP_MS);
    expect(heard).toHaveLength(3);
    release();
    expect(heard).toHaveLength(3);
    stop();
  });

  it('let a stopped listener hear nothing at the release', () => {
    const heard: string[] = [];
    const stop = onWorkspaceChangedEvery(250, () => heard.push('changed'));
    const release = holdWorkspaceReloads();
    notifyWorkspaceChanged();
    stop();
    release();
    vi.advanceTimersByTime(HELD_RELOAD_GAP_MS);
    expect(heard).toEqual([]);
  });
});
