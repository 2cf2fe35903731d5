import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { NoticeCenter } from '../../shell/components/notice_center';

describe('notice timing', () => {
  let center: NoticeCenter;
  beforeEach(() => {
    vi.useFakeTimers();
    center = new NoticeCenter();
  });
  afterEach(() => vi.useRealTimers());

  const text = () => center.state().notice?.text ?? null;

  it('hides a plain notice after 4 s and one with an action after 8 s', () => {
    center.showNotice('Saved.');
    vi.advanceTimersByTime(3999);
    expect(text()).toBe('Saved.');
    vi.advanceTimersByTime(1);
    expect(text()).toBeNull();

    center.showNotice('Imported earlier.', { label: 'Import again', run: () => undefined });
    vi.advanceTimersByTime(7999);
    expect(text()).toBe('Imported earlier.');
    vi.advanceTimersByTime(1);
    expect(text()).toBeNull();
  });

  it('a second notice replaces the first and restarts the timer at its own length', () => {
    center.showNotice('First.', { label: 'Undo', run: () => undefined });
    vi.advanceTimersByTime(6000);
    center.showNotice('Second.');
    vi.advanceTimersByTime(3999);
    expect(text()).toBe('Second.');
    vi.advanceTimersByTime(1);
    expect(text()).toBeNull();
  });

  it('choosing the action hides the notice before the action runs', () => {
    const seen: (string | null)[] = [];
    center.showNotice('Moved.', { label: 'Undo', run: () => seen.push(text()) });
    center.runAction();
    expect(seen).toEqual([null]);
    // The old timer must not hide a notice the action itself showed.
    center.showNotice('Restored.');
    vi.advanceTimersByTime(3000);
    expect(text()).toBe('Restored.');
  });

  it('notice and alert clear each other; the alert stays until closed', () => {
    center.showNotice('Saved.');
    center.showError(new Error('disk full'));
    expect(center.state()).toEqual({ notice: null, alert: 'disk full' });
    vi.advanceTimersByTime(60_000);
    expect(center.state().alert).toBe('disk full');
    center.showError('not_found');
    expect(center.state().alert).toBe('not_found');
    center.showNotice('Saved.');
    expect(center.state().alert).toBe('');
    center.showError('again');
    center.closeAlert();
    expect(center.state()).toEqual({ notice: null, alert: '' });
  });

  it('tells subscribers about every change', () => {
    const listener = vi.fn();
    const stop = center.subscribe(listener);
    center.showNotice('A.');
    vi.advanceTimersByTime(4000);
    stop();
    center.showNotice('B.');
    expect(listener).toHaveBeenCalledTimes(2);
  });
});
