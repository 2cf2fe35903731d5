// Plain line documents: stored content whose every node is a paragraph of at
// most one unmarked text node. The editor writes notes in this form; the sync
// conflicts screen compares two of them line by line.

export const LINE_DOCUMENT_MAX_CHARS = 2_000_000;
export const LINE_DOCUMENT_MAX_NODES = 20_000;

const FENCE_MARK = '```';
const TABLE_FENCE_MARK = '```corvane-table';

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type JsonObject = { [key: string]: Json };

function isObject(value: Json | undefined): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function onlyKeys(value: JsonObject, allowed: readonly string[]): boolean {
  return Object.keys(value).every((key) => allowed.includes(key));
}

// The lines of a plain line document, or null when `text` is not one: longer
// than LINE_DOCUMENT_MAX_CHARS, not JSON {type "doc", content} with exactly
// those keys, more than LINE_DOCUMENT_MAX_NODES nodes, or a node that is not
// a bare paragraph of at most one text node {type, text} without line breaks.
// "" and "{}" are empty; so is a document of one empty paragraph.
export function plainLineList(text: string): string[] | null {
  if (text.length > LINE_DOCUMENT_MAX_CHARS) {
    return null;
  }
  if (text === '' || text === '{}') {
    return [];
  }
  let doc: Json;
  try {
    doc = JSON.parse(text) as Json;
  } catch {
    return null;
  }
  if (!isObject(doc) || doc.type !== 'doc' || !onlyKeys(doc, ['type', 'content'])) {
    return null;
  }
  const nodes = doc.content;
  if (!Array.isArray(nodes) || nodes.length > LINE_DOCUMENT_MAX_NODES) {
    return null;
  }
  const lines: string[] = [];
  for (const node of nodes) {
    if (!isObject(node) || node.type !== 'paragraph' || !onlyKeys(node, ['type', 'content'])) {
      return null;
    }
    const inner = node.content ?? [];
    if (!Array.isArray(inner) || inner.length > 1) {
      return null;
    }
    if (inner.length === 0) {
      lines.push('');
      continue;
    }
    const leaf = inner[0];
    if (!isObject(leaf) || Object.keys(leaf).length !== 2 || leaf.type !== 'text' || typeof leaf.text !== 'string') {
      return null;
    }
    if (leaf.text.includes('\n') || leaf.text.includes('\r')) {
      return null;
    }
    lines.push(leaf.text);
  }
  return lines.length === 1 && lines[0] === '' ? [] : lines;
}

// The entries two versions of a note are compared by: the plain lines, with
// every fenced block (from a line starting, after blanks, with three
// backticks to the next line that is three backticks after trimming) joined
// into one entry by line feeds. Null when the content is no plain line
// document, a fence is left open, or a fence is a table block.
export function lineForm(content: string): string[] | null {
  const lines = plainLineList(content);
  if (lines === null) {
    return null;
  }
  const entries: string[] = [];
  let fence: string[] | null = null;
  for (const line of lines) {
    if (fence !== null) {
      fence.push(line);
      if (line.trim() === FENCE_MARK) {
        entries.push(fence.join('\n'));
        fence = null;
      }
      continue;
    }
    const opening = line.trimStart();
    if (opening.startsWith(TABLE_FENCE_MARK)) {
      return null;
    }
    if (opening.startsWith(FENCE_MARK)) {
      fence = [line];
    } else {
      entries.push(line);
    }
  }
  return fence === null ? entries : null;
}
