import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { notifyWorkspaceChanged, onWorkspaceChangedEvery } from '../../bridge/events';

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
