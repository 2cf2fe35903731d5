import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { CONFLICT_MESSAGE, mergeProps, PanelSaver, SAVE_DELAY_MS } from '../../../builtins/properties/panel_saver';
import type { PropertiesData } from '../../../builtins/properties/data';
import { stored } from '../memory_data';
import { propertyRig } from './property_rig';

describe('merging an edit into the stored props', () => {
  it.each([
    ['a changed key is written', { a: 1, b: 2 }, { a: 1 }, { a: 5 }, { a: 5, b: 2 }],
    ['an untouched key keeps what the store holds', { a: 9 }, { a: 1, b: 1 }, { a: 1, b: 2 }, { a: 9, b: 2 }],
    ['undefined removes the key', { due: '2026-01-01', x: 1 }, { due: '2026-01-01' }, {}, { x: 1 }],
    ['lists compare as JSON', { tags: ['a'], n: 0 }, { tags: ['a'] }, { tags: ['a'] }, { tags: ['a'], n: 0 }],
  ])('%s', (_name, current, base, next, merged) => expect(mergeProps(current, base, next)).toEqual(merged));
});

describe('panel saver', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function saverOver(rig: ReturnType<typeof propertyRig>) {
    const events = { saved: vi.fn(), failed: vi.fn(), busy: vi.fn() };
    return { saver: new PanelSaver(rig.data as unknown as PropertiesData, events), events };
  }

  it('saves status and priority changed within the delay once, keeping a key written meanwhile', async () => {
    const rig = propertyRig([stored('t', { type: 'task', props: JSON.stringify({ status: 'todo' }), updated_at: 10 })]);
    const { saver, events } = saverOver(rig);
    const base = { status: 'todo' };
    saver.edit({ objectId: 't', base, next: { status: 'done' } });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 50);
    saver.edit({ objectId: 't', base, next: { status: 'done', priority: 'high' } });
    // Another writer adds a key before the save runs.
    rig.data.store.get('t')!.props = JSON.stringify({ status: 'todo', estimate: 3 });
    rig.data.store.get('t')!.updated_at = 11;
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(rig.updates).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(rig.updates).toEqual([{ id: 't', props: { status: 'done', estimate: 3, priority: 'high' }, expected: 11 }]);
    expect(events.saved).toHaveBeenCalledWith(expect.objectContaining({ id: 't' }), true);
    expect(events.failed).not.toHaveBeenCalled();
  });

  it('retries a conflict once, then reports it; other errors show their text', async () => {
    const rig = propertyRig([stored('t', { type: 'task' })]);
    const { saver, events } = saverOver(rig);
    const update = rig.data.objects.update as ReturnType<typeof vi.fn>;
    const original = update.getMockImplementation()!;
    update.mockRejectedValueOnce(new Error('conflict: changed')).mockImplementationOnce(original);
    saver.edit({ objectId: 't', base: {}, next: { a: 1 } });
    await saver.flush();
    expect(rig.updates.map((u) => u.props)).toEqual([{ a: 1 }]);
    expect(events.failed).not.toHaveBeenCalled();

    update.mockRejectedValueOnce(new Error('conflict')).mockRejectedValueOnce(new Error('conflict'));
    saver.edit({ objectId: 't', base: {}, next: { a: 2 } });
    await saver.flush();
    expect(events.failed).toHaveBeenLastCalledWith(CONFLICT_MESSAGE);

    update.mockRejectedValueOnce(new Error('disk full'));
    saver.edit({ objectId: 't', base: {}, next: { a: 3 } });
    await saver.flush();
    expect(events.failed).toHaveBeenLastCalledWith('disk full');
    expect(update).toHaveBeenCalledTimes(5);
  });

  it('flush saves a waiting edit at once, waits for it, and leaves no second save behind', async () => {
    const rig = propertyRig([stored('t')]);
    const { saver } = saverOver(rig);
    saver.edit({ objectId: 't', base: {}, next: { a: 1 } });
    await saver.flush();
    expect(rig.updates).toHaveLength(1);
    expect(saver.hasPending).toBe(false);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(rig.updates).toHaveLength(1);
  });
});
