// The region's DOM read back as markdown, and carets mapped both ways between
// DOM positions and offsets in that markdown. One walker does all three: it
// writes a block's markdown and, on the way, notes where a given DOM point
// lands (forward) or which DOM point an offset falls on (backward).
//
// The walker knows the element shapes that render.ts builds; anything else
// the engine leaves behind is read as plain text.

const ZWSP = '\u200B';
const FENCE_LINE = /^```\s*[A-Za-z0-9_+-]*\s*$/;

export interface DomPoint {
  node: Node;
  offset: number;
}

const enum Escape {
  None,
  TableCell,
}

class Walker {
  out = '';
  // Forward mapping: the DOM point to locate, and where it landed.
  private readonly point: DomPoint | null;
  found = -1;
  // Backward mapping: the offset to locate, an exact text hit, and the
  // nearest element boundaries on both sides.
  private readonly target: number;
  hit: DomPoint | null = null;
  private before: DomPoint | null = null;
  private beforeAt = -1;
  private after: DomPoint | null = null;
  private afterAt = -1;

  constructor(point: DomPoint | null, target: number) {
    this.point = point;
    this.target = target;
  }

  boundary(node: Node, offset: number): void {
    const at = this.out.length;
    if (this.point !== null && this.found < 0 && this.point.node === node && this.point.offset === offset) {
      this.found = at;
    }
    if (this.target >= 0 && this.hit === null) {
      if (at <= this.target) {
        this.before = { node, offset };
        this.beforeAt = at;
      }
      // A point just before a non-editable element that wrote nothing moves
      // past it: WebKit puts a caret placed before such an element (a task
      // box at the start of an item) at the end of the line above.
      if (at >= this.target && (this.after === null || (at === this.afterAt && stepsOverInert(this.after, node, offset)))) {
        this.after = { node, offset };
        this.afterAt = at;
      }
    }
  }

  text(node: Text, escape: Escape): void {
    const data = node.data;
    const start = this.out.length;
    const plain = escape === Escape.None && data.indexOf(ZWSP) < 0;
    if (plain) {
      this.out += data;
      if (this.point !== null && this.found < 0 && this.point.node === node) {
        this.found = start + Math.min(this.point.offset, data.length);
      }
      if (this.target >= 0 && this.hit === null && this.target >= start && this.target <= start + data.length) {
        this.hit = { node, offset: this.target - start };
      }
      return;
    }
    // Slow path: zero-width spaces count nothing, escaped characters two.
    const wantPoint = this.point !== null && this.found < 0 && this.point.node === node;
    const wantTarget = this.target >= 0 && this.hit === null;
    for (let i = 0; i <= data.length; i++) {
      if (wantPoint && this.point!.offset === i) {
        this.found = this.out.length;
      }
      if (wantTarget && this.out.length === this.target) {
        // Later indices with the same offset win: the caret goes past a
        // zero-width space that holds it.
        this.hit = { node, offset: i };
      }
      if (i === data.length) {
        break;
      }
      const c = data[i];
      if (c === ZWSP) {
        continue;
      }
      if (escape === Escape.TableCell && (c === '|' || c === '\\')) {
        if (wantTarget && this.hit === null && this.target === this.out.length + 1) {
          this.hit = { node, offset: i };
        }
        this.out += '\\' + c;
      } else {
        this.out += c;
      }
    }
  }

  // The backward answer when no text node held the offset: the nearer
  // boundary (the later one on a tie), so an offset inside hidden
  // delimiters or a block marker lands at the start or end of the run.
  resolve(): DomPoint | null {
    if (this.hit !== null) {
      return this.hit;
    }
    if (this.before === null) {
      return this.after;
    }
    if (this.after === null) {
      return this.before;
    }
    // Never across a line feed: an offset in a line's marker belongs to that line.
    if (this.out.lastIndexOf('\n', this.target - 1) >= this.beforeAt) {
      return this.after;
    }
    if (this.out.indexOf('\n', this.target) >= 0 && this.out.indexOf('\n', this.target) < this.afterAt) {
      return this.before;
    }
    return this.target - this.beforeAt < this.afterAt - this.target ? this.before : this.after;
  }
}

// Whether (node, offset) is the point right after an inert child that
// starts at `from`.
function stepsOverInert(from: DomPoint, node: Node, offset: number): boolean {
  if (from.node !== node || offset !== from.offset + 1) {
    return false;
  }
  const child = node.childNodes[from.offset];
  return child !== undefined && isElement(child) && isInert(child);
}

function isElement(node: Node): node is HTMLElement {
  return node.nodeType === 1;
}

function isInert(el: HTMLElement): boolean {
  return el.getAttribute('contenteditable') === 'false';
}

// True when nothing but empty text follows `node` inside its parent: a
// trailing <br> is the engine's placeholder for an empty line, not a break.
function isTrailing(node: Node): boolean {
  for (let next = node.nextSibling; next !== null; next = next.nextSibling) {
    if (next.nodeType === 3) {
      if ((next as Text).data.replaceAll(ZWSP, '') !== '') {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

// True when `node` is all its parent holds besides empty text: the engine's
// placeholder that keeps an empty line or cell open.
function isPlaceholder(node: Node): boolean {
  const parent = node.parentNode;
  if (parent === null) {
    return false;
  }
  for (let n = parent.firstChild; n !== null; n = n.nextSibling) {
    if (n !== node && (n.nodeType !== 3 || (n as Text).data.replaceAll(ZWSP, '') !== '')) {
      return false;
    }
  }
  return true;
}

const INLINE_DELIMITERS: Readonly<Record<string, string>> = {
  STRONG: '**',
  B: '**',
  EM: '*',
  I: '*',
  U: '__',
  S: '~~',
  DEL: '~~',
  STRIKE: '~~',
};

function writeInlineChildren(w: Walker, el: Node, escape: Escape): void {
  const kids = el.childNodes;
  for (let i = 0; i < kids.length; i++) {
    w.boundary(el, i);
    writeInline(w, kids[i], escape);
  }
  w.boundary(el, kids.length);
}

function writeInline(w: Walker, node: Node, escape: Escape): void {
  if (node.nodeType === 3) {
    w.text(node as Text, escape);
    return;
  }
  if (!isElement(node) || isInert(node)) {
    return;
  }
  const tag = node.tagName;
  if (tag === 'BR') {
    if (escape === Escape.TableCell) {
      // An empty cell's placeholder is no line break.
      if (!isPlaceholder(node)) {
        w.out += '<br>';
      }
    } else if (!isTrailing(node)) {
      w.out += '\n';
    }
    return;
  }
  if (tag === 'IMG') {
    const src = node.getAttribute('data-src') ?? node.getAttribute('src') ?? '';
    w.out += `![${node.getAttribute('alt') ?? ''}](${src})`;
    return;
  }
  const delimiter = INLINE_DELIMITERS[tag];
  if (delimiter !== undefined) {
    w.out += delimiter;
    writeInlineChildren(w, node, escape);
    w.out += delimiter;
    return;
  }
  if (tag === 'MARK') {
    const colour = node.getAttribute('data-highlight') ?? 'yellow';
    const open = colour === 'yellow' || colour === '' ? '==' : `==${colour}:`;
    w.out += open;
    writeInlineChildren(w, node, escape);
    w.out += '==';
    return;
  }
  if (tag === 'CODE') {
    w.out += '`';
    writeInlineChildren(w, node, escape);
    w.out += '`';
    return;
  }
  writeInlineChildren(w, node, escape);
}

function writeLine(w: Walker, el: Node, prefix: string, escape = Escape.None): void {
  w.out += prefix;
  writeInlineChildren(w, el, escape);
}

function writeCode(w: Walker, pre: HTMLElement): void {
  const code = pre.querySelector(':scope > code');
  w.out += '```' + (pre.getAttribute('data-lang') ?? '') + '\n';
  if (code !== null) {
    const start = w.out.length;
    writeInlineChildren(w, code, Escape.None);
    // A final line feed in the DOM only makes the last empty line visible.
    if (w.out.length > start && w.out.endsWith('\n')) {
      w.out = w.out.slice(0, -1);
      if (w.found > w.out.length) {
        w.found = w.out.length;
      }
    }
  }
  w.out += '\n```';
}

function writeList(w: Walker, list: HTMLElement): void {
  const numbered = list.tagName === 'OL';
  const start = numbered ? Number.parseInt(list.getAttribute('start') ?? '1', 10) || 0 : 0;
  let index = 0;
  for (const item of Array.from(list.children)) {
    if (item.tagName !== 'LI') {
      continue;
    }
    if (index > 0) {
      w.out += '\n';
    }
    let prefix: string;
    if (numbered) {
      prefix = `${start + index}. `;
    } else {
      const indent = Number.parseInt(item.getAttribute('data-indent') ?? '0', 10) || 0;
      prefix = '\t'.repeat(Math.max(0, indent)) + '- ';
      if (item.hasAttribute('data-task')) {
        prefix += item.getAttribute('data-checked') === 'true' ? '[x] ' : '[ ] ';
      }
    }
    writeLine(w, item, prefix);
    index += 1;
  }
}

function writeTable(w: Walker, table: HTMLElement): void {
  const rows = Array.from(table.querySelectorAll('tr'));
  rows.forEach((row, r) => {
    if (r > 0) {
      w.out += '\n';
    }
    const cells = Array.from(row.children).filter((c) => c.tagName === 'TD' || c.tagName === 'TH');
    w.out += '| ';
    cells.forEach((cell, c) => {
      if (c > 0) {
        w.out += ' | ';
      }
      writeInlineChildren(w, cell, Escape.TableCell);
    });
    w.out += ' |';
    if (r === 0) {
      w.out += '\n|' + ' --- |'.repeat(Math.max(1, cells.length));
    }
  });
}

function lineElements(box: HTMLElement): HTMLElement[] {
  return Array.from(box.children).filter((c): c is HTMLElement => isElement(c) && !isInert(c));
}

function writeQuote(w: Walker, quote: HTMLElement): void {
  const lines = lineElements(quote);
  if (lines.length === 0) {
    writeLine(w, quote, '> ');
    return;
  }
  lines.forEach((line, i) => {
    if (i > 0) {
      w.out += '\n';
    }
    writeLine(w, line, '> ');
  });
}

function writeSpecial(w: Walker, box: HTMLElement): void {
  w.out += '::: ' + (box.getAttribute('data-core-block') ?? '') + '\n';
  for (const line of lineElements(box)) {
    writeLine(w, line, '');
    w.out += '\n';
  }
  if (lineElements(box).length === 0) {
    w.out += '\n';
  }
  w.out += ':::';
}

function isFenceText(el: HTMLElement): boolean {
  return FENCE_LINE.test((el.textContent ?? '').replaceAll(ZWSP, '').trim());
}

function writeBlock(w: Walker, node: Node): void {
  if (node.nodeType === 3) {
    w.out += (node as Text).data.replaceAll(ZWSP, '').trim();
    return;
  }
  if (!isElement(node)) {
    return;
  }
  switch (node.tagName) {
    case 'P':
      if (!node.classList.contains('core-md-picture') && !node.classList.contains('core-md-fndef') && isFenceText(node)) {
        w.out += '\\';
      }
      writeLine(w, node, '');
      return;
    case 'H1':
    case 'H2':
    case 'H3':
      writeLine(w, node, '#'.repeat(Number(node.tagName[1])) + ' ');
      return;
    case 'HR':
      w.out += '---';
      return;
    case 'PRE':
      writeCode(w, node);
      return;
    case 'UL':
    case 'OL':
      writeList(w, node);
      return;
    case 'BLOCKQUOTE':
      writeQuote(w, node);
      return;
    case 'TABLE':
      writeTable(w, node);
      return;
    default:
      if (node.classList.contains('core-md-block')) {
        writeSpecial(w, node);
      } else if (node.tagName === 'DIV' && node.childElementCount === 0) {
        // The engine's own paragraph element: read it as one.
        writeLine(w, node, '');
      } else {
        w.out += (node.textContent ?? '').replaceAll(ZWSP, '').trim();
      }
  }
}

// The markdown of one top-level block of the region.
export function blockMarkdown(block: Node): string {
  const w = new Walker(null, -1);
  writeBlock(w, block);
  return w.out;
}

// The offset of a DOM point inside `block`'s markdown, or -1 when the point
// lies elsewhere (or inside a non-editable part).
export function pointToBlockOffset(block: Node, point: DomPoint): number {
  const w = new Walker(point, -1);
  writeBlock(w, block);
  if (w.found < 0 && point.node === block) {
    return point.offset === 0 ? 0 : w.out.length;
  }
  return w.found < 0 ? -1 : Math.min(w.found, w.out.length);
}

// The DOM point of an offset inside `block`'s markdown (clamped).
export function blockOffsetToPoint(block: Node, offset: number): DomPoint {
  const w = new Walker(null, Math.max(0, offset));
  writeBlock(w, block);
  return w.resolve() ?? { node: block.parentNode ?? block, offset: indexInParent(block) + (offset > 0 ? 1 : 0) };
}

export function indexInParent(node: Node): number {
  let i = 0;
  for (let n = node.previousSibling; n !== null; n = n.previousSibling) {
    i += 1;
  }
  return i;
}

// Runs of three or more line feeds become two; the caret follows the text.
export function collapseBlankRuns(text: string, caret: number): { text: string; caret: number } {
  if (text.indexOf('\n\n\n') < 0) {
    return { text, caret };
  }
  let out = '';
  let last = 0;
  let shift = 0;
  const re = /\n{3,}/g;
  for (let m = re.exec(text); m !== null; m = re.exec(text)) {
    out += text.slice(last, m.index + 2);
    last = m.index + m[0].length;
    const keepEnd = m.index + 2;
    if (caret > keepEnd) {
      shift += Math.min(m[0].length - 2, caret - keepEnd);
    }
  }
  out += text.slice(last);
  return { text: out, caret: caret - shift };
}
