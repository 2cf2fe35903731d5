// Reading markdown into blocks, line by line from the top. One pass over the
// lines with precompiled patterns; a carriage return before a line feed is
// part of the line break.

import type {
  Block,
  InlineLine,
  ListItem,
  RenderOptions,
  SourceSpan,
  SpecialKind,
  TableCell,
  TableRow,
} from './block_types';
import type { InlineRun } from './inline';
import { parseInline } from './inline_parse';

// A trimmed line that opens a fenced code block; group 1 is the language.
export const FENCE_OPEN = /^```\s*([A-Za-z0-9_+-]*)\s*$/;
const FENCE_CLOSE = '```';
const HEADING = /^(#{1,3})\s( *)/;
const DIVIDER = /^-{3,}\s*$/;
const PICTURE = /^!\[([^\]]*)\]\(([^)]*)\)$/;
const SPECIAL_OPEN = /^:::\s+(columns|calendar)\s*$/;
const SPECIAL_CLOSE = ':::';
const QUOTE = /^>\s?/;
const TASK = /^(\t*)[-*] \[([ xX])\]\s*/;
const BULLET = /^(\t*)-\s+/;
const NUMBERED = /^(\d+)\.\s+/;
// A separator row holds at least one "-": a row of empty cells ("|  |  |") is a
// row, not a separator, or saving a table whose last row is empty would split
// it in two when read back.
const TABLE_SEPARATOR = /^\|[ |:]*-[ |:-]*\|$/;
const FOOTNOTE_DEF = /^\[\^([^\]\s]+)\]:\s?/;
const CELL_BREAK = /<br\s?\/?>/gi;
const BLANK = /^\s*$/;
// Every line that opens a block other than a paragraph starts with one of
// these characters (white space: an indented fence, table row or list item);
// any other line is a paragraph, known without trying each pattern above.
const MAY_OPEN_BLOCK = /^[\s\d`#!:>*|[-]/;

interface Lines {
  texts: string[];
  starts: number[];
  ends: number[];
}

function splitLines(markdown: string): Lines {
  const texts: string[] = [];
  const starts: number[] = [];
  const ends: number[] = [];
  let start = 0;
  for (;;) {
    const lf = markdown.indexOf('\n', start);
    const stop = lf < 0 ? markdown.length : lf;
    const end = stop > start && markdown.charCodeAt(stop - 1) === 0x0d && lf >= 0 ? stop - 1 : stop;
    texts.push(markdown.slice(start, end));
    starts.push(start);
    ends.push(end);
    if (lf < 0) {
      return { texts, starts, ends };
    }
    start = lf + 1;
  }
}

function isTableRowLine(trimmed: string): boolean {
  return trimmed.length >= 2 && trimmed.startsWith('|') && trimmed.endsWith('|');
}

function isSeparatorLine(line: string | undefined): boolean {
  return line !== undefined && TABLE_SEPARATOR.test(line.trim());
}

// Cells of a table line: split at unescaped "|", unescape "\|" and "\\",
// trim, and turn each "<br>" into a line break.
function tableCells(text: string, lineFrom: number): TableCell[] {
  const lead = text.length - text.trimStart().length;
  const inner = text.trim();
  const cells: TableCell[] = [];
  let raw = '';
  let value = '';
  let cellStart = 1;
  const close = (at: number) => {
    const startTrim = raw.length - raw.trimStart().length;
    const endTrim = raw.length - raw.trimEnd().length;
    const shown = value.trim().replace(CELL_BREAK, '\n');
    cells.push(
      withRuns(false, {}, {
        text: shown,
        from: lineFrom + lead + cellStart + startTrim,
        to: lineFrom + lead + Math.max(at - endTrim, cellStart + startTrim),
      }),
    );
  };
  for (let i = 1; i < inner.length - 1; i++) {
    const c = inner[i];
    if (c === '\\' && (inner[i + 1] === '|' || inner[i + 1] === '\\') && i + 1 < inner.length - 1) {
      raw += c + inner[i + 1];
      value += inner[i + 1];
      i += 1;
    } else if (c === '|') {
      close(i);
      raw = '';
      value = '';
      cellStart = i + 1;
    } else {
      raw += c;
      value += c;
    }
  }
  close(inner.length - 1);
  return cells;
}

// Inline runs are parsed when first read: a long text is split into blocks
// long before most of them are drawn. The getter sits on a prototype shared
// by every such object (one for texts that link bare addresses, one for the
// rest) and reads the object's `text`; an own accessor on each object would
// give each one a shape of its own, which costs more than the object itself.
const parsedRuns = new WeakMap<object, InlineRun[]>();

function lazyRuns(bareUrls: boolean): object {
  return {
    get runs(): InlineRun[] {
      let runs = parsedRuns.get(this);
      if (runs === undefined) {
        runs = parseInline((this as { text: string }).text, { bareUrls });
        parsedRuns.set(this, runs);
      }
      return runs;
    },
    set runs(value: InlineRun[]) {
      parsedRuns.set(this, value);
    },
  };
}

const RUNS_OF_TEXT = lazyRuns(false);
const RUNS_OF_TEXT_WITH_URLS = lazyRuns(true);

// The fields of `extra` and `fields` (which hold the `text` shown), with the
// runs of that text as `runs`.
function withRuns<A extends object, B extends { text: string }>(bareUrls: boolean, extra: A, fields: B): A & B & { runs: InlineRun[] } {
  const prototype = bareUrls ? RUNS_OF_TEXT_WITH_URLS : RUNS_OF_TEXT;
  return Object.assign(Object.create(prototype) as object, extra, fields) as A & B & { runs: InlineRun[] };
}

// `extra` with the fields of one line of inline text after its marker.
function inlineLine<T extends object>(extra: T, line: number, lineFrom: number, text: string, markerLength: number, bareUrls = false): T & InlineLine {
  return withRuns(bareUrls, extra, { line, lineFrom, textFrom: lineFrom + markerLength, text: text.slice(markerLength) });
}

export function renderBlocks(markdown: string, options: RenderOptions = {}): Block[] {
  const dashList = options.dashList !== false;
  const { texts, starts, ends } = splitLines(markdown);
  const count = texts.length;
  const blocks: Block[] = [];
  const span = (first: number, last: number): SourceSpan => ({
    startLine: first,
    endLine: last + 1,
    from: starts[first],
    to: ends[last],
  });
  // Line `at` as a paragraph; a fence escaped with a backslash shows without it.
  const paragraph = (at: number): Block => {
    const text = texts[at];
    const escapedFence = text.startsWith('\\') && FENCE_OPEN.test(text.slice(1).trim());
    return inlineLine({ type: 'paragraph' as const, span: span(at, at), escapedFence }, at, starts[at], text, escapedFence ? 1 : 0);
  };
  const isTask = (text: string) => TASK.test(text);
  const isBullet = (text: string) => dashList && !TASK.test(text) && BULLET.test(text) && !DIVIDER.test(text);

  let i = 0;
  while (i < count) {
    const text = texts[i];
    if (BLANK.test(text)) {
      i += 1;
      continue;
    }
    if (!MAY_OPEN_BLOCK.test(text)) {
      blocks.push(paragraph(i));
      i += 1;
      continue;
    }
    const trimmed = text.trim();
    let m: RegExpExecArray | null;

    if ((m = FENCE_OPEN.exec(trimmed))) {
      let j = i + 1;
      while (j < count && texts[j].trim() !== FENCE_CLOSE) {
        j += 1;
      }
      const closed = j < count;
      const code = texts.slice(i + 1, j).join('\n');
      const last = closed ? j : count - 1;
      blocks.push({
        type: 'code',
        span: span(i, Math.max(last, i)),
        language: m[1],
        code,
        codeFrom: i + 1 < count ? starts[i + 1] : ends[i],
        closed,
      });
      i = closed ? j + 1 : count;
      continue;
    }
    if ((m = HEADING.exec(text))) {
      const level = m[1].length as 1 | 2 | 3;
      blocks.push(inlineLine({ type: 'heading' as const, span: span(i, i), level }, i, starts[i], text, m[0].length));
      i += 1;
      continue;
    }
    if (DIVIDER.test(text)) {
      blocks.push({ type: 'divider', span: span(i, i) });
      i += 1;
      continue;
    }
    if ((m = PICTURE.exec(text))) {
      blocks.push({ type: 'picture', span: span(i, i), alt: m[1], src: m[2] });
      i += 1;
      continue;
    }
    if ((m = SPECIAL_OPEN.exec(text))) {
      const kind = m[1] as SpecialKind;
      const lines: InlineLine[] = [];
      let j = i + 1;
      while (j < count && texts[j].trim() !== SPECIAL_CLOSE) {
        if (!BLANK.test(texts[j])) {
          lines.push(inlineLine({}, j, starts[j], texts[j], 0));
        }
        j += 1;
      }
      const closed = j < count;
      blocks.push({ type: 'special', span: span(i, closed ? j : count - 1), kind, lines, closed });
      i = closed ? j + 1 : count;
      continue;
    }
    if (QUOTE.test(text)) {
      const first = i;
      const lines: InlineLine[] = [];
      while (i < count && (m = QUOTE.exec(texts[i]))) {
        lines.push(inlineLine({}, i, starts[i], texts[i], m[0].length));
        i += 1;
      }
      blocks.push({ type: 'quote', span: span(first, i - 1), lines });
      continue;
    }
    if (isTask(text) || isBullet(text)) {
      const task = isTask(text);
      const first = i;
      const items: ListItem[] = [];
      while (i < count && (task ? isTask(texts[i]) : isBullet(texts[i]))) {
        m = (task ? TASK : BULLET).exec(texts[i])!;
        items.push(inlineLine({ indent: m[1].length, checked: task && m[2] !== ' ' }, i, starts[i], texts[i], m[0].length));
        i += 1;
      }
      blocks.push({ type: task ? 'taskList' : 'bulletList', span: span(first, i - 1), items });
      continue;
    }
    if ((m = NUMBERED.exec(text))) {
      const first = i;
      const start = Number(m[1]);
      const items: ListItem[] = [];
      while (i < count && (m = NUMBERED.exec(texts[i]))) {
        items.push(inlineLine({ indent: 0, checked: false }, i, starts[i], texts[i], m[0].length));
        i += 1;
      }
      blocks.push({ type: 'numberedList', span: span(first, i - 1), start, items });
      continue;
    }
    if (isTableRowLine(trimmed) && isSeparatorLine(texts[i + 1])) {
      const first = i;
      const header: TableRow = { line: i, cells: tableCells(text, starts[i]) };
      const separatorLine = i + 1;
      const rows: TableRow[] = [];
      i += 2;
      while (i < count && isTableRowLine(texts[i].trim()) && !isSeparatorLine(texts[i + 1])) {
        rows.push({ line: i, cells: tableCells(texts[i], starts[i]) });
        i += 1;
      }
      blocks.push({ type: 'table', span: span(first, i - 1), header, separatorLine, rows });
      continue;
    }
    if ((m = FOOTNOTE_DEF.exec(text))) {
      blocks.push(inlineLine({ type: 'footnoteDef' as const, span: span(i, i), label: m[1] }, i, starts[i], text, m[0].length, true));
      i += 1;
      continue;
    }
    blocks.push(paragraph(i));
    i += 1;
  }
  return blocks;
}
