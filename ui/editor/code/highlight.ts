// Colouring code blocks through the page's named highlight ranges: the
// block's text is never touched, so the caret and undo are unaffected. Each
// block's ranges are kept apart, so an edit rescans only its own block.

import { scanCode, type TokenKind } from './scan';

export const HIGHLIGHT_NAMES: Record<TokenKind, string> = {
  comment: 'core-code-comment',
  literal: 'core-code-literal',
  keyword: 'core-code-keyword',
};

interface BlockMark {
  // The text and language the ranges were made for.
  key: string;
  ranges: { kind: TokenKind; range: AbstractRange }[];
}

interface HighlightRegistry {
  get(name: string): { add(range: AbstractRange): unknown; delete(range: AbstractRange): unknown } | undefined;
  set(name: string, highlight: unknown): unknown;
}

type HighlightConstructor = new () => { add(range: AbstractRange): unknown; delete(range: AbstractRange): unknown };

function registry(): { highlights: HighlightRegistry; Highlight: HighlightConstructor } | null {
  const scope = globalThis as unknown as { CSS?: { highlights?: HighlightRegistry }; Highlight?: HighlightConstructor };
  const highlights = scope.CSS?.highlights;
  return highlights === undefined || scope.Highlight === undefined ? null : { highlights, Highlight: scope.Highlight };
}

// The block's code element text nodes and where each starts in its text.
function textNodes(code: Element): { nodes: Text[]; starts: number[]; text: string } {
  const walker = code.ownerDocument.createTreeWalker(code, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  const starts: number[] = [];
  let text = '';
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    nodes.push(node as Text);
    starts.push(text.length);
    text += (node as Text).data;
  }
  return { nodes, starts, text };
}

// The node and offset of text position `at`, searching forward from `from`.
function pointAt(nodes: Text[], starts: number[], at: number, from: number): number {
  let i = from;
  while (i + 1 < nodes.length && (starts[i + 1] ?? 0) <= at) {
    i++;
  }
  return i;
}

export class CodeHighlighter {
  private readonly marks = new Map<Element, BlockMark>();

  // Brings every code block of `region` up to date; unchanged blocks are skipped.
  highlightRegion(region: Element): void {
    const blocks = new Set(region.querySelectorAll('pre.core-code-block'));
    for (const block of Array.from(this.marks.keys())) {
      if (!blocks.has(block) || !block.isConnected) {
        this.clearBlock(block);
      }
    }
    for (const block of blocks) {
      this.highlightBlock(block);
    }
  }

  // Rescans one block when its text or language changed.
  highlightBlock(block: Element): void {
    const reg = registry();
    const code = block.querySelector(':scope > code');
    if (reg === null || code === null) {
      return;
    }
    const language = block.getAttribute('data-lang') ?? '';
    const { nodes, starts, text } = textNodes(code);
    const key = language + '\n' + text;
    const old = this.marks.get(block);
    if (old !== undefined && old.key === key) {
      return;
    }
    this.clearBlock(block);
    const ranges: BlockMark['ranges'] = [];
    let node = 0;
    for (const token of scanCode(text, language)) {
      node = pointAt(nodes, starts, token.start, node);
      const endNode = pointAt(nodes, starts, token.end - 1, node);
      // Static ranges: live ones would all be updated on every edit anywhere in the page.
      // A block's ranges are made again whenever its text changes.
      const range = new StaticRange({
        startContainer: nodes[node] as Text,
        startOffset: token.start - (starts[node] ?? 0),
        endContainer: nodes[endNode] as Text,
        endOffset: token.end - (starts[endNode] ?? 0),
      });
      ranges.push({ kind: token.kind, range });
      highlightFor(reg, token.kind).add(range);
    }
    this.marks.set(block, { key, ranges });
  }

  clearBlock(block: Element): void {
    const reg = registry();
    const mark = this.marks.get(block);
    this.marks.delete(block);
    if (reg === null || mark === undefined) {
      return;
    }
    for (const { kind, range } of mark.ranges) {
      highlightFor(reg, kind).delete(range);
    }
  }

  // Removes every range this highlighter added.
  dispose(): void {
    for (const block of Array.from(this.marks.keys())) {
      this.clearBlock(block);
    }
  }
}

function highlightFor(reg: NonNullable<ReturnType<typeof registry>>, kind: TokenKind) {
  const name = HIGHLIGHT_NAMES[kind];
  let found = reg.highlights.get(name);
  if (found === undefined) {
    found = new reg.Highlight();
    reg.highlights.set(name, found);
  }
  return found;
}
