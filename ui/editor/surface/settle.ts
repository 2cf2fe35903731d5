// Showing a long note without styling and laying out all of it at once.
// After a rebuild the blocks past the first screenfuls are in the region
// (its text, offsets and undo are whole) but not rendered yet; each frame
// after the first renders one more slice of them. Anything that may reach
// them before that (a key, a paste, a press of the mouse, focus) renders
// the rest at once, so editing never meets a block that is not shown.
//
// The blocks themselves are not touched: one rule per slice, chosen by the
// region's settling attribute, hides the blocks from a position on, so a
// slice costs one attribute change instead of one per block.

export const SETTLING_ATTRIBUTE = 'data-core-settling';
// Blocks rendered in the first frame: more than a tall window shows.
export const SETTLE_FIRST = 150;
// Blocks rendered in each frame after it.
export const SETTLE_SLICE = 400;

let regions = 0;

export class Settler {
  private readonly token = `r${(regions += 1)}`;
  private sheet: HTMLStyleElement | null = null;
  private frame: number | null = null;
  private step = 0;
  private steps = 0;

  constructor(private readonly root: HTMLElement) {}

  // Renders the first blocks of the region now and the rest a slice per
  // frame from the frame after the next on.
  start(): void {
    this.finish();
    const win = this.root.ownerDocument.defaultView;
    const count = this.root.childElementCount;
    if (count <= SETTLE_FIRST || win === null || typeof win.requestAnimationFrame !== 'function') {
      return;
    }
    const doc = this.root.ownerDocument;
    this.steps = Math.ceil((count - SETTLE_FIRST) / SETTLE_SLICE);
    const rules: string[] = [];
    for (let step = 0; step < this.steps; step++) {
      const hiddenFrom = SETTLE_FIRST + step * SETTLE_SLICE + 1;
      rules.push(`[${SETTLING_ATTRIBUTE}="${this.token}-${step}"] > :nth-child(n+${hiddenFrom}) { display: none; }`);
    }
    this.sheet = doc.createElement('style');
    this.sheet.textContent = rules.join('\n');
    doc.head.appendChild(this.sheet);
    this.show(0);
    // A frame callback runs before that frame's layout: the first one only
    // waits, so the first frame renders just the blocks in view.
    this.frame = win.requestAnimationFrame(() => {
      this.frame = win.requestAnimationFrame(() => this.next(win));
    });
  }

  // Renders every waiting block (at the next layout) and stops.
  finish(): void {
    if (this.frame !== null) {
      this.root.ownerDocument.defaultView?.cancelAnimationFrame(this.frame);
      this.frame = null;
    }
    if (this.sheet !== null) {
      this.sheet.remove();
      this.sheet = null;
      this.root.removeAttribute(SETTLING_ATTRIBUTE);
    }
  }

  private show(step: number): void {
    this.step = step;
    this.root.setAttribute(SETTLING_ATTRIBUTE, `${this.token}-${step}`);
  }

  private next(win: Window): void {
    this.frame = null;
    if (this.step + 1 >= this.steps) {
      this.finish();
      return;
    }
    this.show(this.step + 1);
    this.frame = win.requestAnimationFrame(() => this.next(win));
  }
}
