// Showing a long note without building all of it at once. After a rebuild
// (or a long paste) the blocks past what the view shows stand in the region
// as empty placeholders: the region's text, offsets and undo are whole, but
// those blocks are neither built nor rendered. Once the first frame is
// painted they are built and laid out in short slices, each a task of its
// own with a pause after it, so that no frame waits for more than one slice.
// Anything that may reach them before that (a key, a paste, a press of the
// mouse, focus) builds the rest at once, so editing never meets a block that
// is not shown.

// The attribute that marks a placeholder (kept out of the rendering), and
// the one the region carries while any placeholder waits.
export const PENDING_ATTRIBUTE = 'data-core-pending';
export const SETTLING_ATTRIBUTE = 'data-core-settling';
// Blocks built at once when the height of the view is not known (the region
// is not laid out): more than a tall window shows.
export const SETTLE_FIRST = 150;
// The least height a block takes on the page (a rule, or an empty line with
// its margins), so that the blocks built at once fill the view even when
// all of them are that low; and half the view's height again below it, where
// a first scroll lands.
export const BLOCK_HEIGHT_FLOOR = 16;
const MARGIN_VIEWS = 0.5;
// A slice builds blocks and lays them out for about this long, a chunk of
// this much markdown at a time (each block counts one character more than
// its markdown): laying a block out takes several times as long as building
// it, so the time is read after each chunk's layout.
export const SLICE_MS = 5;
export const CHUNK_CHARACTERS = 150;
// While blocks wait, the region holds the height they will take once built,
// as far as the blocks built so far tell: a frame after the region's height
// changed repaints the whole view (20 ms and more), while blocks built below
// the view in a region whose height stays cost a frame next to nothing. The
// estimate leaves this much room, and is made again only when what is built
// outgrows it.
export const RESERVE_ROOM = 1.2;

// Builds the placeholders among `blocks` (in order) until `budget` characters
// of their markdown are built; answers how many of `blocks` it went through
// (placeholders built in the meantime or gone count as gone through).
export type BuildWaiting = (blocks: readonly Element[], budget: number) => number;

// How many blocks from the top fill the view `root` is shown in, with a
// margin: from the height of its nearest scrolling ancestor (or of the
// window), at the least height a block takes.
export function blocksInView(root: HTMLElement): number {
  const win = root.ownerDocument.defaultView;
  if (win === null) {
    return SETTLE_FIRST;
  }
  let height = 0;
  for (let n = root.parentElement; n !== null && height === 0; n = n.parentElement) {
    const overflow = win.getComputedStyle(n).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') {
      height = n.clientHeight;
    }
  }
  if (height === 0) {
    height = root.ownerDocument.documentElement.clientHeight;
  }
  return height > 0 ? Math.ceil(((1 + MARGIN_VIEWS) * height) / BLOCK_HEIGHT_FLOOR) : SETTLE_FIRST;
}

export class Settler {
  private pending: Element[] = [];
  private next = 0;
  private frame: number | null = null;
  private task: number | null = null;
  // The height held for the region (0: none); the region's height and the
  // count of blocks built when the slices began or the height was last held;
  // how much of its height its padding and border take.
  private reserved = 0;
  private mark = { height: 0, next: 0 };
  private edges = 0;

  // `untracked` runs a change that marks the region without it being taken
  // for an edit; `build` builds placeholders.
  constructor(
    private readonly root: HTMLElement,
    private readonly untracked: (change: () => void) => void,
    private readonly build: BuildWaiting,
  ) {}

  // Builds `pending` (placeholders, in order) a slice at a time once the
  // next frame is painted.
  start(pending: Element[]): void {
    this.finish();
    const win = this.root.ownerDocument.defaultView;
    if (pending.length === 0) {
      return;
    }
    this.pending = pending;
    this.next = 0;
    if (win === null || typeof win.requestAnimationFrame !== 'function') {
      this.finish();
      return;
    }
    this.untracked(() => this.root.setAttribute(SETTLING_ATTRIBUTE, ''));
    this.afterFrame(win);
  }

  // Builds every waiting block now and stops.
  finish(): void {
    const rest = this.pending.slice(this.next);
    this.stop();
    if (rest.length > 0) {
      this.build(rest, Infinity);
    }
  }

  // Stops without building what waits: the region is about to be built anew.
  cancel(): void {
    this.stop();
  }

  private stop(): void {
    const win = this.root.ownerDocument.defaultView;
    if (this.frame !== null) {
      win?.cancelAnimationFrame(this.frame);
      this.frame = null;
    }
    if (this.task !== null) {
      win?.clearTimeout(this.task);
      this.task = null;
    }
    if (this.pending.length > 0) {
      this.pending = [];
      this.next = 0;
      const held = this.reserved > 0;
      this.reserved = 0;
      this.untracked(() => {
        this.root.removeAttribute(SETTLING_ATTRIBUTE);
        if (held) {
          this.root.style.removeProperty('min-height');
        }
      });
    }
  }

  // The first slice runs in a task posted from the next frame's callback, so
  // once the frame showing the blocks built at once is painted.
  private afterFrame(win: Window): void {
    this.frame = win.requestAnimationFrame(() => {
      this.frame = null;
      this.later(win, 0);
    });
  }

  // Each slice is a task of its own: a frame, a key or a click that comes
  // waits for one slice at most. Between two slices the page has as long
  // as a slice for its frames and input.
  private later(win: Window, delay: number): void {
    this.task = win.setTimeout(() => this.step(win), delay);
  }

  // Builds chunks of what waits, laying each one out, until the slice's time
  // is spent: laid out here, while the page is idle, what the slice built
  // costs the next frame nothing, and its time counts in the slice.
  private step(win: Window): void {
    this.task = null;
    const clock = win.performance;
    const deadline = clock.now() + SLICE_MS;
    if (this.next === 0) {
      this.mark = { height: this.root.getBoundingClientRect().height, next: 0 };
      const style = win.getComputedStyle(this.root);
      const sides = ['padding-top', 'padding-bottom', 'border-top-width', 'border-bottom-width'];
      this.edges = style.boxSizing === 'border-box' ? 0 : sides.reduce((sum, side) => sum + (parseFloat(style.getPropertyValue(side)) || 0), 0);
    }
    do {
      const chunk = this.pending.slice(this.next, this.next + CHUNK_CHARACTERS);
      this.next += Math.max(1, this.build(chunk, CHUNK_CHARACTERS));
      this.reserve(this.root.getBoundingClientRect().height);
    } while (this.next < this.pending.length && clock.now() < deadline);
    if (this.next < this.pending.length) {
      this.later(win, SLICE_MS);
    } else {
      this.stop();
    }
  }

  // After a chunk is laid out (the region `height` high): when what is built
  // reaches the height held, holds the height the blocks still waiting will
  // bring, at the height each block took that was built since the last
  // estimate (the blocks nearest to those still waiting).
  private reserve(height: number): void {
    const left = this.pending.length - this.next;
    if (left <= 0 || height < this.reserved + 1) {
      return;
    }
    const each = Math.max(0, height - this.mark.height) / Math.max(1, this.next - this.mark.next);
    this.reserved = Math.ceil(height + each * left * RESERVE_ROOM);
    this.mark = { height, next: this.next };
    const min = this.reserved - this.edges;
    this.untracked(() => this.root.style.setProperty('min-height', `${min}px`));
  }
}
