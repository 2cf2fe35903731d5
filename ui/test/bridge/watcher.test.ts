// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useTransport } from '../../bridge';
import { latestIntegrationEventId, watchExternalChanges } from '../../bridge/core';
import { onWorkspaceChanged } from '../../bridge/events';
import { fakeBridge, type FakeBridge } from '../fake_bridge';

// An integration event log of `count` rows with ids 1..count, served in pages
// as list_integration_events does.
function eventLog(count: { value: number }, fail = { value: false }): FakeBridge {
  return fakeBridge({
    list_integration_events: ({ after, limit }) => {
      if (fail.value) {
        throw new Error('database is locked');
      }
      const rows = [];
      for (let id = (after as number) + 1; id <= count.value && rows.length < (limit as number); id++) {
        rows.push({ id, event: 'object.updated', object_id: 'x', object_type: 'note', occurred_at: 0, payload: '{}' });
      }
      return rows;
    },
  });
}

let visibility: DocumentVisibilityState = 'visible';
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});
afterEach(() => useTransport(null));

describe('latestIntegrationEventId', () => {
  it.each([
    { count: 0, after: 0, latest: 0, pages: [0] },
    { count: 5, after: 0, latest: 5, pages: [0] },
    { count: 2000, after: 0, latest: 2000, pages: [0, 1000, 2000] },
    { count: 2500, after: 1200, latest: 2500, pages: [1200, 2200] },
    { count: 10, after: 10, latest: 10, pages: [10] },
  ])('$count events after $after → $latest', async ({ count, after, latest, pages }) => {
    const bridge = eventLog({ value: count });
    await expect(latestIntegrationEventId(after)).resolves.toBe(latest);
    expect(bridge.callsOf('list_integration_events')).toEqual(pages.map((a) => ({ after: a, limit: 1000 })));
  });
});

describe('external-change watcher', () => {
  it('learns on the first pass and announces only later growth', async () => {
    const count = { value: 2500 };
    const fail = { value: false };
    const bridge = eventLog(count, fail);
    let changes = 0;
    const stopHearing = onWorkspaceChanged(() => changes++);
    const stop = watchExternalChanges();
    await settle();
    expect(changes).toBe(0);

    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(changes).toBe(0);

    count.value = 2501;
    document.dispatchEvent(new Event('visibilitychange'));
    await settle();
    expect(changes).toBe(1);
    expect(bridge.callsOf('list_integration_events').at(-1)).toEqual({ after: 2500, limit: 1000 });

    // A hidden page does not look; a failed look is forgotten.
    count.value = 2600;
    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    fail.value = true;
    visibility = 'visible';
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(changes).toBe(1);
    fail.value = false;
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(changes).toBe(2);

    stop();
    const callsBefore = bridge.calls.length;
    count.value = 3000;
    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    await settle();
    expect(bridge.calls.length).toBe(callsBefore);
    expect(changes).toBe(2);
    stopHearing();
  });

  it('skips a pass while one is running', async () => {
    let release = () => undefined as void;
    const bridge = fakeBridge({
      list_integration_events: () => new Promise((resolve) => (release = () => resolve([]))),
    });
    const stop = watchExternalChanges();
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('focus'));
    expect(bridge.callsOf('list_integration_events')).toHaveLength(1);
    release();
    await settle();
    window.dispatchEvent(new Event('focus'));
    expect(bridge.callsOf('list_integration_events')).toHaveLength(2);
    release();
    stop();
  });
});
