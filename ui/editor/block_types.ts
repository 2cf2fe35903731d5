// The block structure of a markdown note, as read by renderBlocks and written
// back by blocksToMarkdown.

import type { InlineRun } from './inline';

// Where a block lies in the markdown: lines [startLine, endLine) counted from
// 0, and characters [from, to) where `from` is the start of the first line and
// `to` the end of the last line without its line break.
export interface SourceSpan {
  startLine: number;
  endLine: number;
  from: number;
  to: number;
}

// One line of inline text inside a block. `text` is the shown text, which
// starts at offset `textFrom` of the markdown (the block marker, when there is
// one, lies between the line start and `textFrom`); the runs' offsets are
// relative to `text`.
export interface InlineLine {
  line: number;
  lineFrom: number;
  textFrom: number;
  text: string;
  runs: InlineRun[];
}

export interface HeadingBlock extends InlineLine {
  type: 'heading';
  span: SourceSpan;
  level: 1 | 2 | 3;
}

// `escapedFence`: the source line is a backslash and a fence opener; `text`
// is shown without the backslash (textFrom lies after it).
export interface ParagraphBlock extends InlineLine {
  type: 'paragraph';
  span: SourceSpan;
  escapedFence: boolean;
}

// `code` is the text between the fence lines, lines joined by "\n".
// `codeFrom` is the markdown offset where the code starts; `closed` tells
// whether a closing fence was found (an open fence runs to the end).
export interface CodeBlock {
  type: 'code';
  span: SourceSpan;
  language: string;
  code: string;
  codeFrom: number;
  closed: boolean;
}

export interface DividerBlock {
  type: 'divider';
  span: SourceSpan;
}

export interface PictureBlock {
  type: 'picture';
  span: SourceSpan;
  alt: string;
  src: string;
}

export type SpecialKind = 'columns' | 'calendar';

// Empty lines inside the box are dropped.
export interface SpecialBlock {
  type: 'special';
  span: SourceSpan;
  kind: SpecialKind;
  lines: InlineLine[];
  closed: boolean;
}

export interface QuoteBlock {
  type: 'quote';
  span: SourceSpan;
  lines: InlineLine[];
}

// `indent` is the number of leading tabs in the source; show at most
// MAX_LIST_INDENT of them.
export interface ListItem extends InlineLine {
  indent: number;
  checked: boolean;
}

export interface TaskListBlock {
  type: 'taskList';
  span: SourceSpan;
  items: ListItem[];
}

export interface BulletListBlock {
  type: 'bulletList';
  span: SourceSpan;
  items: ListItem[];
}

// Item i shows the number start + i; items have indent 0 and are not checked.
export interface NumberedListBlock {
  type: 'numberedList';
  span: SourceSpan;
  start: number;
  items: ListItem[];
}

// A cell's `text` is unescaped ("\|" → "|", "\\" → "\") with "\n" for each
// "<br>"; its runs are relative to that text. [from, to) is the raw cell in
// the markdown, before trimming is undone (the trimmed raw cell).
export interface TableCell {
  text: string;
  runs: InlineRun[];
  from: number;
  to: number;
}

export interface TableRow {
  line: number;
  cells: TableCell[];
}

export interface TableBlock {
  type: 'table';
  span: SourceSpan;
  header: TableRow;
  separatorLine: number;
  rows: TableRow[];
}

export interface FootnoteDefBlock extends InlineLine {
  type: 'footnoteDef';
  span: SourceSpan;
  label: string;
}

export type Block =
  | HeadingBlock
  | ParagraphBlock
  | CodeBlock
  | DividerBlock
  | PictureBlock
  | SpecialBlock
  | QuoteBlock
  | TaskListBlock
  | BulletListBlock
  | NumberedListBlock
  | TableBlock
  | FootnoteDefBlock;

export interface RenderOptions {
  // "-" lines are bullet items (on unless a prose profile turns it off).
  dashList?: boolean;
}

export const MAX_LIST_INDENT = 6;
export const HEADING_MAX_LEVEL = 3;

// What the editor hands back for writing. Texts are inline markdown already
// (delimiters included; see writeRun); zero-width spaces may remain and are
// removed by blocksToMarkdown.
export type WriteBlock =
  | { type: 'heading'; level: number; text: string }
  | { type: 'paragraph'; text: string }
  | { type: 'quote'; lines: string[] }
  | { type: 'divider' }
  | { type: 'picture'; alt: string; src: string }
  | { type: 'code'; language: string; code: string }
  | { type: 'bulletList'; items: { indent: number; text: string }[] }
  | { type: 'taskList'; items: { indent: number; checked: boolean; text: string }[] }
  | { type: 'numberedList'; start: number; items: string[] }
  // Cell texts hold "\n" for a line break; escaping is done when writing.
  | { type: 'table'; header: string[]; rows: string[][] }
  | { type: 'special'; kind: string; lines: string[] }
  // Text outside any block, or any other element: written trimmed.
  | { type: 'raw'; text: string };
