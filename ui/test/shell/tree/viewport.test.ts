import { describe, expect, it } from 'vitest';

import { revealScrollTop, visibleSlice } from '../../../shell/tree/viewport';

describe('visibleSlice', () => {
  it('covers the viewport plus overscan, clamped to the rows that exist', () => {
    // [scrollTop, viewportHeight, rowHeight, count, overscan] -> [start, end)
    const cases: [number, number, number, number, number, [number, number]][] = [
      [0, 300, 30, 1000, 0, [0, 10]],
      [0, 300, 30, 1000, 5, [0, 15]],
      [15, 300, 30, 1000, 0, [0, 11]],
      [300, 300, 30, 1000, 2, [8, 22]],
      [29_700, 300, 30, 1000, 4, [986, 1000]],
      [0, 300, 30, 4, 5, [0, 4]],
      [0, 300, 30, 0, 5, [0, 0]],
      [-50, 300, 30, 1000, 0, [0, 10]],
      [90_000, 300, 30, 1000, 3, [1000, 1000]],
      [0, 0, 26, 1000, 0, [0, 0]],
    ];
    for (const [scrollTop, height, row, count, overscan, [start, end]] of cases) {
      expect(visibleSlice(scrollTop, height, row, count, overscan), `${scrollTop}/${height}/${row}/${count}/${overscan}`).toEqual({ start, end });
    }
  });

  it('renders some rows beyond the viewport by default', () => {
    const { start, end } = visibleSlice(3000, 300, 30, 1000);
    expect(start).toBeLessThan(100);
    expect(end).toBeGreaterThan(110);
  });
});

describe('revealScrollTop', () => {
  it('scrolls by the smallest change that shows the row whole, or not at all', () => {
    // [index, rowHeight, scrollTop, viewportHeight] -> new scrollTop or null
    const cases: [number, number, number, number, number | null][] = [
      [0, 30, 0, 300, null],
      [9, 30, 0, 300, null], // last whole row
      [10, 30, 0, 300, 30], // just below: bottom edge aligns
      [50, 30, 0, 300, 1230],
      [3, 30, 100, 300, 90], // partly above: top edge aligns
      [0, 30, 100, 300, 0],
      [4, 30, 100, 300, null],
      [13, 30, 100, 300, 120], // partly below
      [5, 30, 150, 20, null], // viewport lower than a row, already at its top
      [6, 30, 150, 20, 180],
    ];
    for (const [index, row, scrollTop, height, expected] of cases) {
      expect(revealScrollTop(index, row, scrollTop, height), `${index}/${row}/${scrollTop}/${height}`).toBe(expected);
    }
  });
});
