// @vitest-environment jsdom
// Drawing in steps: work after painted frames (or without them, on a page
// that draws none), and how many outline rows the first screen takes.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { afterFrames, painted, PAINT_WAIT_MS, rowsOnScreen } from '../../../builtins/typewriter/frames';

function stubFrames() {
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => {
    delete frames[id - 1];
  });
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  return () => frames.splice(0).forEach((run) => run?.(0));
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

describe('work after painted frames', () => {
  it('starts in a task after the frames it waits for, and never once cancelled', () => {
    const frame = stubFrames();
    const runs: string[] = [];
    afterFrames(2, () => runs.push('two'));
    const cancel = afterFrames(2, () => runs.push('cancelled'));
    frame();
    vi.runAllTimers();
    expect(runs).toEqual([]);
    cancel();
    frame();
    expect(runs).toEqual([]);
    vi.runAllTimers();
    expect(runs).toEqual(['two']);
  });

  it('is painted after two frames, or after the wait on a page that draws none', async () => {
    const frame = stubFrames();
    let done = false;
    void painted().then(() => (done = true));
    frame();
    frame();
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);

    let late = false;
    void painted().then(() => (late = true));
    await vi.advanceTimersByTimeAsync(PAINT_WAIT_MS - 1);
    expect(late).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(late).toBe(true);
  });
});

// A box with the given place, the list at `listTop` inside its one child.
function page(box: { top: number; height: number; scrolls: boolean; paddingBottom: number; childBottom: number } | null, listTop: number) {
  const list = document.createElement('ul');
  const rect = (top: number, bottom: number) => ({ top, bottom, left: 0, right: 0, width: 0, height: bottom - top, x: 0, y: top, toJSON: () => ({}) });
  vi.spyOn(list, 'getBoundingClientRect').mockReturnValue(rect(listTop, listTop));
  if (box === null) {
    document.body.append(list);
    return list;
  }
  const scroller = document.createElement('section');
  scroller.style.overflowY = 'auto';
  scroller.style.paddingBottom = `${box.paddingBottom}px`;
  const child = document.createElement('article');
  child.append(list);
  scroller.append(child);
  document.body.append(scroller);
  vi.spyOn(scroller, 'getBoundingClientRect').mockReturnValue(rect(box.top, box.top + box.height));
  Object.defineProperty(scroller, 'clientHeight', { value: box.height });
  Object.defineProperty(scroller, 'scrollHeight', { value: box.scrolls ? box.height * 2 : box.height });
  vi.spyOn(child, 'getBoundingClientRect').mockReturnValue(rect(box.top, box.childBottom));
  return list;
}

describe('rows on the first screen', () => {
  it.each([
    // In a window 900 high, 840 shown from 60: the content ends at 200 and
    // 24 of padding, which leaves 676 pixels.
    ['a box that does not scroll yet keeps the room below its content', { top: 60, height: 840, scrolls: false, paddingBottom: 24, childBottom: 200 }, 180, 19],
    ['a box that scrolls already fills to its shown edge', { top: 60, height: 840, scrolls: true, paddingBottom: 24, childBottom: 200 }, 180, 21],
    ['a box taller than the window stops at the window', { top: 0, height: 5000, scrolls: true, paddingBottom: 0, childBottom: 100 }, 0, 26],
    ['a list below the shown part takes none', { top: 60, height: 840, scrolls: true, paddingBottom: 24, childBottom: 2000 }, 1200, 0],
    ['without a scrolling box the window counts', null, 100, 23],
  ])('%s', (_name, box, listTop, rows) => {
    Object.defineProperty(window, 'innerHeight', { value: 900, configurable: true });
    expect(rowsOnScreen(page(box, listTop), 34)).toBe(rows);
  });
});
