// Out of view, the groups of a long note are not rendered.
//
// After every change of its text or of the caret, WebKit's editing goes
// over the text of the whole editable region, passing over only what it
// does not render: in a note of thousands of blocks each keystroke and each
// caret move paid about ten milliseconds for the blocks out of view. So once
// a group's blocks are all built and laid out, the group is held: it skips
// its layout and painting while it is out of view (`content-visibility:
// auto`) at the height it was last laid out at; in view, it is rendered as
// before. The first group is not held, nor a group whose content is wider
// than itself (it would be cut), nor the groups that hold the selection
// (see `letGo`).
//
// A held group keeps its blocks' margins inside instead of letting them
// collapse with those of the group before. Wherever a held group meets
// another group, the later one gets a negative top margin of the smaller of
// the two margins that meet there, which keeps the gap at the larger, as it
// was.
//
// Holding groups costs the frame that does it a paint of the view besides
// their layout (10-20 ms, however few), and each group adds about 2 ms:
// while a long note is built, groups are held ten or so at a time as their
// blocks are built, not all in the frame after the last one nor one a frame.

import { isGroup } from './groups';
import { PENDING_ATTRIBUTE, SETTLING_ATTRIBUTE } from './settle';

// The fewest groups a frame holds while a note is built.
export const HOLD_BATCH = 10;

// The top edge of a group: the blocks that meet there (its first, and the
// last one before it) and the margin the group was given for them.
interface Edge {
  first: Element;
  before: Element;
  overlap: number;
}

export class GroupSizes {
  private readonly held = new WeakSet<Element>();
  private readonly edges = new WeakMap<Element, Edge>();
  // Groups that had blocks built in them since the last look.
  private touched = new Set<Node>();
  private frame: number | null = null;

  // `untracked` runs a change of the region that is not an edit.
  constructor(
    private readonly root: HTMLElement,
    private readonly untracked: (change: () => void) => void,
  ) {}

  // Looks at the groups after the next frame's layout: call it after
  // anything that builds or moves blocks, with the blocks built.
  schedule(built: readonly Node[] = []): void {
    for (const block of built) {
      if (block.parentNode !== null) {
        this.touched.add(block.parentNode);
      }
    }
    const win = this.root.ownerDocument.defaultView;
    if (this.frame !== null || win === null || typeof win.requestAnimationFrame !== 'function') {
      return;
    }
    this.frame = win.requestAnimationFrame(() => {
      this.frame = null;
      this.update();
    });
  }

  cancel(): void {
    if (this.frame !== null) {
      this.root.ownerDocument.defaultView?.cancelAnimationFrame(this.frame);
      this.frame = null;
    }
    this.touched.clear();
  }

  // The browser edits only what it has laid out, and a group out of view
  // that the caret reached by a key or from script may not be laid out yet
  // when the next key comes. Before a key edits, the groups holding the ends
  // of the selection are let go; they are held again once it has left them.
  letGo(ends: readonly (Node | null)[]): void {
    const groups = ends.map((node) => this.groupOf(node)).filter((group): group is HTMLElement => group !== null && this.held.has(group));
    if (groups.length === 0) {
      return;
    }
    for (const group of groups) {
      this.held.delete(group);
    }
    const writes = groups.map((group) => () => release(group));
    for (const group of groups) {
      for (const edge of [group, group.nextElementSibling]) {
        const write = edge === null ? null : this.edge(edge);
        if (write !== null) {
          writes.push(write);
        }
      }
    }
    this.untracked(() => writes.forEach((write) => write()));
  }

  private groupOf(node: Node | null): HTMLElement | null {
    for (let n = node; n !== null && n !== this.root; n = n.parentNode) {
      if (isGroup(n, this.root)) {
        return n;
      }
    }
    return null;
  }

  // Reads first (the layout of the frame just drawn), then writes what
  // changed. A group is held once its blocks and the last block before it
  // are built; a held group is read for its width only where blocks were
  // built in it (a group out of view is not laid out to be read), and an
  // edge only where the blocks that meet there changed.
  private update(): void {
    const root = this.root;
    const touched = this.touched;
    this.touched = new Set();
    if (!isGroup(root.firstElementChild, root) || root.getClientRects().length === 0) {
      return;
    }
    const selection = root.ownerDocument.getSelection();
    const selected = new Set([this.groupOf(selection?.anchorNode ?? null), this.groupOf(selection?.focusNode ?? null)]);
    const candidates: HTMLElement[] = [];
    const released: HTMLElement[] = [];
    let above: Element | null = null;
    for (let n: Element | null = root.firstElementChild; n !== null; n = n.nextElementSibling) {
      const before = above;
      above = isGroup(n, root) ? (n.lastElementChild ?? above) : n;
      if (!isGroup(n, root) || n.firstElementChild === null) {
        continue;
      }
      const group = n;
      if (!this.held.has(group)) {
        if (before !== null && !selected.has(group) && !before.hasAttribute(PENDING_ATTRIBUTE) && group.querySelector(`:scope > [${PENDING_ATTRIBUTE}]`) === null && !wide(group)) {
          candidates.push(group);
        }
      } else if (before === null || (touched.has(group) && wide(group))) {
        released.push(group);
      }
    }
    const batch = root.hasAttribute(SETTLING_ATTRIBUTE) ? HOLD_BATCH : 1;
    const taken = (candidates.length < batch ? [] : candidates).map((group) => {
      this.held.add(group);
      return { group, height: group.getBoundingClientRect().height + margin(group.firstElementChild!, 'marginTop') + margin(group.lastElementChild!, 'marginBottom') };
    });
    for (const group of released) {
      this.held.delete(group);
    }
    const writes: (() => void)[] = [];
    for (let n: Element | null = root.firstElementChild; n !== null; n = n.nextElementSibling) {
      const write = this.edge(n);
      if (write !== null) {
        writes.push(write);
      }
    }
    for (const { group, height } of taken) {
      writes.push(() => {
        group.style.setProperty('contain-intrinsic-height', `auto ${height}px`);
        group.style.setProperty('content-visibility', 'auto');
      });
    }
    writes.push(...released.map((group) => () => release(group)));
    if (writes.length > 0) {
      this.untracked(() => writes.forEach((write) => write()));
    }
  }

  // The change the top edge of `n` needs (a group of the region), if any:
  // a negative margin where a held group meets another group, none where
  // two groups not held meet.
  private edge(n: Element): (() => void) | null {
    if (!isGroup(n, this.root)) {
      return null;
    }
    const group = n;
    const previous = group.previousElementSibling;
    const before = previous === null ? null : isGroup(previous, this.root) ? previous.lastElementChild : previous;
    const first = group.firstElementChild;
    const was = this.edges.get(group);
    if (before === null || first === null || !(this.held.has(group) || (previous !== null && this.held.has(previous)))) {
      if (was === undefined) {
        return null;
      }
      this.edges.delete(group);
      return () => group.style.removeProperty('margin-top');
    }
    if (was !== undefined && was.first === first && was.before === before) {
      return null;
    }
    const overlap = Math.min(margin(before, 'marginBottom'), margin(first, 'marginTop'));
    this.edges.set(group, { first, before, overlap });
    if (was?.overlap === overlap) {
      return null;
    }
    return () => {
      if (overlap > 0) {
        group.style.setProperty('margin-top', `${-overlap}px`);
      } else {
        group.style.removeProperty('margin-top');
      }
    };
  }
}

function margin(element: Element, side: 'marginTop' | 'marginBottom'): number {
  const win = element.ownerDocument.defaultView;
  return win === null ? 0 : Math.max(0, parseFloat(win.getComputedStyle(element)[side]) || 0);
}

function wide(group: Element): boolean {
  return group.scrollWidth > group.clientWidth + 1;
}

function release(group: HTMLElement): void {
  group.style.removeProperty('contain-intrinsic-height');
  group.style.removeProperty('content-visibility');
}
