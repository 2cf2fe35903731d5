import { describe, expect, it } from 'vitest';

import { placePanel } from '../../shell/components/placement';

const anchor = (top: number, left = 100, width = 120, height = 30) => ({ top, bottom: top + height, left, width });

describe('popover placement', () => {
  it.each([
    // name, anchor, panel, window, expected
    ['fits below', anchor(100), { width: 200, height: 150 }, { width: 1000, height: 800 }, { side: 'bottom', top: 130, left: 100, maxHeight: null }],
    ['near the bottom of a short window opens above', anchor(330), { width: 200, height: 150 }, { width: 1000, height: 400 }, { side: 'top', top: 180, left: 100, maxHeight: null }],
    ['too tall for either side: below when there is more room below', anchor(100), { width: 200, height: 500 }, { width: 1000, height: 400 }, { side: 'bottom', top: 8, left: 100, maxHeight: 380 }],
    ['too tall for either side: above, clamped to the top margin', anchor(300), { width: 200, height: 500 }, { width: 1000, height: 400 }, { side: 'top', top: 8, left: 100, maxHeight: 380 }],
    ['a tiny window keeps 64 pixels of height', anchor(20, 10, 50, 20), { width: 100, height: 300 }, { width: 300, height: 60 }, { side: 'bottom', top: 8, left: 10, maxHeight: 64 }],
    ['pushed left from the right edge', anchor(100, 900), { width: 200, height: 100 }, { width: 1000, height: 800 }, { side: 'bottom', top: 130, left: 792, maxHeight: null }],
    ['wider than the window sticks to the margin', anchor(100, 50), { width: 1200, height: 100 }, { width: 1000, height: 800 }, { side: 'bottom', top: 130, left: 8, maxHeight: null }],
    ['unmeasured counts as 240 high, anchor wide', anchor(100, 900, 150), null, { width: 1000, height: 800 }, { side: 'bottom', top: 130, left: 842, maxHeight: null }],
    ['unmeasured with no anchor width counts 240 wide', anchor(100, 900, 0), null, { width: 1000, height: 300 }, { side: 'bottom', top: 52, left: 752, maxHeight: 236 }],
  ])('%s', (_, box, panel, viewport, expected) => {
    const placed = placePanel(box, panel, viewport);
    expect({ side: placed.side, top: placed.top, left: placed.left, maxHeight: placed.maxHeight }).toEqual(expected);
    expect(placed.minWidth).toBe(box.width);
  });
});
