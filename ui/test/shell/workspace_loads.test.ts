import { describe, expect, it } from 'vitest';

import { hearEarlyChanges, oneLoadAtATime } from '../../shell/workspace';

// Loads that finish when the test says, each answering its own number.
function loads() {
  const finish: ((ok: boolean) => void)[] = [];
  let started = 0;
  const load = () =>
    new Promise<number>((resolve, reject) => {
      const n = ++started;
      finish.push((ok) => (ok ? resolve(n) : reject(new Error(`load ${n} failed`))));
    });
  return { load, finish, started: () => started };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('oneLoadAtATime', () => {
  it('folds the calls made while a load runs into one load started after it', async () => {
    const { load, finish, started } = loads();
    const reload = oneLoadAtATime(load);
    const first = reload();
    const second = reload();
    const third = reload();
    expect(started()).toBe(1);
    finish[0](true);
    await settle();
    expect(started()).toBe(2);
    // a call while the follow-up runs waits for another one
    const fourth = reload();
    finish[1](true);
    await settle();
    finish[2](true);
    expect(await Promise.all([first, second, third, fourth])).toEqual([1, 2, 2, 3]);
    expect(started()).toBe(3);
    // with nothing running a call starts at once
    const fifth = reload();
    expect(started()).toBe(4);
    finish[3](true);
    expect(await fifth).toBe(4);
  });

  it('starts the follow-up after a failed load, and a failure reaches only its own callers', async () => {
    const { load, finish } = loads();
    const reload = oneLoadAtATime(load);
    const first = reload();
    const second = reload();
    finish[0](false);
    await expect(first).rejects.toThrow('load 1 failed');
    await settle();
    finish[1](true);
    expect(await second).toBe(2);
  });
});

describe('hearEarlyChanges', () => {
  // A page event source that counts its listeners.
  function source() {
    const listeners = new Set<() => void>();
    const listen = (callback: () => void) => {
      listeners.add(callback);
      return () => listeners.delete(callback);
    };
    return { listen, fire: () => [...listeners].forEach((l) => l()), count: () => listeners.size };
  }

  it('tells once whether a change came before it was taken, and stops listening', () => {
    const quiet = source();
    expect(hearEarlyChanges(quiet.listen).take()).toBe(false);
    expect(quiet.count()).toBe(0);

    const busy = source();
    const early = hearEarlyChanges(busy.listen);
    busy.fire();
    busy.fire();
    expect(early.take()).toBe(true);
    expect(busy.count()).toBe(0);
    busy.fire();
    expect(early.take()).toBe(false);

    const left = source();
    const stopped = hearEarlyChanges(left.listen);
    stopped.stop();
    expect(left.count()).toBe(0);
  });
});
