// Drawing in steps: work held back until the screen so far is painted (a
// frame callback runs before its frame is drawn, so the frame after the next
// one has shown what the page held when the wait began), and how many rows
// the first screen shows.

// Runs `work` in a task after `frames` animation frames; answers the cancel.
export function afterFrames(frames: number, work: () => void): () => void {
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const step = (left: number) => {
    frame = requestAnimationFrame(() => {
      if (left > 1) {
        step(left - 1);
      } else {
        timer = setTimeout(work, 0);
      }
    });
  };
  step(frames);
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== null) {
      clearTimeout(timer);
    }
  };
}

// A page that is not shown draws no frames: after this long the wait ends
// without them.
export const PAINT_WAIT_MS = 250;

// Resolves once what the page holds now has been painted, or after
// PAINT_WAIT_MS where no frames come.
export function painted(): Promise<void> {
  return new Promise((resolve) => {
    let cancel = () => undefined as void;
    const timer = setTimeout(() => {
      cancel();
      resolve();
    }, PAINT_WAIT_MS);
    cancel = afterFrames(2, () => {
      clearTimeout(timer);
      resolve();
    });
  });
}

function scrollingBox(element: HTMLElement, view: Window): HTMLElement | null {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const overflow = view.getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') {
      return node;
    }
  }
  return null;
}

// How many rows of at least `rowPx` pixels can be added to `list` (empty, on
// the page) and still show whole in its scrolling box (the window where
// nothing scrolls) without making a box that does not scroll yet start to:
// a frame that brings a new scroll range, or rows past the shown edge, is
// painted much more slowly, and those rows cannot be seen in it anyway.
export function rowsOnScreen(list: HTMLElement, rowPx: number): number {
  const view = list.ownerDocument.defaultView;
  if (view === null) {
    return 0;
  }
  const top = list.getBoundingClientRect().top;
  const box = scrollingBox(list, view);
  if (box === null) {
    return Math.max(0, Math.floor((view.innerHeight - top) / rowPx));
  }
  const boxTop = box.getBoundingClientRect().top + box.clientTop;
  const shown = Math.min(view.innerHeight, boxTop + box.clientHeight);
  let room = shown - top;
  if (box.scrollHeight <= box.clientHeight) {
    // Every row added pushes the end of the box's content down by its height.
    const style = view.getComputedStyle(box);
    let end = boxTop + (Number.parseFloat(style.paddingTop) || 0);
    for (const child of box.children) {
      end = Math.max(end, child.getBoundingClientRect().bottom + (Number.parseFloat(view.getComputedStyle(child).marginBottom) || 0));
    }
    room = Math.min(room, shown - end - (Number.parseFloat(style.paddingBottom) || 0));
  }
  return Math.max(0, Math.floor(room / rowPx));
}
