import { describe, expect, it } from 'vitest';

import { isConflictCopyTitle } from '../../../common/work/conflict_copy';

describe('conflict-copy titles', () => {
  it.each([
    ['Plan (conflict copy)', true],
    ['Plan (conflict copy 2)', true],
    ['(conflict copy 12) Plan', true],
    ['Plan (conflict copy-3)', true],
    ['Plan (conflict copyright)', false],
    ['Plan conflict copy 2', false],
    ['Plan (Conflict Copy 2)', false],
    ['', false],
  ])('%j is a conflict copy: %s', (title, copy) => {
    expect(isConflictCopyTitle(title)).toBe(copy);
  });
});
