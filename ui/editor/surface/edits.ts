// The editor's structural edits as pure text transforms: given the markdown,
// the selection and the kind of block holding the caret, each returns the new
// markdown and caret, or null when the rule does not apply. The surface
// renders the result and reports it.

import { MAX_LIST_INDENT } from '../block_types';

const ZWSP = '\u200B';

export type BlockKind =
  | 'paragraph'
  | 'heading'
  | 'code'
  | 'quote'
  | 'bullet'
  | 'task'
  | 'numbered'
  | 'table'
  | 'special'
  | 'footnote'
  | 'picture'
  | 'divider'
  | 'other';

export interface BlockAt {
  kind: BlockKind;
  // The block's markdown lies at [from, to) of the text.
  from: number;
  to: number;
}

export interface Edit {
  text: string;
  caret: number;
  // Set when `text` is `base` with one stretch replaced: the editor then
  // reads only the blocks around that stretch instead of comparing the two
  // whole texts (in a long note, reading a text made by joining pieces
  // costs a copy of all of it).
  replaced?: Replaced;
}

// `text` is `base` with [from, to) replaced by `inserted`.
export interface Replaced {
  base: string;
  from: number;
  to: number;
  inserted: string;
}

// The edit replacing [from, to) of `base` by `inserted`, the caret at `caret`.
export function replaceStretch(base: string, from: number, to: number, inserted: string, caret: number): Edit {
  return { text: base.slice(0, from) + inserted + base.slice(to), caret, replaced: { base, from, to, inserted } };
}

// [from, to) of the text an edit made, read from its pieces.
export function sliceReplaced(r: Replaced, from: number, to: number): string {
  const end = r.from + r.inserted.length;
  const shift = end - r.to;
  let out = '';
  if (from < r.from) {
    out += r.base.slice(from, Math.min(to, r.from));
  }
  if (to > r.from && from < end) {
    out += r.inserted.slice(Math.max(from, r.from) - r.from, Math.min(to, end) - r.from);
  }
  if (to > end) {
    out += r.base.slice(Math.max(from, end) - shift, to - shift);
  }
  return out;
}

export interface Line {
  start: number;
  end: number;
  text: string;
}

export function lineAt(text: string, offset: number): Line {
  const start = text.lastIndexOf('\n', offset - 1) + 1;
  let end = text.indexOf('\n', offset);
  if (end < 0) {
    end = text.length;
  }
  return { start, end, text: text.slice(start, end) };
}

function splice(text: string, from: number, to: number, insert: string): string {
  return text.slice(0, from) + insert + text.slice(to);
}

const LIST_PREFIX = /^(\t*)(- \[[ xX]\] |[-*] |(\d+)\. )/;
const HEADING_PREFIX = /^(#{1,3}) +/;
const QUOTE_PREFIX = /^> ?/;

// The list marker at the start of a line: indent tabs and the marker, and
// the marker that a new item after it gets.
export function listPrefix(line: string): { length: number; next: string; indent: number } | null {
  const m = LIST_PREFIX.exec(line);
  if (m === null) {
    return null;
  }
  const tabs = m[1];
  let next: string;
  if (m[3] !== undefined) {
    next = `${Number.parseInt(m[3], 10) + 1}. `;
  } else if (m[2].startsWith('- [')) {
    next = '- [ ] ';
  } else {
    next = '- ';
  }
  return { length: m[0].length, next: tabs + next, indent: tabs.length };
}

function isBlankContent(s: string): boolean {
  return s.replaceAll(ZWSP, '').trim() === '';
}

// Enter with a collapsed caret (a selection is deleted first by the caller).
export function enterEdit(text: string, caret: number, block: BlockAt): Edit {
  const line = lineAt(text, caret);
  const tail = text.slice(caret, line.end);
  switch (block.kind) {
    case 'code': {
      const codeStart = text.indexOf('\n', block.from) + 1;
      const codeEnd = block.to - 4; // the closing "\n```"
      if (caret === codeEnd && codeEnd > codeStart && text[codeEnd - 1] === '\n') {
        // The last line is empty: it goes, and an empty paragraph follows.
        const out = text.slice(0, codeEnd - 1) + text.slice(codeEnd, block.to) + '\n' + text.slice(block.to);
        return { text: out, caret: block.to };
      }
      return splitLine(text, caret);
    }
    case 'paragraph':
      if (/^\\?```$/.test(line.text.trim())) {
        return { text: splice(text, line.start, line.end, '```\n\n```'), caret: line.start + 4 };
      }
      return splitLine(text, caret);
    case 'heading': {
      const m = HEADING_PREFIX.exec(line.text);
      const marker = m === null ? 0 : m[0].length;
      if (caret <= line.start + marker) {
        return { text: splice(text, line.start, line.start, '\n'), caret: caret + 1 };
      }
      if (isBlankContent(tail)) {
        return { text: splice(text, caret, line.end, '\n'), caret: caret + 1 };
      }
      const insert = '\n' + (m === null ? '' : m[0]);
      return { text: splice(text, caret, caret, insert), caret: caret + insert.length };
    }
    case 'bullet':
    case 'task':
    case 'numbered': {
      const prefix = listPrefix(line.text);
      if (prefix === null) {
        return splitLine(text, caret);
      }
      if (isBlankContent(line.text.slice(prefix.length))) {
        // An empty item ends the list: it becomes an empty paragraph.
        return { text: splice(text, line.start, line.end, ''), caret: line.start };
      }
      const insert = '\n' + prefix.next;
      const at = Math.max(caret, line.start + prefix.length);
      return { text: splice(text, at, at, insert), caret: at + insert.length };
    }
    case 'quote': {
      // The quote ends at the caret's line; the rest of the line becomes a
      // paragraph after it, and the lines below stay a quote of their own.
      const marker = QUOTE_PREFIX.exec(line.text)?.[0].length ?? 0;
      const kept = text.slice(line.start + marker, caret);
      const before = isBlankContent(kept)
        ? line.start === block.from
          ? ''
          : null
        : text.slice(line.start, caret);
      const rest = tail.replace(/^ +/, '');
      const below = text.slice(line.end, block.to);
      let out: string;
      let at: number;
      if (before === null) {
        // An empty line below other quote lines: drop it.
        const prevEnd = line.start - 1;
        out = text.slice(0, prevEnd) + '\n' + rest + below + text.slice(block.to);
        at = prevEnd + 1;
      } else if (before === '') {
        out = text.slice(0, line.start) + rest + below + text.slice(block.to);
        at = line.start;
      } else {
        out = text.slice(0, caret) + '\n' + rest + below + text.slice(block.to);
        at = caret + 1;
      }
      // Quote lines after the split are written back with their marker.
      return { text: out, caret: at };
    }
    case 'table':
      return { text: splice(text, caret, caret, '<br>'), caret: caret + 4 };
    case 'special':
      // Empty lines of a special block are dropped when it is drawn: the
      // new line holds a zero-width space until something is typed.
      return { text: splice(text, caret, caret, '\n' + ZWSP), caret: caret + 2 };
    default:
      return splitLine(text, caret);
  }
}

function splitLine(text: string, caret: number): Edit {
  return { text: splice(text, caret, caret, '\n'), caret: caret + 1 };
}

// Tab and Shift+Tab on a bullet or task item: one step deeper (at most one
// deeper than the item above in the same list, at most MAX_LIST_INDENT) or
// one shallower. Null when the indent would not change.
export function indentItem(text: string, caret: number, block: BlockAt, outdent: boolean): Edit | null {
  const line = lineAt(text, caret);
  const prefix = listPrefix(line.text);
  if (prefix === null) {
    return null;
  }
  if (outdent) {
    if (prefix.indent === 0) {
      return null;
    }
    return { text: splice(text, line.start, line.start + 1, ''), caret: Math.max(line.start, caret - 1) };
  }
  if (line.start <= block.from) {
    return null;
  }
  const above = listPrefix(lineAt(text, line.start - 1).text);
  const limit = Math.min(MAX_LIST_INDENT, (above?.indent ?? -1) + 1);
  if (prefix.indent + 1 > limit) {
    return null;
  }
  return { text: splice(text, line.start, line.start, '\t'), caret: caret + 1 };
}

// Tab in a code block over a selection: two blanks before every touched
// line, or (outdent) up to two leading blanks or one tab removed.
export function indentCodeLines(text: string, from: number, to: number, outdent: boolean): { text: string; from: number; to: number } {
  const first = lineAt(text, from).start;
  const last = lineAt(text, Math.max(from, to - (to > from && text[to - 1] === '\n' ? 1 : 0))).end;
  const lines = text.slice(first, last).split('\n');
  let shiftFirst = 0;
  let total = 0;
  const out = lines.map((l, i) => {
    let changed: string;
    if (outdent) {
      const cut = l.startsWith('\t') ? 1 : l.startsWith('  ') ? 2 : l.startsWith(' ') ? 1 : 0;
      changed = l.slice(cut);
      total -= cut;
      if (i === 0) {
        shiftFirst = -Math.min(cut, from - first);
      }
    } else {
      changed = '  ' + l;
      total += 2;
      if (i === 0) {
        shiftFirst = 2;
      }
    }
    return changed;
  });
  return { text: splice(text, first, last, out.join('\n')), from: from + shiftFirst, to: to + total };
}

// Space after a marker typed alone in a top-level paragraph, or "[ ]" alone
// in a bullet item. `caret` is where the blank would go.
export function spaceShortcut(text: string, caret: number, block: BlockAt, dashList: boolean): Edit | null {
  const line = lineAt(text, caret);
  if (caret !== line.end) {
    return null;
  }
  const typed = line.text.replaceAll(ZWSP, '');
  if (block.kind === 'paragraph') {
    let marker: string | null = null;
    if (/^#{1,3}$/.test(typed) || typed === '>') {
      marker = typed + ' ';
    } else if (dashList && typed === '-') {
      marker = '- ';
    } else if (dashList && /^\d+\.$/.test(typed)) {
      marker = typed + ' ';
    }
    if (marker === null) {
      return null;
    }
    const out = marker + ZWSP;
    return { text: splice(text, line.start, line.end, out), caret: line.start + out.length };
  }
  if (block.kind === 'bullet') {
    const m = /^(\t*)- \[([ xX])\]$/.exec(typed);
    if (m === null) {
      return null;
    }
    const out = `${m[1]}- [${m[2] === ' ' ? ' ' : 'x'}] ${ZWSP}`;
    return { text: splice(text, line.start, line.end, out), caret: line.start + out.length };
  }
  return null;
}

// Ticks or unticks the task item on the line at `offset`.
export function toggleTask(text: string, offset: number): Edit | null {
  const line = lineAt(text, offset);
  const m = /^(\t*)- \[([ xX])\]/.exec(line.text);
  if (m === null) {
    return null;
  }
  const at = line.start + m[1].length + 3;
  return { text: splice(text, at, at + 1, m[2] === ' ' ? 'x' : ' '), caret: offset };
}
