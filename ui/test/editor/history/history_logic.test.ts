import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  ClearConfirm,
  isCurrentSnapshot,
  PREVIEW_LIMIT,
  previewMarkdown,
  readSnapshot,
  sourceLabel,
} from '../../../editor/history/history_logic';

describe('history rules', () => {
  it.each([
    ['local', 'This device'],
    ['sync', 'Another device'],
    ['restore', 'Restored'],
    ['baseline', 'Earlier version'],
    ['mcp', 'mcp'],
  ])('source %s reads %s', (source, text) => {
    expect(sourceLabel(source).text).toBe(text);
  });

  it.each([
    ['{"title":"T","content":"C","props":"{}"}', { title: 'T', content: 'C' }],
    ['{"title":5}', { title: '', content: '' }],
    ['not json', { title: '', content: '' }],
    ['null', { title: '', content: '' }],
  ])('reads snapshot %s', (patch, snapshot) => {
    expect(readSnapshot(patch)).toEqual(snapshot);
  });

  it('marks current only when title and content both match', () => {
    const now = { title: 'A', content: 'x' };
    expect(isCurrentSnapshot({ title: 'A', content: 'x' }, now)).toBe(true);
    expect(isCurrentSnapshot({ title: 'A', content: 'y' }, now)).toBe(false);
    expect(isCurrentSnapshot({ title: 'B', content: 'x' }, now)).toBe(false);
    expect(isCurrentSnapshot(null, now)).toBe(false);
  });

  it('cuts the preview after the limit only', () => {
    const exact = 'a'.repeat(PREVIEW_LIMIT);
    expect(previewMarkdown(exact, 'CUT')).toBe(exact);
    expect(previewMarkdown(exact + 'b', 'CUT')).toBe(`${exact}\n\nCUT`);
  });
});

describe('ClearConfirm', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('clears on a second click within 2,500 ms and not after a longer wait', () => {
    vi.useFakeTimers();
    const states: boolean[] = [];
    const confirm = new ClearConfirm((armed) => states.push(armed));

    expect(confirm.click()).toBe(false);
    vi.advanceTimersByTime(2_499);
    expect(confirm.click()).toBe(true);
    expect(confirm.armed).toBe(false);

    expect(confirm.click()).toBe(false);
    vi.advanceTimersByTime(2_500);
    expect(confirm.armed).toBe(false);
    // After the wait a click only arms again.
    expect(confirm.click()).toBe(false);
    vi.advanceTimersByTime(3_000);
    expect(states).toEqual([true, false, true, false, true, false]);
  });
});
