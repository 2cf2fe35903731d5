// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { CommitInput } from '../../../builtins/views/parts';
import { monthGrid } from '../../../builtins/views/RecordsView';
import { usePageRig } from '../../settings/page_rig';

const rig = usePageRig();

describe('the commit input', () => {
  const input = () => rig.host.querySelector('input')!;
  const type = (value: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input(), value);
      input().dispatchEvent(new Event('input', { bubbles: true }));
    });
  const key = (name: string) => act(() => input().dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true })));

  it.each([
    ['Enter, then leaving, commits once', ['Enter'], true, [['Buy milk']], 0],
    ['leaving commits', [], true, [['Buy milk']], 0],
    ['Escape, then leaving, cancels without a commit', ['Escape'], true, [], 1],
  ])('%s', async (_, keys, blur, commits, cancels) => {
    const onCommit = vi.fn();
    const onCancel = vi.fn();
    await rig.render(<CommitInput ariaLabel="New task" onCommit={onCommit} onCancel={onCancel} />);
    type('Buy milk');
    keys.forEach(key);
    if (blur) {
      act(() => input().dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    }
    expect(onCommit.mock.calls).toEqual(commits);
    expect(onCancel).toHaveBeenCalledTimes(cancels);
  });
});

describe('the month grid', () => {
  it.each([
    ['a month starting on Monday with four weeks', { year: 2021, month: 2 }, '2021-02-01', '2021-02-28', 28],
    ['a month spilling into six weeks', { year: 2026, month: 3 }, '2026-02-23', '2026-04-05', 42],
    ['a month starting on Sunday', { year: 2026, month: 2 }, '2026-01-26', '2026-03-01', 35],
  ])('%s', (_, month, first, last, count) => {
    const days = monthGrid(month);
    expect([days[0], days.at(-1), days.length]).toEqual([first, last, count]);
  });
});
