// The editable region as a list of top-level blocks with their markdown
// cached per element. After an edit only the blocks the engine touched are
// read again; a new text is applied by keeping the unchanged blocks at both
// ends and building only what lies between.

import { blockMarkdown, blockOffsetToPoint, collapseBlankRuns, indexInParent, pointToBlockOffset, type DomPoint } from './dom_model';
import { blockOf, blocksOf, groupedFragment, holdsBlocks, isGroup, rebalance, type Grouping } from './groups';
import { sourceUnits, unitElement, unitTag, type RenderContext, type Unit } from './render';
import { PENDING_ATTRIBUTE } from './settle';
import { commonPrefix, commonSuffix } from '../text_stats';
import { sliceReplaced, type Replaced } from './edits';

// Which of the blocks a rebuild builds stand as placeholders instead (built
// later, see settle.ts): of the blocks it builds, all but the first `head`
// and the last `tail`.
export interface LazySpan {
  head: number;
  tail: number;
}

// The top-level nodes in order with their markdown and start offsets. The
// joined text and the node-to-index map are built when first asked for: a
// keystroke changes one block's text, which only shifts the later starts.
interface Layout {
  nodes: Node[];
  texts: string[];
  starts: number[];
  raw: string | null;
  index: Map<Node, number> | null;
  // Whether the joined text holds a run of three or more line feeds; null
  // when not known.
  runs: boolean | null;
}

const OBSERVED: MutationObserverInit = { subtree: true, childList: true, characterData: true, attributes: true };

export class Region {
  readonly root: HTMLElement;
  private cache = new WeakMap<Node, string>();
  // Rebuilt on demand after any change; one edit reads it several times.
  private layout: Layout | null = null;
  private readonly observer: MutationObserver | null;
  // Records the engine delivered to the observer's callback before a sweep
  // asked for them: the microtask checkpoint between two listeners of one
  // input event hands them over, so they must be kept, not dropped.
  private delivered: MutationRecord[] = [];
  // The old and new markdown of every block a sweep re-read since the last
  // `takeTouched`; null once a change could not be followed block by block.
  private touched: string[] | null = [];
  // Placeholders standing for blocks not built yet, with the unit each is
  // built from and its markdown.
  private readonly waiting = new WeakMap<Node, { unit: Unit; text: string }>();
  // The context of the last rebuild, for a placeholder built on demand.
  private context: RenderContext | null = null;
  // An empty placeholder of each tag, copied for each new one.
  private readonly shells = new Map<string, HTMLElement>();

  // `grouping`: how a long text's blocks go into groups; null keeps every
  // block a direct child of the region.
  constructor(
    root: HTMLElement,
    private readonly grouping: Grouping | null = null,
  ) {
    this.root = root;
    const MO = root.ownerDocument.defaultView?.MutationObserver;
    this.observer = MO === undefined ? null : new MO((records) => {
      this.delivered.push(...records);
    });
    this.observer?.observe(root, OBSERVED);
  }

  dispose(): void {
    this.observer?.disconnect();
  }

  // Forget the cached markdown of every block the DOM changed under. Changes
  // inside blocks refresh those blocks' entries of the layout; a change to
  // the list of top-level nodes drops it.
  private sweep(): void {
    if (this.observer === null) {
      this.cache = new WeakMap();
      this.dropLayout();
      return;
    }
    const taken = this.observer.takeRecords();
    const records = this.delivered.length === 0 ? taken : [...this.delivered, ...taken];
    this.delivered = [];
    if (records.length === 0) {
      return;
    }
    const changed = new Set<Node>();
    let regrouped = false;
    for (const record of records) {
      if (holdsBlocks(this.root, record.target)) {
        regrouped ||= record.type === 'childList';
        continue;
      }
      const top = this.topBlock(record.target);
      if (top !== null) {
        this.cache.delete(top);
        changed.add(top);
      }
    }
    const layout = this.layout;
    if (regrouped || layout === null) {
      this.dropLayout();
      return;
    }
    for (const top of changed) {
      const i = indexIn(layout, top);
      if (i < 0) {
        this.dropLayout();
        return;
      }
      this.retext(layout, i, this.blockText(top));
    }
  }

  // Block `i` of the layout reads `now`: the later starts shift.
  private retext(layout: Layout, i: number, now: string): void {
    const was = layout.texts[i];
    if (now === was) {
      return;
    }
    this.touched?.push(was, now);
    layout.texts[i] = now;
    // A new run of line feeds has to reach into this block or the line
    // feeds next to it, so the two blocks on each side settle it. A run
    // that may have gone is looked for again when asked.
    layout.runs = layout.runs === false ? layout.texts.slice(Math.max(0, i - 2), i + 3).join('\n').includes('\n\n\n') : null;
    const shift = now.length - was.length;
    for (let j = i + 1; j < layout.starts.length; j++) {
      layout.starts[j] += shift;
    }
    if (layout.raw !== null) {
      const at = layout.starts[i];
      layout.raw = layout.raw.slice(0, at) + now + layout.raw.slice(at + was.length);
    }
  }

  // Builds the placeholders among `blocks`, in order, until `budget`
  // characters of markdown are built (at least one block); placeholders
  // built already or gone are passed over. Their text stays as it was
  // known. Answers the blocks built and how many of `blocks` were gone
  // through.
  build(blocks: readonly Node[], ctx: RenderContext, budget = Infinity): { built: HTMLElement[]; through: number } {
    const built: HTMLElement[] = [];
    let through = 0;
    let spent = 0;
    this.untracked(() => {
      const layout = this.layout;
      for (; through < blocks.length && (spent < budget || built.length === 0); through++) {
        const block = blocks[through];
        const waiting = this.waiting.get(block);
        const parent = block.parentNode;
        if (waiting === undefined || parent === null) {
          continue;
        }
        this.waiting.delete(block);
        if (isGroup(parent, this.root)) {
          showGroup(parent);
        }
        let element = unitElement(ctx, waiting.unit);
        if (element.tagName === (block as Element).tagName) {
          // The placeholder becomes the block: anything holding it keeps it.
          const shell = block as HTMLElement;
          shell.removeAttribute(PENDING_ATTRIBUTE);
          for (const attribute of Array.from(element.attributes)) {
            shell.setAttribute(attribute.name, attribute.value);
          }
          shell.replaceChildren(...Array.from(element.childNodes));
          element = shell;
        } else {
          parent.replaceChild(element, block);
        }
        const md = blockMarkdown(element);
        this.cache.set(element, md);
        spent += md.length + 1;
        built.push(element);
        const i = layout === null ? -1 : indexIn(layout, block);
        if (layout !== null && i >= 0) {
          if (element !== block) {
            layout.nodes[i] = element;
            layout.index?.delete(block);
            layout.index?.set(element, i);
          }
          this.retext(layout, i, md);
        } else {
          this.dropLayout();
        }
      }
    });
    return { built, through };
  }

  // Whether `block` is a placeholder waiting to be built.
  isWaiting(block: Node): boolean {
    return this.waiting.has(block);
  }

  private dropLayout(): void {
    this.layout = null;
    this.touched = null;
  }

  // The markdown of the blocks that changed since the last call (old and new
  // texts), or null when that is not known; starts a new record.
  takeTouched(): string[] | null {
    this.sweep();
    const touched = this.touched;
    this.touched = [];
    return touched;
  }

  // Whether the DOM changed the list of top-level nodes since the last sweep,
  // and the top-level nodes changes happened inside. Keeps the records for
  // the next sweep.
  pendingChanges(): { regrouped: boolean; tops: Set<Node> } {
    const tops = new Set<Node>();
    if (this.observer === null) {
      return { regrouped: true, tops };
    }
    this.delivered.push(...this.observer.takeRecords());
    let regrouped = false;
    for (const record of this.delivered) {
      if (holdsBlocks(this.root, record.target)) {
        regrouped ||= record.type === 'childList';
        continue;
      }
      const top = this.topBlock(record.target);
      if (top !== null) {
        tops.add(top);
      }
    }
    return { regrouped, tops };
  }

  private current(): Layout {
    this.sweep();
    if (this.layout === null) {
      this.touched = null;
      const nodes = blocksOf(this.root);
      this.layout = settle(nodes, nodes.map((n) => this.blockText(n)));
    }
    return this.layout;
  }

  // The block of the region holding `node` (a direct child of the region
  // or of one of its groups), or null.
  topBlock(node: Node | null): Node | null {
    return blockOf(this.root, node);
  }

  // Runs `change` unobserved. REQUIRES: it leaves every block's markdown as
  // it was (it only shows or hides blocks).
  untracked(change: () => void): void {
    if (this.observer === null) {
      change();
      return;
    }
    // Records not handed over yet would be lost when the observer stops.
    this.delivered.push(...this.observer.takeRecords());
    this.observer.disconnect();
    try {
      change();
    } finally {
      this.observer.observe(this.root, OBSERVED);
    }
  }

  // Makes `block` differ from any text, so the next apply builds it again.
  invalidate(block: Node): void {
    this.sweep();
    this.cache.set(block, '\u0000');
    this.dropLayout();
  }

  blockText(block: Node): string {
    let md = this.cache.get(block);
    if (md === undefined) {
      md = this.waiting.get(block)?.text ?? blockMarkdown(block);
      this.cache.set(block, md);
    }
    return md;
  }

  // The region's markdown before blank runs are collapsed.
  rawMarkdown(): string {
    return rawOf(this.current());
  }

  // Offset where `block` starts in the raw markdown (past the end when it
  // is not a top-level node).
  blockStart(block: Node): number {
    const layout = this.current();
    const i = indexIn(layout, block);
    return i < 0 ? rawLength(layout) + 1 : layout.starts[i];
  }

  pointToRawOffset(point: DomPoint): number {
    const layout = this.current();
    if (holdsBlocks(this.root, point.node)) {
      return this.betweenBlocks(layout, point);
    }
    const top = this.topBlock(point.node);
    if (top === null) {
      return -1;
    }
    const local = pointToBlockOffset(top, point);
    return this.blockStart(top) + Math.max(0, local);
  }

  // The raw offset of a point between blocks (in the region or a group):
  // the end of the block before it.
  private betweenBlocks(layout: Layout, point: DomPoint): number {
    const i = this.blocksBefore(layout, point.node, point.offset);
    return i === 0 ? 0 : layout.starts[i - 1] + layout.texts[i - 1].length;
  }

  // How many blocks lie before the point (holder, offset).
  private blocksBefore(layout: Layout, holder: Node, offset: number): number {
    for (let n: Node | null = holder.childNodes[offset] ?? null; n !== null; n = n.nextSibling) {
      const first = isGroup(n, this.root) ? n.firstChild : n;
      const i = first === null ? -1 : indexIn(layout, first);
      if (i >= 0) {
        return i;
      }
    }
    if (holder !== this.root) {
      return this.blocksBefore(layout, this.root, indexInParent(holder) + 1);
    }
    return layout.nodes.length;
  }

  rawOffsetToPoint(offset: number): DomPoint {
    const { nodes, texts, starts } = this.current();
    if (nodes.length === 0) {
      return { node: this.root, offset: 0 };
    }
    // The first block whose end is at or after the offset.
    let lo = 0;
    let hi = nodes.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (offset <= starts[mid] + texts[mid].length) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    let node = nodes[lo];
    if (this.waiting.has(node) && this.context !== null) {
      // A caret cannot go into a placeholder: the block is built first.
      node = this.build([node], this.context).built[0] ?? node;
      return blockOffsetToPoint(node, offset - this.current().starts[lo]);
    }
    return blockOffsetToPoint(node, offset - starts[lo]);
  }

  // Markdown and caret as reported: blank runs collapsed, caret following.
  snapshot(point: DomPoint | null): { text: string; caret: number } {
    const layout = this.current();
    const raw = rawOf(layout);
    let caret = raw.length;
    if (point !== null) {
      if (holdsBlocks(this.root, point.node)) {
        caret = this.betweenBlocks(layout, point);
      } else {
        const top = this.topBlock(point.node);
        const i = top === null ? -1 : indexIn(layout, top);
        if (i >= 0) {
          caret = layout.starts[i] + Math.max(0, pointToBlockOffset(top!, point));
        }
      }
    }
    layout.runs ??= raw.includes('\n\n\n');
    return layout.runs ? collapseBlankRuns(raw, caret) : { text: raw, caret };
  }

  // Show `markdown`: keep the top-level elements at both ends whose markdown
  // is unchanged and build the rest. `full` rebuilds everything. With `lazy`,
  // blocks in its span stand as placeholders (see `build`). `replaced`, when
  // its base is the region's markdown, names the one stretch that changed:
  // only the text around it is read. Returns the elements it put in,
  // placeholders among them.
  apply(markdown: string, ctx: RenderContext, full = false, lazy: LazySpan | null = null, replaced: Replaced | null = null): HTMLElement[] {
    this.context = ctx;
    const layout = this.current();
    if (!full && layout.nodes.length > 0) {
      const known = replaced !== null && replaced.base === rawOf(layout) ? replaced : null;
      const slice = known === null ? (from: number, to: number) => markdown.slice(from, to) : (from: number, to: number) => sliceReplaced(known, from, to);
      const window = this.changedWindow(layout, markdown, ctx.dashList, known, slice);
      if (window !== null) {
        return this.replace(layout, window.first, window.last, window.units, slice, ctx, false, lazy);
      }
    }
    return this.replace(layout, 0, layout.nodes.length, sourceUnits(markdown, ctx.dashList), (from, to) => markdown.slice(from, to), ctx, full, lazy);
  }

  // The stretch of the region a new text changes, widened to empty lines
  // on both sides, parsed on its own. Blocks never continue across an empty
  // line except an open code fence or special block (which runs to the end),
  // so the text outside the stretch parses as before and its elements stay.
  // Null when the whole text has to be parsed.
  // With `known`, the stretch it names stands for the change (the texts are
  // not compared); `slice` reads the new text.
  private changedWindow(
    layout: Layout,
    markdown: string,
    dashList: boolean,
    known: Replaced | null,
    slice: (from: number, to: number) => string,
  ): { first: number; last: number; units: Unit[] } | null {
    const { nodes: old, texts, starts } = layout;
    const previous = rawOf(layout);
    const shortest = Math.min(previous.length, markdown.length);
    const prefix = known === null ? commonPrefix(previous, markdown) : known.from;
    const unchanged = known === null ? prefix === previous.length && prefix === markdown.length : known.from === known.to && known.inserted === '';
    if (unchanged) {
      return { first: old.length, last: old.length, units: [] };
    }
    const suffix = known === null ? commonSuffix(previous, markdown, shortest - prefix) : previous.length - known.to;
    const changedLineStart = previous.lastIndexOf('\n', prefix - 1) + 1;
    const changedEnd = previous.length - suffix;
    const lineAfterChange = previous.indexOf('\n', changedEnd) + 1;
    // The last empty line above the change and the first one below it.
    let first = 0;
    for (let i = old.length - 1; i >= 0; i--) {
      if (starts[i] < changedLineStart && texts[i] === '') {
        first = i + 1;
        break;
      }
    }
    let last = old.length;
    if (lineAfterChange > 0) {
      for (let i = first; i < old.length; i++) {
        if (starts[i] >= lineAfterChange && texts[i] === '') {
          last = i;
          break;
        }
      }
    }
    const from = first < old.length ? starts[first] : previous.length + 1;
    const shift = markdown.length - previous.length;
    const to = last < old.length ? starts[last] - 1 + shift : markdown.length;
    if (from > to || to > markdown.length) {
      return null;
    }
    // Fresh units of the stretch, moved to where it lies in the whole text.
    const units = sourceUnits(slice(from, to), dashList);
    for (const unit of units) {
      unit.from += from;
      unit.to += from;
    }
    if (last < old.length && units.some((u) => isOpenFence(u.block))) {
      return null;
    }
    return { first, last, units };
  }

  // Replaces the nodes [lo, hi) of `layout` by the elements of `units`
  // (whose text `slice` reads), keeping unchanged nodes at both ends unless
  // `full`, and brings the layout up to date without reading the DOM again.
  private replace(
    layout: Layout,
    lo: number,
    hi: number,
    units: Unit[],
    slice: (from: number, to: number) => string,
    ctx: RenderContext,
    full: boolean,
    lazy: LazySpan | null,
  ): HTMLElement[] {
    const { nodes, texts } = layout;
    let head = 0;
    let tail = 0;
    if (!full) {
      while (lo + head < hi && head < units.length && texts[lo + head] === slice(units[head].from, units[head].to)) {
        head += 1;
      }
      while (
        tail < hi - lo - head &&
        tail < units.length - head &&
        texts[hi - 1 - tail] === slice(units[units.length - 1 - tail].from, units[units.length - 1 - tail].to)
      ) {
        tail += 1;
      }
    }
    const cutFrom = lo + head;
    const cutTo = hi - tail;
    const before = cutTo < nodes.length ? nodes[cutTo] : null;
    const built: HTMLElement[] = [];
    const builtTexts: string[] = [];
    const count = units.length - tail - head;
    const lazyFrom = lazy === null ? count : lazy.head;
    const lazyTo = lazy === null ? count : count - lazy.tail;
    for (let i = head; i < units.length - tail; i++) {
      if (i - head >= lazyFrom && i - head < lazyTo) {
        // A placeholder's text is known; it is read through `waiting`
        // until the block is built.
        const text = slice(units[i].from, units[i].to);
        const element = this.placeholder(unitTag(units[i]));
        this.waiting.set(element, { unit: units[i], text });
        built.push(element);
        builtTexts.push(text);
      } else {
        const element = unitElement(ctx, units[i]);
        const md = blockMarkdown(element);
        this.cache.set(element, md);
        built.push(element);
        builtTexts.push(md);
      }
    }
    // What the swap changes is known without the observer: a record for
    // each block taken out or put in would only be dropped.
    this.observer?.takeRecords();
    this.untracked(() => {
      const emptied = new Set<HTMLElement>();
      for (let i = cutFrom; i < cutTo; i++) {
        const parent = nodes[i].parentNode!;
        parent.removeChild(nodes[i]);
        if (parent !== this.root && parent.firstChild === null) {
          emptied.add(parent as HTMLElement);
        }
      }
      for (const group of emptied) {
        rebalance(this.root, group, this.grouping?.size ?? 1);
      }
      this.insert(built, before, nodes.length - (cutTo - cutFrom) + built.length);
    });
    if (this.observer === null) {
      this.dropLayout();
    } else {
      spliceLayout(layout, cutFrom, cutTo, built, builtTexts);
    }
    return built;
  }

  // An empty element `tag` marked as a placeholder: a copy of one made once
  // per tag, which shares its attributes until they change. The mark is on
  // it before it joins the region, so no change is recorded.
  private placeholder(tag: string): HTMLElement {
    let shell = this.shells.get(tag);
    if (shell === undefined) {
      shell = this.root.ownerDocument.createElement(tag);
      shell.setAttribute(PENDING_ATTRIBUTE, '');
      this.shells.set(tag, shell);
    }
    return shell.cloneNode(false) as HTMLElement;
  }

  // `blocks` in new groups; a group of placeholders only is marked as one,
  // so the page styles the group, not each of its blocks.
  private grouped(blocks: Node[]): DocumentFragment {
    const fragment = groupedFragment(this.root.ownerDocument, blocks, this.grouping!.size);
    for (let group = fragment.firstChild; group !== null; group = group.nextSibling) {
      let waiting = true;
      for (let n = group.firstChild; n !== null && waiting; n = n.nextSibling) {
        waiting = this.waiting.has(n);
      }
      if (waiting) {
        (group as HTMLElement).setAttribute(PENDING_ATTRIBUTE, '');
      }
    }
    return fragment;
  }

  // Puts the blocks `built` before the block `before`, or at the end; a text
  // reaching `total` blocks has its blocks grouped. Blocks that go into new
  // groups join them directly, not through a fragment of their own first.
  private insert(built: HTMLElement[], before: Node | null, total: number): void {
    const grouping = this.grouping;
    const grouped = isGroup(this.root.firstChild, this.root);
    if (grouping === null || (!grouped && total < grouping.from)) {
      this.root.insertBefore(this.fragment(built), before);
      return;
    }
    if (!grouped) {
      // The blocks in order, grouped before they join the region: each
      // goes into the document once.
      const all = blocksOf(this.root);
      const at = before === null ? all.length : all.indexOf(before);
      this.root.replaceChildren(this.grouped(all.slice(0, at).concat(built, all.slice(at))));
      return;
    }
    if (built.length === 0) {
      return;
    }
    // Into the group of the block it goes before, or the last group.
    let parent = before?.parentNode ?? this.root.lastChild;
    if (!isGroup(parent, this.root)) {
      this.root.insertBefore(this.grouped(built), before);
      return;
    }
    if (built.length <= grouping.size) {
      showGroup(parent);
      parent.insertBefore(this.fragment(built), before);
      rebalance(this.root, parent, grouping.size);
      return;
    }
    // Many blocks: new groups after the group, holding them and the
    // group's blocks from `before` on.
    const moved: Node[] = [...built];
    for (let n = before?.parentNode === parent ? before : null; n !== null; n = n.nextSibling) {
      moved.push(n);
    }
    this.root.insertBefore(this.grouped(moved), parent.nextSibling);
    if (parent.firstChild === null) {
      this.root.removeChild(parent);
    }
  }

  private fragment(nodes: readonly Node[]): DocumentFragment {
    const fragment = this.root.ownerDocument.createDocumentFragment();
    for (const node of nodes) {
      fragment.appendChild(node);
    }
    return fragment;
  }
}

// A group that stood for placeholders only holds a block to show.
function showGroup(group: HTMLElement): void {
  if (group.hasAttribute(PENDING_ATTRIBUTE)) {
    group.removeAttribute(PENDING_ATTRIBUTE);
  }
}

// A layout from its nodes and their markdown.
function settle(nodes: Node[], texts: string[]): Layout {
  const starts = new Array<number>(nodes.length);
  let at = 0;
  for (let i = 0; i < nodes.length; i++) {
    starts[i] = at;
    at += texts[i].length + 1;
  }
  return { nodes, texts, starts, raw: null, index: null, runs: null };
}

// Replaces the nodes [from, to) of `layout` by `nodes` reading `texts`.
// Only what follows `from` is brought up to date; the joined text is
// spliced rather than joined again, so a change in a long text costs the
// blocks it touches.
function spliceLayout(layout: Layout, from: number, to: number, nodes: Node[], texts: string[]): void {
  const count = layout.nodes.length;
  const { raw, index, starts } = layout;
  if (raw !== null) {
    // The blocks before `from` and from `to` on, each joined, as cut out of
    // the joined text, with the new blocks between them.
    const parts: string[] = [];
    if (from > 0) {
      parts.push(raw.slice(0, starts[from - 1] + layout.texts[from - 1].length));
    }
    if (texts.length > 0) {
      parts.push(texts.join('\n'));
    }
    if (to < count) {
      parts.push(raw.slice(starts[to]));
    }
    layout.raw = parts.join('\n');
  }
  const removed = layout.nodes.splice(from, to - from, ...nodes);
  layout.texts.splice(from, to - from, ...texts);
  starts.length = layout.nodes.length;
  let at = from === 0 ? 0 : starts[from - 1] + layout.texts[from - 1].length + 1;
  for (let i = from; i < layout.nodes.length; i++) {
    starts[i] = at;
    at += layout.texts[i].length + 1;
  }
  if (index !== null) {
    for (const node of removed) {
      index.delete(node);
    }
    // Later blocks keep their index when as many came as went.
    const moved = nodes.length === removed.length ? from + nodes.length : layout.nodes.length;
    for (let i = from; i < moved; i++) {
      index.set(layout.nodes[i], i);
    }
  }
  // A run of line feeds made by the change reaches into its blocks or the two
  // on each side of them; one that may have gone is looked for again when asked.
  if (layout.runs === false) {
    const near = layout.texts.slice(Math.max(0, from - 2), from + nodes.length + 2);
    layout.runs = near.join('\n').includes('\n\n\n');
  } else {
    layout.runs = null;
  }
}

function rawOf(layout: Layout): string {
  layout.raw ??= layout.texts.join('\n');
  return layout.raw;
}

function rawLength(layout: Layout): number {
  const n = layout.nodes.length;
  return n === 0 ? 0 : layout.starts[n - 1] + layout.texts[n - 1].length;
}

function indexIn(layout: Layout, node: Node): number {
  if (layout.index === null) {
    layout.index = new Map();
    for (let i = 0; i < layout.nodes.length; i++) {
      layout.index.set(layout.nodes[i], i);
    }
  }
  return layout.index.get(node) ?? -1;
}

function isOpenFence(block: Unit['block']): boolean {
  return block !== null && (block.type === 'code' || block.type === 'special') && !block.closed;
}
