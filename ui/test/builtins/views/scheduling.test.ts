import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { LoadSequence, ReloadScheduler, SerialQueue } from '../../../builtins/views/scheduling';

describe('live refresh', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  // A reload that stays open until the test finishes it.
  function gatedReload() {
    const finishers: Array<() => void> = [];
    const reload = vi.fn(() => new Promise<void>((resolve) => finishers.push(resolve)));
    return { reload, finish: async () => { finishers.shift()?.(); await vi.advanceTimersByTimeAsync(0); } };
  }

  it('turns five events within 50 ms into one reload', async () => {
    const { reload, finish } = gatedReload();
    const scheduler = new ReloadScheduler(reload);
    for (let index = 0; index < 5; index += 1) {
      scheduler.request();
      await vi.advanceTimersByTimeAsync(9);
    }
    expect(reload).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(5);
    expect(reload).toHaveBeenCalledTimes(1);
    await finish();
    await vi.advanceTimersByTimeAsync(200);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('runs exactly one more reload for any number of events during a reload', async () => {
    const { reload, finish } = gatedReload();
    const scheduler = new ReloadScheduler(reload);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(50);
    expect(reload).toHaveBeenCalledTimes(1);
    scheduler.request();
    scheduler.request();
    await vi.advanceTimersByTimeAsync(200);
    expect(reload).toHaveBeenCalledTimes(1);
    await finish();
    await vi.advanceTimersByTimeAsync(50);
    expect(reload).toHaveBeenCalledTimes(2);
    await finish();
    await vi.advanceTimersByTimeAsync(200);
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it('drops pending and queued reloads on cancel', async () => {
    const { reload, finish } = gatedReload();
    const scheduler = new ReloadScheduler(reload);
    scheduler.request();
    await vi.advanceTimersByTimeAsync(50);
    scheduler.request();
    scheduler.cancel();
    await finish();
    scheduler.request();
    scheduler.cancel();
    await vi.advanceTimersByTimeAsync(200);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('serial queue and load numbers', () => {
  it('runs tasks in order even when one fails, and only the latest load counts', async () => {
    const queue = new SerialQueue();
    const order: string[] = [];
    const slow = queue.run(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
      order.push('first');
    });
    const failing = queue.run(async () => {
      order.push('second');
      throw new Error('refused');
    });
    const last = queue.run(async () => order.push('third'));
    await expect(failing).rejects.toThrow('refused');
    await Promise.all([slow, last]);
    expect(order).toEqual(['first', 'second', 'third']);
    const sequence = new LoadSequence();
    const older = sequence.next();
    const newer = sequence.next();
    expect([sequence.isLatest(older), sequence.isLatest(newer)]).toEqual([false, true]);
    // Answers newer than the one shown are shown; a later answer drops an earlier straggler.
    const third = sequence.next();
    expect([sequence.showIfNewer(older), sequence.showIfNewer(third), sequence.isShownLater(newer), sequence.showIfNewer(newer)]).toEqual([
      true,
      true,
      true,
      false,
    ]);
  });
});
