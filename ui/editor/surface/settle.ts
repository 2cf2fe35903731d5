// Showing a long note without styling and laying out all of it at once.
// After a rebuild the blocks past the first screenfuls are in the region
// (its text, offsets and undo are whole) but not rendered yet; each frame
// after the first renders one more slice of them. Anything that may reach
// them before that (a key, a paste, a press of the mouse, focus) renders
// the rest at once, so editing never meets a block that is not shown.

// The attribute that keeps a block out of the rendering while it waits, and
// the one the region carries while any block waits.
export const PENDING_ATTRIBUTE = 'data-core-pending';
export const SETTLING_ATTRIBUTE = 'data-core-settling';
// Blocks rendered in the first frame: more than a tall window shows.
export const SETTLE_FIRST = 150;
// Blocks rendered in each frame after it: about what a frame has time for.
export const SETTLE_SLICE = 150;

export class Settler {
  private pending: Element[] = [];
  private next = 0;
  private frame: number | null = null;

  // `untracked` runs a change that shows or hides blocks without it being
  // taken for an edit.
  constructor(
    private readonly root: HTMLElement,
    private readonly untracked: (change: () => void) => void,
  ) {}

  // Holds back `pending` (blocks built with the pending attribute, in order)
  // and renders them a slice per frame from the frame after the next on.
  start(pending: Element[]): void {
    this.finish();
    const win = this.root.ownerDocument.defaultView;
    if (pending.length === 0 || win === null || typeof win.requestAnimationFrame !== 'function') {
      return;
    }
    this.pending = pending;
    this.next = 0;
    this.untracked(() => this.root.setAttribute(SETTLING_ATTRIBUTE, ''));
    // A frame callback runs before that frame's layout: the first one only
    // waits, so the first frame renders just the blocks in view.
    this.frame = win.requestAnimationFrame(() => {
      this.frame = win.requestAnimationFrame(() => this.step(win));
    });
  }

  // Renders every waiting block (at the next layout) and stops.
  finish(): void {
    if (this.frame !== null) {
      this.root.ownerDocument.defaultView?.cancelAnimationFrame(this.frame);
      this.frame = null;
    }
    if (this.pending.length > 0) {
      this.release(this.pending.length);
      this.pending = [];
      this.untracked(() => this.root.removeAttribute(SETTLING_ATTRIBUTE));
    }
  }

  private step(win: Window): void {
    this.frame = null;
    this.release(this.next + SETTLE_SLICE);
    if (this.next < this.pending.length) {
      this.frame = win.requestAnimationFrame(() => this.step(win));
    } else {
      this.finish();
    }
  }

  private release(upTo: number): void {
    const end = Math.min(upTo, this.pending.length);
    this.untracked(() => {
      for (; this.next < end; this.next += 1) {
        this.pending[this.next].removeAttribute(PENDING_ATTRIBUTE);
      }
    });
  }
}
