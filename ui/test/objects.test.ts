import { describe, expect, it } from 'vitest';

import { displayTitle, newestFirst } from '../common/objects';

const obj = (id: string, updated_at: string, title = id) => ({ id, type: 'note', title, updated_at });

describe('start page helpers', () => {
  it('orders by last change, newest first, keeping ties in order', () => {
    const sorted = newestFirst([obj('a', '2025-01-01'), obj('b', '2025-03-01'), obj('c', '2025-01-01')]);
    expect(sorted.map((o) => o.id)).toEqual(['b', 'a', 'c']);
  });

  it('names untitled objects', () => {
    expect(displayTitle(obj('x', '', '  '))).toBe('Untitled');
    expect(displayTitle(obj('x', '', ' Plan '))).toBe('Plan');
  });
});
