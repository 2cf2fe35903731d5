import { describe, expect, it } from 'vitest';

import {
  addToFrame,
  arrowPath,
  canConnect,
  cardsWithin,
  dragShift,
  frameBoxes,
  frameToJoin,
  groupIntoFrame,
  markerX,
  newBoardId,
  nextMarker,
  placeCards,
  readFrames,
  readPositions,
  readTimeline,
  removeFromFrame,
  shownFrames,
  ungroup,
  type Frame,
  type Positions,
} from '../../../builtins/typewriter/board/board_model';

const at = (x: number, y: number) => ({ x, y });

describe('board props', () => {
  it('reads positions, frames and markers, skipping malformed entries', () => {
    expect(readPositions({ a: at(1, 2), b: { x: 'no', y: 1 }, c: { x: 3, y: Infinity }, d: null })).toEqual({ a: at(1, 2) });
    expect(readPositions('text')).toEqual({});
    expect(readFrames([{ id: 'f-1', title: 'A', members: ['a', 3, 'b'] }, { id: 2, members: [] }, { id: 'f-2', members: 'x' }, { id: 'f-3', members: [] }])).toEqual([
      { id: 'f-1', title: 'A', members: ['a', 'b'] },
      { id: 'f-3', title: '', members: [] },
    ]);
    expect(readTimeline([{ id: 'm-1', label: 'Day 1', x: 40, jump: true }, { id: 'm-2', x: NaN }, { label: 'no id', x: 4 }])).toEqual([{ id: 'm-1', label: 'Day 1', x: 40, jump: true }]);
  });

  it('makes frame and marker ids of seven base-36 characters', () => {
    expect(newBoardId('f')).toMatch(/^f-[0-9a-z]{7}$/);
    expect(newBoardId('m', () => 0.999)).toBe('m-zzzzzzz');
  });
});

describe('placing cards', () => {
  it.each([
    { name: 'an empty board fills the grid row by row', ids: ['a', 'b', 'c', 'd', 'e'], stored: {}, want: { a: at(40, 40), b: at(280, 40), c: at(520, 40), d: at(760, 40), e: at(40, 144) } },
    { name: 'a stored card takes its grid place from the new one', ids: ['new', 'old'], stored: { old: at(40, 40) }, want: { new: at(280, 40), old: at(40, 40) } },
    { name: 'a place counts as taken only when equal exactly', ids: ['new', 'old'], stored: { old: at(41, 40) }, want: { new: at(40, 40), old: at(41, 40) } },
  ])('$name', ({ ids, stored, want }) => {
    expect(Object.fromEntries(placeCards(ids, stored as Positions))).toEqual(want);
  });

  it('gives a new scene the first free place without storing it', () => {
    const stored = { s1: at(40, 40), s2: at(280, 40) };
    const places = placeCards(['s1', 's2', 's3'], stored);
    expect(places.get('s3')).toEqual(at(520, 40));
    expect(stored).not.toHaveProperty('s3');
  });
});

describe('frames', () => {
  const cards = new Set(['a', 'b', 'c']);
  const places = new Map([
    ['a', at(40, 40)],
    ['b', at(280, 40)],
    ['c', at(40, 400)],
  ]);

  it('drops vanished members and hides frames left empty, also nested ones', () => {
    const frames: Frame[] = [
      { id: 'f1', title: '', members: ['gone'] },
      { id: 'f2', title: '', members: ['f1'] },
      { id: 'f3', title: '', members: ['a', 'gone', 'f2'] },
    ];
    expect(shownFrames(frames, cards)).toEqual([{ id: 'f3', title: '', members: ['a'] }]);
  });

  it('encloses members, levels nested frames and pads by level and title', () => {
    const frames: Frame[] = [
      { id: 'inner', title: '', members: ['a', 'b'] },
      { id: 'outer', title: '', members: ['inner', 'c'] },
    ];
    const boxes = frameBoxes(frames, places);
    expect(boxes.get('inner')).toEqual({ level: 0, rect: { x: 30, y: 8, width: 460, height: 98 } });
    // outer: inner box (30..490, 8..106) and c (40..240, 400..456), padded 18 and 22 more on top
    expect(boxes.get('outer')).toEqual({ level: 1, rect: { x: 12, y: -32, width: 496, height: 506 } });
  });

  it('walks a frame loop without hanging', () => {
    const loop: Frame[] = [
      { id: 'f1', title: '', members: ['f2', 'a'] },
      { id: 'f2', title: '', members: ['f1', 'b'] },
    ];
    const boxes = frameBoxes(loop, places);
    expect(boxes.size).toBe(2);
    expect([...cardsWithin(['f1'], loop, cards)].sort()).toEqual(['a', 'b']);
    expect(ungroup(loop, 'f2')).toEqual([{ id: 'f1', title: '', members: ['b', 'a'] }]);
    expect(frameToJoin('c', at(40, 40), loop, boxes)).toBe('f1');
  });

  it('moves every card inside a dragged frame, nested frames included', () => {
    const frames: Frame[] = [
      { id: 'inner', title: '', members: ['b'] },
      { id: 'outer', title: '', members: ['inner', 'a'] },
    ];
    expect([...cardsWithin(['outer'], frames, cards)].sort()).toEqual(['a', 'b']);
    expect([...cardsWithin(['inner', 'c'], frames, cards)].sort()).toEqual(['b', 'c']);
  });

  it('ungrouping an inner frame puts its cards into the outer one', () => {
    const frames: Frame[] = [
      { id: 'inner', title: 'In', members: ['a', 'b'] },
      { id: 'outer', title: 'Out', members: ['c', 'inner'] },
    ];
    expect(ungroup(frames, 'inner')).toEqual([{ id: 'outer', title: 'Out', members: ['c', 'a', 'b'] }]);
    expect(ungroup(frames, 'outer')).toEqual([{ id: 'inner', title: 'In', members: ['a', 'b'] }]);
  });

  it.each([
    {
      name: 'grouping takes cards out of other frames, which vanish when empty',
      run: (f: Frame[]) => groupIntoFrame(f, ['a', 'b'], 'f-new'),
      want: [{ id: 'f-new', title: 'Frame', members: ['a', 'b'] }],
    },
    { name: 'removing the last card removes the frame', run: (f: Frame[]) => removeFromFrame(f, 'a'), want: [] },
    {
      name: 'adding to a frame moves the card there',
      run: (f: Frame[]) => addToFrame([...f, { id: 'f2', title: '', members: ['c'] }], ['a'], 'f2'),
      want: [{ id: 'f2', title: '', members: ['c', 'a'] }],
    },
    { name: 'a frame never joins itself', run: (f: Frame[]) => addToFrame(f, ['f1'], 'f1'), want: [{ id: 'f1', title: '', members: ['a'] }] },
  ])('$name', ({ run, want }) => {
    expect(run([{ id: 'f1', title: '', members: ['a'] }])).toEqual(want);
  });

  it('a dropped card joins the smallest frame around its centre that does not hold it', () => {
    const frames: Frame[] = [
      { id: 'inner', title: '', members: ['a'] },
      { id: 'outer', title: '', members: ['inner', 'b'] },
    ];
    const boxes = frameBoxes(frames, places);
    expect(frameToJoin('c', at(40, 40), frames, boxes)).toBe('inner');
    expect(frameToJoin('c', at(280, 40), frames, boxes)).toBe('outer');
    expect(frameToJoin('c', at(40, 800), frames, boxes)).toBeNull();
    // a card in the inner frame is inside the outer one already
    expect(frameToJoin('a', at(280, 40), frames, boxes)).toBeNull();
  });
});

describe('dragging', () => {
  it.each([
    { name: 'snaps to 20 pixels', d: at(97, 53), from: [at(40, 40)], want: at(100, 60) },
    { name: 'stops at the left edge', d: at(-95, 0), from: [at(40, 144)], want: at(-40, 0) },
    { name: 'stops at the top edge for the topmost card', d: at(0, -200), from: [at(300, 40), at(300, 400)], want: at(0, -40) },
    { name: 'a card already past the edge moves no further out', d: at(-40, 0), from: [at(-10, 40)], want: at(0, 0) },
  ])('$name', ({ d, from, want }) => {
    expect(dragShift(d.x, d.y, from)).toEqual(want);
  });

  it('keeps markers on the 20-pixel grid and off negative x', () => {
    expect([markerX(40, 29), markerX(40, -100), markerX(200, -31)]).toEqual([60, 0, 160]);
  });

  it('adds markers numbered and spaced after the rightmost', () => {
    expect(nextMarker([], 'm-1')).toEqual({ id: 'm-1', label: 'Day 1', x: 40, jump: false });
    expect(nextMarker([{ id: 'a', label: '', x: 300, jump: false }, { id: 'b', label: '', x: 40, jump: true }], 'm-3')).toMatchObject({ label: 'Day 3', x: 460 });
  });
});

describe('arrows', () => {
  it('refuses a link to itself and a second one in the same direction', () => {
    const leads = [{ from: 'a', to: 'b' }];
    expect([canConnect('a', 'a', leads), canConnect('a', 'b', leads), canConnect('b', 'a', leads), canConnect('a', 'c', leads)]).toEqual([false, false, true, true]);
  });

  it('leaves vertically only when the vertical gap wins after the card sizes', () => {
    // 150 down, 100 across: 150 - 56 > 100 - 200, so out of the bottom middle
    expect(arrowPath(at(0, 0), at(100, 150))[0]).toEqual(at(100, 56));
    // 100 down, 300 across: 100 - 56 < 300 - 200, so out of the right middle
    expect(arrowPath(at(0, 0), at(300, 100))[0]).toEqual(at(200, 28));
    // straight left: from the left middle
    expect(arrowPath(at(500, 0), at(0, 0))).toEqual([at(500, 28), at(350, 28), at(350, 28), at(200, 28)]);
  });
});
