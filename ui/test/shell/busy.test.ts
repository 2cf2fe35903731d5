import { afterEach, describe, expect, it, vi } from 'vitest';

import { BUSY_DELAY_MS, BusyCounter } from '../../shell/busy';

afterEach(() => vi.useRealTimers());

describe('busy counter', () => {
  it('shows busy only after the count stayed above zero for 150 ms, and drops it when the last operation ends', async () => {
    vi.useFakeTimers();
    const counter = new BusyCounter();
    const ends: (() => void)[] = [];
    const operation = () => new Promise<void>((resolve) => ends.push(resolve));

    // A quick operation never shows busy.
    const quick = counter.run(operation);
    await vi.advanceTimersByTimeAsync(BUSY_DELAY_MS - 1);
    ends.shift()!();
    await quick;
    await vi.advanceTimersByTimeAsync(BUSY_DELAY_MS);
    expect(counter.visible()).toBe(false);

    // Two overlapping ones: busy from 150 ms until the second ends.
    const first = counter.run(operation);
    const second = counter.run(operation);
    await vi.advanceTimersByTimeAsync(BUSY_DELAY_MS);
    expect(counter.visible()).toBe(true);
    ends.shift()!();
    await first;
    expect(counter.visible()).toBe(true);
    ends.shift()!();
    await second;
    expect(counter.visible()).toBe(false);
  });

  it('a failing operation still counts itself out', async () => {
    vi.useFakeTimers();
    const counter = new BusyCounter();
    const failing = counter.run(async () => {
      await new Promise((resolve) => setTimeout(resolve, 500));
      throw new Error('list failed');
    });
    const settled = expect(failing).rejects.toThrow('list failed');
    await vi.advanceTimersByTimeAsync(BUSY_DELAY_MS);
    expect(counter.visible()).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    await settled;
    expect(counter.visible()).toBe(false);
  });
});
