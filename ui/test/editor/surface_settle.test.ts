// @vitest-environment jsdom
// A long note is in the region whole at once, but only its first blocks are
// rendered in the first frame; the rest follow a slice per frame, or all at
// once as soon as the user can reach them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { PENDING_ATTRIBUTE, SETTLE_FIRST, SETTLE_SLICE, SETTLING_ATTRIBUTE } from '../../editor/surface/settle';
import { engineRig } from './engine_rig';

const LINES = SETTLE_FIRST + 2 * SETTLE_SLICE + 10;
const note = Array.from({ length: LINES }, (_, i) => `line ${i}`).join('\n');

function waiting(root: HTMLElement): number[] {
  return Array.from(root.children).flatMap((block, i) => (block.hasAttribute(PENDING_ATTRIBUTE) ? [i] : []));
}

describe('settling a long note', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('renders the first blocks, then a slice per frame after the first', () => {
    const r = engineRig(note);
    expect(r.engine.region.rawMarkdown()).toBe(note);
    expect(r.root.hasAttribute(SETTLING_ATTRIBUTE)).toBe(true);
    const first = waiting(r.root);
    expect([first[0], first.length]).toEqual([SETTLE_FIRST, LINES - SETTLE_FIRST]);
    const perFrame = [];
    for (let frame = 0; frame < 4; frame++) {
      vi.advanceTimersToNextFrame();
      perFrame.push(waiting(r.root).length);
    }
    expect(perFrame).toEqual([LINES - SETTLE_FIRST, LINES - SETTLE_FIRST - SETTLE_SLICE, 10, 0]);
    expect(r.root.hasAttribute(SETTLING_ATTRIBUTE)).toBe(false);
    // Nothing of this counted as an edit.
    expect(r.changes).toEqual([]);
  });

  it.each([
    ['a key', (r: ReturnType<typeof engineRig>) => r.engine.keyDown(new KeyboardEvent('keydown', { key: 'a' }))],
    ['focus', (r: ReturnType<typeof engineRig>) => r.engine.showAll()],
  ])('renders every block at once on %s', (_name, reach) => {
    const r = engineRig(note);
    reach(r);
    expect(waiting(r.root)).toEqual([]);
    expect(r.root.hasAttribute(SETTLING_ATTRIBUTE)).toBe(false);
    vi.advanceTimersToNextFrame();
    expect(waiting(r.root)).toEqual([]);
  });

  it('leaves a short note alone', () => {
    const r = engineRig(note.split('\n').slice(0, SETTLE_FIRST).join('\n'));
    expect(waiting(r.root)).toEqual([]);
    expect(r.root.hasAttribute(SETTLING_ATTRIBUTE)).toBe(false);
  });
});
