// Converting a pasted formatted page to the note's markdown. The page is
// parsed inert (a parsed document loads no pictures and runs no handlers);
// only structure and inline formatting survive, never attributes.

import { MARK_DELIMITERS } from '../inline';
import { escapeTableCell } from '../serialize';
import { fenced, markdownLink } from './text_rules';

const LINKABLE = /^(?:https?:|mailto:)/i;
const INLINE_MARKS: Record<string, string> = {
  STRONG: MARK_DELIMITERS.bold,
  B: MARK_DELIMITERS.bold,
  EM: MARK_DELIMITERS.italic,
  I: MARK_DELIMITERS.italic,
  U: MARK_DELIMITERS.underline,
  S: MARK_DELIMITERS.strike,
  STRIKE: MARK_DELIMITERS.strike,
  DEL: MARK_DELIMITERS.strike,
  MARK: MARK_DELIMITERS.highlight,
  CODE: MARK_DELIMITERS.code,
};
const DROPPED = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'NOSCRIPT', 'IFRAME', 'OBJECT', 'IMG', 'HEAD', 'TITLE', 'META', 'LINK']);
const HEADING = /^H([1-6])$/;

// A rule of the page's own style sheets that sets a font weight.
interface SheetWeight {
  selector: string;
  normal: boolean;
}

// What the conversion found that plain text could not have said, and the
// page's weight rules.
interface Found {
  structure: boolean;
  weights: readonly SheetWeight[];
}

const NORMAL_WEIGHT = /^(?:normal|400)$/i;

// The weight rules of the page's style sheets, in their order. Markup copied
// from an office suite can give a strong its weight from a sheet rather than
// from its own style.
function sheetWeights(doc: Document): SheetWeight[] {
  const weights: SheetWeight[] = [];
  for (const style of Array.from(doc.querySelectorAll('style'))) {
    for (const rule of Array.from(style.sheet?.cssRules ?? [])) {
      const weight = rule instanceof CSSStyleRule ? rule.style.fontWeight : '';
      if (weight !== '') {
        weights.push({ selector: (rule as CSSStyleRule).selectorText, normal: NORMAL_WEIGHT.test(weight.trim()) });
      }
    }
  }
  return weights;
}

// Whether the last of the sheets' weight rules that `el` matches gives
// normal weight.
function sheetSaysNormal(el: Element, weights: readonly SheetWeight[]): boolean {
  let normal = false;
  for (const rule of weights) {
    try {
      if (el.matches(rule.selector)) {
        normal = rule.normal;
      }
    } catch {
      // A selector this parser cannot match (a pseudo-element) is no match.
    }
  }
  return normal;
}

function collapse(text: string): string {
  return text.replace(/\s+/g, ' ');
}

// A bold that is not bold (weight normal, by its own style or else by the
// page's sheets) or a coloured bold in pre-formatted text, as office suites
// write them, adds nothing.
function plainBold(el: Element, inPre: boolean, weights: readonly SheetWeight[]): boolean {
  const style = el.getAttribute('style') ?? '';
  if (el.tagName === 'STRONG') {
    if (/font-weight:\s*(?:normal|400)\b/i.test(style)) {
      return true;
    }
    // A weight of its own outweighs the sheets'.
    return !/font-weight:/i.test(style) && weights.length > 0 && sheetSaysNormal(el, weights);
  }
  return el.tagName === 'B' && inPre && /color:/i.test(style);
}

// A pasted page can hold tens of thousands of nodes: its children are
// walked by their sibling links, which in WebKit costs a small part of
// turning each child list into an array.
function inlineChildren(el: Node, found: Found, inPre: boolean): string {
  let text = '';
  for (let child = el.firstChild; child !== null; child = child.nextSibling) {
    text += inline(child, found, inPre);
  }
  return text;
}

function inline(node: Node, found: Found, inPre = false): string {
  if (node.nodeType === 3) {
    return collapse((node as Text).data);
  }
  if (node.nodeType !== 1) {
    return '';
  }
  const el = node as Element;
  if (DROPPED.has(el.tagName)) {
    return '';
  }
  if (el.tagName === 'BR') {
    return '\n';
  }
  const inner = inlineChildren(el, found, inPre);
  if (el.tagName === 'A') {
    const href = el.getAttribute('href') ?? '';
    if (LINKABLE.test(href) && inner.trim() !== '') {
      found.structure = true;
      return markdownLink(inner, href);
    }
    return inner;
  }
  const mark = INLINE_MARKS[el.tagName];
  if (mark === undefined || plainBold(el, inPre, found.weights) || inner.trim() === '') {
    return inner;
  }
  found.structure = true;
  // Blanks stay outside the marks, or the dialect would not close them.
  const lead = /^\s*/.exec(inner)?.[0] ?? '';
  const trail = /\s*$/.exec(inner)?.[0] ?? '';
  return lead + mark + inner.trim() + mark + trail;
}

function tidy(text: string): string {
  // Most runs of a page are one line: no lines to split.
  if (!text.includes('\n')) {
    return text.trim();
  }
  return text
    .split('\n')
    .map((line) => line.trim())
    .join('\n')
    .trim();
}

class Writer {
  readonly blocks: string[] = [];
  readonly found: Found;
  private paragraph = '';

  constructor(weights: readonly SheetWeight[]) {
    this.found = { structure: false, weights };
  }

  flush(): void {
    if (this.paragraph === '') {
      return;
    }
    const text = tidy(this.paragraph);
    this.paragraph = '';
    if (text !== '') {
      this.blocks.push(text);
    }
  }

  text(node: Node): void {
    this.paragraph += inline(node, this.found);
  }

  block(text: string): void {
    this.flush();
    if (text !== '') {
      this.blocks.push(text);
    }
  }
}

function listText(list: Element, depth: number, w: Writer): string {
  const ordered = list.tagName === 'OL';
  let number = Number.parseInt(list.getAttribute('start') ?? '1', 10);
  if (!Number.isFinite(number)) {
    number = 1;
  }
  const lines: string[] = [];
  for (let item = list.firstElementChild; item !== null; item = item.nextElementSibling) {
    if (item.tagName !== 'LI') {
      continue;
    }
    let own = '';
    const nested: string[] = [];
    for (let child = item.firstChild; child !== null; child = child.nextSibling) {
      if (child.nodeType === 1 && ((child as Element).tagName === 'UL' || (child as Element).tagName === 'OL')) {
        nested.push(listText(child as Element, depth + 1, w));
      } else {
        own += inline(child, w.found);
      }
    }
    const marker = ordered ? `${number++}. ` : '- ';
    lines.push('\t'.repeat(depth) + marker + collapse(tidy(own)), ...nested.filter((n) => n !== ''));
  }
  return lines.join('\n');
}

function tableText(table: Element, found: Found): string {
  const rows = Array.from(table.querySelectorAll('tr'))
    .filter((row) => row.closest('table') === table)
    .map((row) => {
      const cells: string[] = [];
      for (let cell = row.firstElementChild; cell !== null; cell = cell.nextElementSibling) {
        cells.push(escapeTableCell(collapse(tidy(inline(cell, found)))));
      }
      return cells;
    });
  const width = Math.max(0, ...rows.map((row) => row.length));
  if (width === 0) {
    return '';
  }
  const line = (cells: string[]) => `| ${[...cells, ...Array<string>(width - cells.length).fill('')].join(' | ')} |`;
  const [head, ...body] = rows as [string[], ...string[][]];
  return [line(head), line(Array<string>(width).fill('---')), ...body.map(line)].join('\n');
}

function walkChildren(el: Node, w: Writer): void {
  for (let child = el.firstChild; child !== null; child = child.nextSibling) {
    walk(child, w);
  }
}

function walk(node: Node, w: Writer): void {
  if (node.nodeType !== 1) {
    w.text(node);
    return;
  }
  const el = node as Element;
  const heading = HEADING.exec(el.tagName);
  if (DROPPED.has(el.tagName)) {
    return;
  }
  if (heading !== null) {
    w.found.structure = true;
    w.block('#'.repeat(Math.min(3, Number(heading[1]))) + ' ' + collapse(tidy(inline(el, w.found))));
  } else if (el.tagName === 'UL' || el.tagName === 'OL') {
    w.found.structure = true;
    w.block(listText(el, 0, w));
  } else if (el.tagName === 'TABLE') {
    w.found.structure = true;
    w.block(tableText(el, w.found));
  } else if (el.tagName === 'PRE') {
    w.found.structure = true;
    w.block(fenced(el.textContent ?? ''));
  } else if (el.tagName === 'HR') {
    w.found.structure = true;
    w.block('---');
  } else if (el.tagName === 'BLOCKQUOTE') {
    w.found.structure = true;
    const inner = new Writer(w.found.weights);
    walkChildren(el, inner);
    inner.flush();
    w.block(inner.blocks.join('\n\n').split('\n').map((line) => (line === '' ? '>' : '> ' + line)).join('\n'));
  } else if (el.tagName === 'P' || /^(?:DIV|SECTION|ARTICLE|LI|HEADER|FOOTER|MAIN)$/.test(el.tagName)) {
    w.flush();
    walkChildren(el, w);
    w.flush();
  } else if (INLINE_MARKS[el.tagName] !== undefined || el.tagName === 'A' || el.tagName === 'BR' || el.tagName === 'SPAN') {
    w.text(el);
  } else {
    walkChildren(el, w);
  }
}

// The page as markdown, or null when it says nothing beyond its plain text
// (no link, list, table, heading, quote, rule or inline formatting).
export function htmlToMarkdown(html: string): string | null {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const w = new Writer(sheetWeights(doc));
  walk(doc.body, w);
  w.flush();
  return w.found.structure ? w.blocks.join('\n\n') : null;
}
