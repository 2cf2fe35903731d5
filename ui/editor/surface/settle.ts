// Showing a long note without building all of it at once. After a rebuild
// (or a long paste) the blocks past the first screenfuls stand in the region
// as empty placeholders: the region's text, offsets and undo are whole, but
// those blocks are neither built nor rendered. Each frame after the first
// builds one more slice of them, small enough to leave the frame its time.
// Anything that may reach them before that (a key, a paste, a press of the
// mouse, focus) builds the rest at once, so editing never meets a block that
// is not shown.

// The attribute that marks a placeholder (kept out of the rendering), and
// the one the region carries while any placeholder waits.
export const PENDING_ATTRIBUTE = 'data-core-pending';
export const SETTLING_ATTRIBUTE = 'data-core-settling';
// Blocks built in the first frame: more than a tall window shows.
export const SETTLE_FIRST = 150;
// At most this many blocks, and this much of their markdown, are built in
// each frame after it: building, styling and laying out 3,000 characters of
// markdown keeps a frame's extra work within about 8 ms.
export const SETTLE_SLICE = 150;
export const SLICE_CHARACTERS = 3_000;

// Builds the placeholders among `blocks` (in order) until `budget` characters
// of their markdown are built; answers how many of `blocks` it went through
// (placeholders built in the meantime or gone count as gone through).
export type BuildWaiting = (blocks: readonly Element[], budget: number) => number;

export class Settler {
  private pending: Element[] = [];
  private next = 0;
  private frame: number | null = null;

  // `untracked` runs a change that marks the region without it being taken
  // for an edit; `build` builds placeholders.
  constructor(
    private readonly root: HTMLElement,
    private readonly untracked: (change: () => void) => void,
    private readonly build: BuildWaiting,
  ) {}

  // Builds `pending` (placeholders, in order) a slice per frame from the
  // frame after the next on.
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
    // A frame callback runs before that frame's layout: the first one only
    // waits, so the first frame lays out just the blocks built with the text.
    this.frame = win.requestAnimationFrame(() => {
      this.frame = win.requestAnimationFrame(() => this.step(win));
    });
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
    if (this.frame !== null) {
      this.root.ownerDocument.defaultView?.cancelAnimationFrame(this.frame);
      this.frame = null;
    }
    if (this.pending.length > 0) {
      this.pending = [];
      this.next = 0;
      this.untracked(() => this.root.removeAttribute(SETTLING_ATTRIBUTE));
    }
  }

  private step(win: Window): void {
    this.frame = null;
    const slice = this.pending.slice(this.next, this.next + SETTLE_SLICE);
    this.next += Math.max(1, this.build(slice, SLICE_CHARACTERS));
    if (this.next < this.pending.length) {
      this.frame = win.requestAnimationFrame(() => this.step(win));
    } else {
      this.stop();
    }
  }
}
