// Markdown to the region's elements. Every line of the source ends up in
// exactly one top-level element (blank lines become empty paragraphs), so the
// region's markdown is its top-level elements' markdown joined by line feeds.

import type { Block, InlineLine, TableCell } from '../block_types';
import { MAX_LIST_INDENT } from '../block_types';
import { renderBlocks } from '../blocks';
import type { InlineRun } from '../inline';
import { t } from '../../i18n';

export interface RenderContext {
  doc: Document;
  dashList: boolean;
  // Picture source (markdown) to an address the page can show.
  displaySource: (src: string) => string;
  // Wiki-link target to the title to show, or null when it does not resolve.
  wikilinkTitle?: (target: string) => string | null | undefined;
}

// One top-level element to build: a block, or a blank line.
export interface Unit {
  block: Block | null;
  from: number;
  to: number;
}

// The source as top-level units, in order, covering every line.
export function sourceUnits(markdown: string, dashList: boolean): Unit[] {
  const blocks = renderBlocks(markdown, { dashList });
  const lineStarts: number[] = [0];
  for (let i = markdown.indexOf('\n'); i >= 0; i = markdown.indexOf('\n', i + 1)) {
    lineStarts.push(i + 1);
  }
  const lineEnd = (line: number) => {
    const next = line + 1 < lineStarts.length ? lineStarts[line + 1] - 1 : markdown.length;
    return next > lineStarts[line] && markdown.charCodeAt(next - 1) === 0x0d ? next - 1 : next;
  };
  const units: Unit[] = [];
  let line = 0;
  const blanksUntil = (stop: number) => {
    for (; line < stop; line++) {
      units.push({ block: null, from: lineStarts[line], to: lineEnd(line) });
    }
  };
  for (const block of blocks) {
    blanksUntil(block.span.startLine);
    units.push({ block, from: block.span.from, to: block.span.to });
    line = block.span.endLine;
  }
  blanksUntil(lineStarts.length);
  return units;
}

function el<K extends keyof HTMLElementTagNameMap>(doc: Document, tag: K, cls?: string): HTMLElementTagNameMap[K] {
  const e = doc.createElement(tag);
  if (cls !== undefined) {
    e.className = cls;
  }
  return e;
}

// Plain text with tabs in their own spans and line feeds as <br>.
function appendText(ctx: RenderContext, parent: Node, text: string): void {
  if (text === '') {
    return;
  }
  if (text.indexOf('\t') < 0 && text.indexOf('\n') < 0) {
    parent.appendChild(ctx.doc.createTextNode(text));
    return;
  }
  let plain = '';
  const flush = () => {
    if (plain !== '') {
      parent.appendChild(ctx.doc.createTextNode(plain));
      plain = '';
    }
  };
  for (const c of text) {
    if (c === '\t') {
      flush();
      const tab = el(ctx.doc, 'span', 'core-md-tab');
      tab.textContent = '\t';
      parent.appendChild(tab);
    } else if (c === '\n') {
      flush();
      parent.appendChild(el(ctx.doc, 'br'));
    } else {
      plain += c;
    }
  }
  flush();
}

const MARK_TAGS = { bold: 'strong', italic: 'em', underline: 'u', strike: 's' } as const;

function appendRun(ctx: RenderContext, parent: Node, source: string, run: InlineRun): void {
  const doc = ctx.doc;
  switch (run.kind) {
    case 'text':
      appendText(ctx, parent, run.text);
      return;
    case 'bold':
    case 'italic':
    case 'underline':
    case 'strike': {
      const m = el(doc, MARK_TAGS[run.kind]);
      appendText(ctx, m, run.text);
      parent.appendChild(m);
      return;
    }
    case 'highlight': {
      const m = el(doc, 'mark', 'core-md-highlight');
      m.setAttribute('data-highlight', run.colour);
      appendText(ctx, m, run.text);
      parent.appendChild(m);
      return;
    }
    case 'code': {
      const c = el(doc, 'code');
      c.textContent = run.text;
      parent.appendChild(c);
      return;
    }
    case 'picture':
      parent.appendChild(image(ctx, run.alt, run.src));
      return;
    case 'wikilink': {
      const s = el(doc, 'span', 'core-md-wikilink');
      s.setAttribute('data-core-wikilink', run.target);
      s.setAttribute('role', 'link');
      s.tabIndex = 0;
      // The raw text sits in its own span so the style sheet can shrink it
      // away while the title shows at the surrounding text's size.
      const raw = el(doc, 'span', 'core-md-wikilink-raw');
      raw.textContent = source.slice(run.from, run.to);
      s.appendChild(raw);
      applyWikilinkTitle(s, run.label, ctx.wikilinkTitle);
      parent.appendChild(s);
      return;
    }
    case 'footnoteRef': {
      const s = el(doc, 'span', 'core-md-fnref');
      s.setAttribute('data-fn', run.label);
      s.textContent = source.slice(run.from, run.to);
      parent.appendChild(s);
      return;
    }
    case 'link': {
      const s = el(doc, 'span', 'core-md-link');
      s.setAttribute('data-url', run.href);
      s.title = t('Ctrl+click to open {url}', { url: run.href });
      const open = el(doc, 'span', 'core-md-link-mark');
      open.textContent = '[';
      const close = el(doc, 'span', 'core-md-link-mark');
      close.textContent = `](${run.href})`;
      s.appendChild(open);
      appendText(ctx, s, run.text);
      s.appendChild(close);
      parent.appendChild(s);
      return;
    }
    case 'url': {
      const a = el(doc, 'a', 'core-md-fnlink');
      a.setAttribute('data-url', run.href);
      a.textContent = run.text;
      parent.appendChild(a);
      return;
    }
  }
}

export function applyWikilinkTitle(
  span: HTMLElement,
  label: string | null,
  resolve: RenderContext['wikilinkTitle'],
): void {
  const target = span.getAttribute('data-core-wikilink') ?? '';
  const title = resolve?.(target) ?? null;
  // Unchanged attributes are left alone: every write is a mutation the
  // region would answer by reading the block again.
  const shown = label ?? title ?? target;
  if (span.getAttribute('data-title') !== shown) {
    span.setAttribute('data-title', shown);
  }
  const missing = resolve !== undefined && (title === null || title === undefined);
  if (span.classList.contains('is-missing') !== missing) {
    span.classList.toggle('is-missing', missing);
  }
}

function image(ctx: RenderContext, alt: string, src: string): HTMLImageElement {
  const img = el(ctx.doc, 'img', 'core-md-image');
  img.alt = alt;
  img.setAttribute('data-src', src);
  img.src = ctx.displaySource(src);
  img.draggable = false;
  return img;
}

// Inline content of one line; an empty line gets the engine's placeholder.
function fillInline(ctx: RenderContext, parent: HTMLElement, text: string, runs: readonly InlineRun[]): HTMLElement {
  for (const run of runs) {
    appendRun(ctx, parent, text, run);
  }
  if (parent.firstChild === null) {
    parent.appendChild(el(ctx.doc, 'br'));
  }
  return parent;
}

function lineElement(ctx: RenderContext, tag: 'p' | 'li' | 'h1' | 'h2' | 'h3', line: InlineLine, cls?: string): HTMLElement {
  return fillInline(ctx, el(ctx.doc, tag, cls), line.text, line.runs);
}

function cellElement(ctx: RenderContext, tag: 'td' | 'th', cell: TableCell): HTMLElement {
  return fillInline(ctx, el(ctx.doc, tag), cell.text, cell.runs);
}

export function codeElement(ctx: RenderContext, language: string, code: string): HTMLPreElement {
  const doc = ctx.doc;
  const pre = el(doc, 'pre', 'core-code-block');
  pre.setAttribute('data-lang', language);
  const bar = el(doc, 'div', 'core-code-toolbar');
  bar.setAttribute('contenteditable', 'false');
  const lang = el(doc, 'button', 'core-code-lang');
  lang.type = 'button';
  lang.title = t('Code language');
  lang.textContent = language === '' ? 'text' : language;
  const format = el(doc, 'button', 'core-code-format');
  format.type = 'button';
  format.hidden = true;
  format.textContent = t('Format');
  const copy = el(doc, 'button', 'core-code-copy');
  copy.type = 'button';
  copy.textContent = t('Copy');
  bar.append(lang, format, copy);
  const body = el(doc, 'code');
  // An empty code block holds a zero-width space for the caret; a final
  // empty line needs one more line feed to be drawn.
  body.textContent = code === '' ? '\u200B' : code.endsWith('\n') ? code + '\n' : code;
  pre.append(bar, body);
  return pre;
}

export function emptyParagraph(doc: Document): HTMLParagraphElement {
  const p = doc.createElement('p');
  p.appendChild(doc.createElement('br'));
  return p;
}

function taskBox(ctx: RenderContext, checked: boolean): HTMLElement {
  const box = el(ctx.doc, 'span', 'core-md-task-box');
  box.setAttribute('contenteditable', 'false');
  box.textContent = checked ? '✓' : '';
  return box;
}

export function blockElement(ctx: RenderContext, block: Block): HTMLElement {
  const doc = ctx.doc;
  switch (block.type) {
    case 'paragraph':
      return lineElement(ctx, 'p', block);
    case 'heading':
      return lineElement(ctx, `h${block.level}`, block);
    case 'divider':
      return el(doc, 'hr');
    case 'picture': {
      const p = el(doc, 'p', 'core-md-picture');
      p.appendChild(image(ctx, block.alt, block.src));
      return p;
    }
    case 'code':
      return codeElement(ctx, block.language, block.code);
    case 'quote': {
      const q = el(doc, 'blockquote');
      for (const line of block.lines) {
        q.appendChild(lineElement(ctx, 'p', line));
      }
      return q;
    }
    case 'bulletList':
    case 'taskList': {
      const ul = el(doc, 'ul', block.type === 'taskList' ? 'core-md-list core-md-task-list' : 'core-md-list');
      for (const item of block.items) {
        const li = el(doc, 'li');
        li.setAttribute('data-indent', String(item.indent));
        li.style.setProperty('--core-md-indent', String(Math.min(item.indent, MAX_LIST_INDENT)));
        if (block.type === 'taskList') {
          li.setAttribute('data-task', '');
          li.setAttribute('data-checked', String(item.checked));
          li.appendChild(taskBox(ctx, item.checked));
        }
        ul.appendChild(fillInline(ctx, li, item.text, item.runs));
      }
      return ul;
    }
    case 'numberedList': {
      const ol = el(doc, 'ol', 'core-md-list');
      ol.setAttribute('start', String(block.start));
      for (const item of block.items) {
        ol.appendChild(lineElement(ctx, 'li', item));
      }
      return ol;
    }
    case 'table': {
      const table = el(doc, 'table');
      const head = el(doc, 'thead');
      const headRow = el(doc, 'tr');
      for (const cell of block.header.cells) {
        headRow.appendChild(cellElement(ctx, 'th', cell));
      }
      head.appendChild(headRow);
      const body = el(doc, 'tbody');
      for (const row of block.rows) {
        const tr = el(doc, 'tr');
        for (const cell of row.cells) {
          tr.appendChild(cellElement(ctx, 'td', cell));
        }
        body.appendChild(tr);
      }
      table.append(head, body);
      return table;
    }
    case 'special': {
      const box = el(doc, 'div', 'core-md-block');
      box.setAttribute('data-core-block', block.kind);
      const label = el(doc, 'div', 'core-md-block-label');
      label.setAttribute('contenteditable', 'false');
      label.textContent = block.kind === 'columns' ? t('Columns') : t('Calendar');
      box.appendChild(label);
      for (const line of block.lines) {
        box.appendChild(lineElement(ctx, 'p', line));
      }
      return box;
    }
    case 'footnoteDef': {
      const p = el(doc, 'p', 'core-md-fndef');
      const ref = el(doc, 'span', 'core-md-fnref');
      ref.setAttribute('data-fn', block.label);
      ref.textContent = `[^${block.label}]`;
      p.appendChild(ref);
      p.appendChild(doc.createTextNode(': '.slice(0, block.textFrom - block.lineFrom - ref.textContent.length)));
      for (const run of block.runs) {
        appendRun(ctx, p, block.text, run);
      }
      return p;
    }
  }
}

// The tag of the element `unitElement` builds for `unit`.
export function unitTag(unit: Unit): string {
  const block = unit.block;
  switch (block?.type) {
    case undefined:
    case 'paragraph':
    case 'picture':
    case 'footnoteDef':
      return 'p';
    case 'heading':
      return `h${block.level}`;
    case 'divider':
      return 'hr';
    case 'code':
      return 'pre';
    case 'quote':
      return 'blockquote';
    case 'bulletList':
    case 'taskList':
      return 'ul';
    case 'numberedList':
      return 'ol';
    case 'table':
      return 'table';
    case 'special':
      return 'div';
  }
}

export function unitElement(ctx: RenderContext, unit: Unit): HTMLElement {
  return unit.block === null ? emptyParagraph(ctx.doc) : blockElement(ctx, unit.block);
}
