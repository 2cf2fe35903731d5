// The stored form of note content: the line document the interface writes,
// and the reading of every stored form (line document, rich document tree,
// markdown the back end stored as it is).

import { plainLineList } from '../common/line_form';
import { escapeTableCell } from './serialize';
import { FENCE_OPEN } from './blocks';
import { parseInline } from './inline_parse';

// The content of a fresh note; the back end compares against it byte for byte.
export const EMPTY_LINE_DOCUMENT = '{"type":"doc","content":[{"type":"paragraph"}]}';

const FENCE_CLOSE = '```';
const TABLE_FENCE = /^```corvane-table/;
const LINK_HREF = /^(?:https?:\/\/|mailto:)[^\s()]*$/;
const LINK_TEXT_FORBIDDEN = /[[\]\r\n]/;
const HEADING_MIN = 1;
const HEADING_MAX = 3;

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type JsonObject = { [key: string]: Json };

function isObject(value: Json | undefined): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function parseJson(text: string): { ok: true; value: Json } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as Json };
  } catch {
    return { ok: false };
  }
}

// ---- writing ----

// One paragraph per line, split at line feeds only; an empty line is a bare
// paragraph, any other line one unmarked text node holding the line verbatim.
export function toLineDocument(markdown: string): string {
  const content = markdown.split('\n').map((line) =>
    line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] },
  );
  return JSON.stringify({ type: 'doc', content });
}

// ---- plain line document ----

// Whether stored content can be compared line by line: a line document within
// the size limits whose fences all close and which holds no table fence.
export function isPlainLineDocument(text: string): boolean {
  const lines = plainLineList(text);
  if (lines === null) {
    return false;
  }
  let inFence = false;
  for (const line of lines) {
    const trimmed = line.trim();
    if (TABLE_FENCE.test(trimmed)) {
      return false;
    }
    if (inFence) {
      inFence = trimmed !== FENCE_CLOSE;
    } else if (FENCE_OPEN.test(trimmed)) {
      inFence = true;
    }
  }
  return !inFence;
}

// ---- reading ----

const MARK_DELIMITER: Readonly<Record<string, string>> = {
  bold: '**',
  strong: '**',
  italic: '*',
  em: '*',
  underline: '__',
  u: '__',
  strike: '~~',
  s: '~~',
  del: '~~',
  highlight: '==',
  mark: '==',
};
// Innermost first, so "*" ends outermost.
const DELIMITER_ORDER = ['**', '__', '~~', '==', '*'];

function children(node: JsonObject): Json[] {
  return Array.isArray(node.content) ? node.content : [];
}

function attrs(node: JsonObject): JsonObject {
  return isObject(node.attrs) ? node.attrs : {};
}

function marks(node: JsonObject): JsonObject[] {
  return Array.isArray(node.marks) ? node.marks.filter(isObject) : [];
}

function linkHref(node: JsonObject): string | null {
  for (const mark of marks(node)) {
    if (mark.type === 'link') {
      const href = attrs(mark).href;
      return typeof href === 'string' ? href : null;
    }
  }
  return null;
}

function markedText(node: JsonObject): string {
  const text = node.text as string;
  const found = new Set<string>();
  let code = false;
  for (const mark of marks(node)) {
    const type = mark.type;
    if (typeof type !== 'string') {
      continue;
    }
    if (type === 'code') {
      code = true;
    } else if (Object.hasOwn(MARK_DELIMITER, type)) {
      found.add(MARK_DELIMITER[type]);
    }
  }
  // Runs do not nest: code is written only when it is the text's one mark.
  if (code && found.size === 0 && text !== '' && !text.includes('`')) {
    return `\`${text}\``;
  }
  let out = text;
  for (const delim of DELIMITER_ORDER) {
    if (found.has(delim)) {
      out = `${delim}${out}${delim}`;
    }
  }
  return out;
}

// A link survives only when it reads back as one link run; otherwise its
// nodes keep their text and marks.
function writtenLink(text: string, href: string): string | null {
  if (text === '' || LINK_TEXT_FORBIDDEN.test(text) || !LINK_HREF.test(href)) {
    return null;
  }
  const written = `[${text}](${href})`;
  const runs = parseInline(written);
  return runs.length === 1 && runs[0].kind === 'link' ? written : null;
}

function isTextNode(node: Json): node is JsonObject & { text: string } {
  return isObject(node) && node.type === 'text' && typeof node.text === 'string';
}

// Inline children concatenated; neighbouring text nodes that carry the same
// link are written as one link.
function renderInline(nodes: Json[]): string {
  let out = '';
  for (let i = 0; i < nodes.length; ) {
    const node = nodes[i];
    if (!isTextNode(node)) {
      out += renderNode(node);
      i += 1;
      continue;
    }
    const href = linkHref(node);
    if (href === null) {
      out += markedText(node);
      i += 1;
      continue;
    }
    let j = i;
    let text = '';
    while (j < nodes.length) {
      const next = nodes[j];
      if (!isTextNode(next) || linkHref(next) !== href) {
        break;
      }
      text += next.text;
      j += 1;
    }
    const link = writtenLink(text, href);
    if (link !== null) {
      out += link;
    } else {
      for (let k = i; k < j; k++) {
        out += markedText(nodes[k] as JsonObject);
      }
    }
    i = j;
  }
  return out;
}

function renderChildren(node: JsonObject, separator: string): string {
  return children(node).map((child) => renderNode(child)).join(separator);
}

function itemBody(node: JsonObject): string {
  return renderChildren(node, ' ').trim();
}

function renderListItem(node: Json, prefix: string): string {
  if (isObject(node) && node.type === 'listItem') {
    return `${prefix}${itemBody(node)}`;
  }
  return renderNode(node);
}

function numberAttr(value: Json | undefined): number {
  return typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
}

function renderTable(node: JsonObject): string {
  const rows = children(node).filter((row): row is JsonObject => isObject(row) && row.type === 'tableRow');
  if (rows.length === 0) {
    return '';
  }
  const line = (row: JsonObject) =>
    `| ${children(row)
      .map((cell) => (isObject(cell) ? escapeTableCell(renderChildren(cell, ' ').trim()) : ''))
      .join(' | ')} |`;
  const width = children(rows[0]).length;
  const out = [line(rows[0]), `| ${Array.from({ length: width }, () => '---').join(' | ')} |`];
  for (const row of rows.slice(1)) {
    out.push(line(row));
  }
  return out.join('\n');
}

function renderNode(node: Json): string {
  if (!isObject(node)) {
    return '';
  }
  const a = attrs(node);
  switch (node.type) {
    case 'text':
      return typeof node.text === 'string' ? renderInline([node]) : '';
    case 'hardBreak':
      return '\n';
    case 'paragraph': {
      // The editor's own line documents hold one unmarked text per line: its
      // text is the line, with no marks or links to look for.
      const inner = children(node);
      const only = inner.length === 1 ? inner[0] : null;
      if (isObject(only) && only.type === 'text' && only.marks === undefined && typeof only.text === 'string') {
        return only.text;
      }
      return renderInline(inner);
    }
    case 'heading': {
      const level = Math.trunc(numberAttr(a.level));
      const clamped = Number.isNaN(level) ? HEADING_MIN : Math.min(HEADING_MAX, Math.max(HEADING_MIN, level));
      return `${'#'.repeat(clamped)} ${renderInline(children(node))}`;
    }
    case 'codeBlock': {
      const language = typeof a.language === 'string' ? a.language : '';
      const code = children(node)
        .map((child) => (isObject(child) && typeof child.text === 'string' ? child.text : ''))
        .join('');
      return `\`\`\`${language}\n${code}\n\`\`\``;
    }
    case 'image':
      return `![${typeof a.alt === 'string' ? a.alt : ''}](${typeof a.src === 'string' ? a.src : ''})`;
    case 'horizontalRule':
      return '---';
    case 'blockquote':
      return renderChildren(node, '\n')
        .split('\n')
        .map((line) => `> ${line}`)
        .join('\n');
    case 'bulletList':
      return children(node)
        .map((child) => renderListItem(child, '- '))
        .join('\n');
    case 'orderedList': {
      const start = numberAttr(a.start);
      const first = Number.isFinite(start) && start !== 0 ? start : 1;
      return children(node)
        .map((child, i) => renderListItem(child, `${first + i}. `))
        .join('\n');
    }
    case 'listItem':
      return `- ${itemBody(node)}`;
    case 'taskItem':
    case 'checkboxItem':
      return `${a.checked === true ? '- [x] ' : '- [ ] '}${itemBody(node)}`;
    case 'table':
      return renderTable(node);
    default:
      return renderChildren(node, '\n');
  }
}

// Stored content to markdown: a JSON object is read as a document tree (no
// `content` array: empty); any other text, JSON scalars and arrays included,
// is markdown that the back end stored as it is.
export function toMarkdown(stored: string): string {
  const parsed = parseJson(stored);
  if (!parsed.ok || !isObject(parsed.value)) {
    return stored;
  }
  const content = parsed.value.content;
  if (!Array.isArray(content)) {
    return '';
  }
  return content
    .map((node) => renderNode(node))
    .join('\n')
    .trimEnd();
}
