// @vitest-environment jsdom
// A long note is in the region whole at once, but only the blocks that fill
// the view are rendered in the first frame; the rest follow in short slices
// after the frames, or all at once as soon as the user can reach them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BLOCK_HEIGHT_FLOOR, CHUNK_CHARACTERS, PENDING_ATTRIBUTE, RESERVE_ROOM, SETTLE_FIRST, SETTLING_ATTRIBUTE, SLICE_MS, Settler } from '../../editor/surface/settle';
import { engineRig } from './engine_rig';

const LINES = SETTLE_FIRST + 310;
const note = Array.from({ length: LINES }, (_, i) => `line ${i}`).join('\n');

function waiting(root: HTMLElement): number[] {
  return Array.from(root.children).flatMap((block, i) => (block.hasAttribute(PENDING_ATTRIBUTE) ? [i] : []));
}

// Frames and the tasks posted from them run on the test's clock.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.removeAttribute('style');
});

describe('settling a long note', () => {
  it('renders the first blocks, then the rest after the frames, none of it as an edit', () => {
    const r = engineRig(note);
    expect(r.engine.region.rawMarkdown()).toBe(note);
    expect(r.root.hasAttribute(SETTLING_ATTRIBUTE)).toBe(true);
    // Without a laid-out view the count built at once is a fixed one.
    const first = waiting(r.root);
    expect([first[0], first.length]).toEqual([SETTLE_FIRST, LINES - SETTLE_FIRST]);
    let frames = 0;
    while (waiting(r.root).length > 0 && frames < LINES) {
      vi.advanceTimersToNextFrame();
      frames += 1;
    }
    expect(waiting(r.root)).toEqual([]);
    expect(r.root.hasAttribute(SETTLING_ATTRIBUTE)).toBe(false);
    expect(r.engine.region.rawMarkdown()).toBe(note);
    expect(r.changes).toEqual([]);
  });

  it.each([
    [300, Math.ceil((1.5 * 300) / BLOCK_HEIGHT_FLOOR)],
    [900, Math.ceil((1.5 * 900) / BLOCK_HEIGHT_FLOOR)],
  ])('builds at once what fills a view %i px high, and a margin below it', (height, count) => {
    const r = engineRig('');
    // The region scrolls in its parent.
    document.body.style.overflowY = 'auto';
    vi.spyOn(document.body, 'clientHeight', 'get').mockReturnValue(height);
    r.engine.receive(note, true);
    const first = waiting(r.root);
    expect([first[0], first.length]).toEqual([count, LINES - count]);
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

// A frame, and the task posted after it.
function frame(): void {
  vi.advanceTimersToNextFrame();
  vi.advanceTimersByTime(1);
}

describe('a slice of building', () => {
  // A settler over `count` blocks of `characters` of markdown each, each of
  // which takes `ms` to build on a clock of the test's own; `built` counts the
  // blocks built so far.
  function rig(count: number, characters: number, ms: number) {
    let clock = 0;
    vi.spyOn(window.performance, 'now').mockImplementation(() => clock);
    const root = document.createElement('div');
    document.body.replaceChildren(root);
    const blocks = Array.from({ length: count }, () => document.createElement('p'));
    let built = 0;
    const settler = new Settler(root, (change) => change(), (list, budget) => {
      let through = 0;
      for (let spent = 0; through < list.length && (through === 0 || spent < budget); through++) {
        clock += ms;
        spent += characters + 1;
      }
      built += through;
      return through;
    });
    return { root, settler, blocks, built: () => built };
  }

  it('starts after the frame is painted, stops each slice at its time, and goes on in tasks of their own', () => {
    const characters = 99;
    const perChunk = Math.ceil(CHUNK_CHARACTERS / (characters + 1));
    const perSlice = perChunk * Math.ceil(SLICE_MS / perChunk);
    const r = rig(5 * perSlice, characters, 1);
    r.settler.start(r.blocks);
    vi.advanceTimersToNextFrame();
    expect(r.built()).toBe(0);
    const perTask = [];
    while (r.root.hasAttribute(SETTLING_ATTRIBUTE)) {
      const before = r.built();
      vi.advanceTimersToNextTimer();
      perTask.push(r.built() - before);
    }
    expect(perTask).toEqual([perSlice, perSlice, perSlice, perSlice, perSlice]);
  });

  it('builds a block that alone takes longer than a slice, and goes on', () => {
    const r = rig(3, 10 * CHUNK_CHARACTERS, 4 * SLICE_MS);
    r.settler.start(r.blocks);
    vi.advanceTimersToNextFrame();
    const perTask = [];
    for (let i = 0; i < 3; i++) {
      vi.advanceTimersToNextTimer();
      perTask.push(r.built());
    }
    expect(perTask).toEqual([1, 2, 3]);
    expect(r.root.hasAttribute(SETTLING_ATTRIBUTE)).toBe(false);
  });

  it('builds nothing more once cancelled, and everything on finish', () => {
    const r = rig(100, 99, 1);
    r.settler.start(r.blocks);
    r.settler.cancel();
    frame();
    expect(r.built()).toBe(0);
    r.settler.start(r.blocks);
    frame();
    expect(r.built()).toBeGreaterThan(0);
    expect(r.built()).toBeLessThan(100);
    r.settler.finish();
    expect(r.built()).toBe(100);
    expect(r.root.hasAttribute(SETTLING_ATTRIBUTE)).toBe(false);
    frame();
    expect(r.built()).toBe(100);
  });

  // The region's height as laid out: what is built (100 px before the slices,
  // then `each(i)` for block i) or the height held for it, whichever is more.
  // Answers each reading, with the height held at the time ('' for none).
  function laidOut(r: ReturnType<typeof rig>, each: (i: number) => number) {
    const readings: { height: number; held: string }[] = [];
    vi.spyOn(r.root, 'getBoundingClientRect').mockImplementation(() => {
      let content = 100;
      for (let i = 0; i < r.built(); i++) {
        content += each(i);
      }
      const held = r.root.style.minHeight;
      const height = Math.max(content, parseFloat(held) || 0);
      readings.push({ height, held });
      return { height } as DOMRect;
    });
    return readings;
  }

  function settle(r: ReturnType<typeof rig>): void {
    r.settler.start(r.blocks);
    vi.advanceTimersToNextFrame();
    while (r.root.hasAttribute(SETTLING_ATTRIBUTE)) {
      vi.advanceTimersToNextTimer();
    }
  }

  it('holds the height the waiting blocks will take, so building them below the view leaves it as it is', () => {
    const r = rig(400, 99, 1);
    const readings = laidOut(r, () => 20);
    settle(r);
    // Held from the first chunk on (the first reading is before it, the
    // second after it), with room, and given back at the end.
    const heights = new Set(readings.slice(2).map((x) => x.height));
    expect(heights.size).toBe(1);
    const [held] = heights;
    expect(held).toBeGreaterThanOrEqual(100 + 400 * 20);
    expect(held).toBeLessThanOrEqual(100 + 400 * 20 * RESERVE_ROOM + 1);
    expect(r.root.style.minHeight).toBe('');
  });

  it('holds a new height only when the blocks outgrow the one held', () => {
    // The later half of the blocks is four times as high as the first.
    const r = rig(400, 99, 1);
    const readings = laidOut(r, (i) => (i < 200 ? 10 : 40));
    settle(r);
    const estimates = new Set(readings.map((x) => x.held).filter((held) => held !== ''));
    expect(estimates.size).toBeGreaterThan(1);
    expect(estimates.size).toBeLessThanOrEqual(3);
    expect(Math.max(...readings.map((x) => x.height))).toBeGreaterThanOrEqual(100 + 200 * 10 + 200 * 40);
    expect(r.root.style.minHeight).toBe('');
  });

  it('gives the height back when everything is built at once', () => {
    const r = rig(400, 99, 1);
    laidOut(r, () => 20);
    r.settler.start(r.blocks);
    frame();
    expect(r.root.style.minHeight).not.toBe('');
    r.settler.finish();
    expect(r.root.style.minHeight).toBe('');
  });
});
