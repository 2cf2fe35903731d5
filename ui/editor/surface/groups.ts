// Blocks of a long note sit in plain wrapper elements (groups) of about a
// hundred inside the editable region instead of all side by side: WebKit's
// editing and layout walk the siblings of the block being typed in, so a
// region of thousands of direct children makes every keystroke slow. A
// group has no padding, border or margin: the blocks' margins collapse
// through it and the page looks the same. The markdown, offsets and carets
// only ever count blocks; groups write nothing.

export const GROUP_CLASS = 'core-editor-group';

// When the region groups its blocks: once a text has `from` blocks or more,
// in groups of `size` (a group that grows past twice that is split).
export interface Grouping {
  from: number;
  size: number;
}

// What the editor uses: notes shorter than this are never grouped.
export const EDITOR_GROUPING: Grouping = { from: 400, size: 100 };

export function isGroup(node: Node | null, root: Node): node is HTMLElement {
  return node !== null && node.parentNode === root && node.nodeType === 1 && (node as Element).classList.contains(GROUP_CLASS);
}

// The block of `root` holding `node` (a direct child of the region or of
// one of its groups), or null for the region, a group or a node outside.
export function blockOf(root: Node, node: Node | null): Node | null {
  for (let n = node; n !== null && n !== root; n = n.parentNode) {
    const parent = n.parentNode;
    if (parent === root) {
      return isGroup(n, root) ? null : n;
    }
    if (isGroup(parent, root)) {
      return n;
    }
  }
  return null;
}

// Whether `node` holds blocks as its children: the region or a group.
export function holdsBlocks(root: Node, node: Node): boolean {
  return node === root || isGroup(node, root);
}

// The region's blocks in order.
export function blocksOf(root: Node): Node[] {
  const out: Node[] = [];
  for (let n = root.firstChild; n !== null; n = n.nextSibling) {
    if (isGroup(n, root)) {
      for (let b = n.firstChild; b !== null; b = b.nextSibling) {
        out.push(b);
      }
    } else {
      out.push(n);
    }
  }
  return out;
}

// The last block element of the region, or null.
export function lastBlockElement(root: Node): HTMLElement | null {
  for (let n = root.lastChild; n !== null; n = n.previousSibling) {
    if (isGroup(n, root)) {
      const last = n.lastElementChild;
      if (last !== null) {
        return last as HTMLElement;
      }
    } else if (n.nodeType === 1) {
      return n as HTMLElement;
    }
  }
  return null;
}

// The block next to `block` on one side, across group edges; null at the end.
export function blockBeside(root: Node, block: Node, after: boolean): Node | null {
  const step = (n: Node): Node | null => (after ? n.nextSibling : n.previousSibling);
  let n = step(block);
  if (n === null && isGroup(block.parentNode, root)) {
    n = step(block.parentNode!);
  }
  for (; n !== null; n = step(n)) {
    if (!isGroup(n, root)) {
      return n;
    }
    const inner = after ? n.firstChild : n.lastChild;
    if (inner !== null) {
      return inner;
    }
  }
  return null;
}

// Puts `blocks` (in order, not in the document) into new groups of `size`.
export function groupedFragment(doc: Document, blocks: Node[], size: number): DocumentFragment {
  const fragment = doc.createDocumentFragment();
  for (let i = 0; i < blocks.length; i += size) {
    const group = doc.createElement('div');
    group.className = GROUP_CLASS;
    for (const block of blocks.slice(i, i + size)) {
      group.appendChild(block);
    }
    fragment.appendChild(group);
  }
  return fragment;
}

// Splits a group that grew past twice `size` into groups of `size`, and
// removes a group left empty.
export function rebalance(root: Node, group: HTMLElement, size: number): void {
  if (group.parentNode !== root) {
    return;
  }
  if (group.firstChild === null) {
    root.removeChild(group);
    return;
  }
  if (group.childNodes.length <= 2 * size) {
    return;
  }
  const moved = Array.from(group.childNodes).slice(size);
  root.insertBefore(groupedFragment(group.ownerDocument, moved, size), group.nextSibling);
}
