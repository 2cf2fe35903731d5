import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { HEARTBEAT_INTERVAL_MS, MCP_CLEANUP_CHANGED, startCleanupHeartbeat, type HeartbeatDeps } from '../../shell/cleanup_heartbeat';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function rig(lists: string[][]) {
  const beats: (string | null)[] = [];
  const waiting: number[] = [];
  const arrived: string[] = [];
  let pass = 0;
  const deps: HeartbeatDeps = {
    beat: async (favouriteId) => void beats.push(favouriteId),
    list: async () => (lists[Math.min(pass++, lists.length - 1)] ?? []).map((id) => ({ id })),
    setWaiting: (count) => void waiting.push(count),
    arrived: (id) => void arrived.push(id),
  };
  return { deps, beats, waiting, arrived };
}

describe('cleanup heartbeat', () => {
  it('raises one notice per request id never seen in this page, across restarts', async () => {
    const target = new EventTarget();
    const seen = new Set<string>();
    const { deps, beats, waiting, arrived } = rig([['r1'], ['r1'], ['r1', 'r2'], ['r2']]);
    const stop = startCleanupHeartbeat('fav', deps, seen, target);
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS);
    target.dispatchEvent(new Event(MCP_CLEANUP_CHANGED));
    await vi.advanceTimersByTimeAsync(0);
    stop();
    // The favourite changed: a new heartbeat, the same page.
    const restarted = startCleanupHeartbeat(null, deps, seen, target);
    await vi.advanceTimersByTimeAsync(0);
    restarted();
    expect(arrived).toEqual(['r1', 'r2']);
    expect(waiting).toEqual([1, 1, 2, 1]);
    expect(beats).toEqual(['fav', 'fav', 'fav', null]);
  });

  it('ignores failures and stops beating once stopped', async () => {
    const target = new EventTarget();
    const { deps, beats } = rig([['r1']]);
    deps.beat = async () => {
      beats.push('tried');
      throw new Error('no database');
    };
    const stop = startCleanupHeartbeat(null, deps, new Set(), target);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS);
    stop();
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS * 3);
    target.dispatchEvent(new Event(MCP_CLEANUP_CHANGED));
    expect(beats).toEqual(['tried', 'tried']);
  });
});
