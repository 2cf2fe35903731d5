// The selection toolbar's actions as text transforms over [from, to) of the
// markdown. Each returns the new text and the caret after the result.

import type { HighlightColour, MarkKind } from '../inline';
import type { Edit } from './edits';

// The block marker a toolbar action skips on a line: indent tabs, heading,
// quote, task, bullet or numbered marker, footnote definition head.
const LINE_MARKER = /^\t*(?:#{1,3} +|> ?|- \[[ xX]\] |[-*] |\d+\. |\[\^[^\]\s]+\]: ?)?/;
const HEADING_MARKER = /^#{1,3} +/;
const KEEP_FOR_HEADING = /^\s*$|^\t*(?:- \[[ xX]\] |[-*] |\d+\. |>)/;
const HIGHLIGHT_OPEN = /^==(?:(yellow|green|blue|pink|purple|orange):)?/;

function splice(text: string, from: number, to: number, insert: string): string {
  return text.slice(0, from) + insert + text.slice(to);
}

function openDelimiter(kind: MarkKind, colour: HighlightColour): string {
  switch (kind) {
    case 'bold':
      return '**';
    case 'italic':
      return '*';
    case 'underline':
      return '__';
    case 'strike':
      return '~~';
    case 'code':
      return '`';
    case 'highlight':
      return colour === 'yellow' ? '==' : `==${colour}:`;
  }
}

function closeDelimiter(kind: MarkKind): string {
  return openDelimiter(kind, 'yellow');
}

// One line's part: trim, then unwrap, recolour or wrap.
function markSegment(segment: string, kind: MarkKind, colour: HighlightColour): string {
  const lead = segment.length - segment.trimStart().length;
  const trail = segment.length - segment.trimEnd().length;
  const core = segment.slice(lead, segment.length - trail);
  if (core === '') {
    return segment;
  }
  const close = closeDelimiter(kind);
  let out: string;
  if (kind === 'highlight') {
    const open = HIGHLIGHT_OPEN.exec(core);
    if (open !== null && core.length >= open[0].length + 2 && core.endsWith('==')) {
      const current = (open[1] ?? 'yellow') as HighlightColour;
      const inner = core.slice(open[0].length, core.length - 2);
      out = current === colour ? inner : openDelimiter(kind, colour) + inner + close;
    } else {
      out = openDelimiter(kind, colour) + core + close;
    }
  } else if (core.length >= close.length * 2 && core.startsWith(close) && core.endsWith(close)) {
    out = core.slice(close.length, core.length - close.length);
  } else {
    out = close + core + close;
  }
  return segment.slice(0, lead) + out + segment.slice(segment.length - trail);
}

// Bold, italic, underline, strike-through or highlight over the selection.
export function toggleMark(text: string, from: number, to: number, kind: MarkKind, colour: HighlightColour = 'yellow'): Edit {
  const selected = text.slice(from, to);
  if (selected.indexOf('\n') < 0) {
    const out = markSegment(selected, kind, colour);
    return { text: splice(text, from, to, out), caret: from + out.length };
  }
  const lines = selected.split('\n');
  const out = lines
    .map((line, i) => {
      if (line.trim() === '') {
        return line;
      }
      const skip = i === 0 && !atLineStart(text, from) ? 0 : (LINE_MARKER.exec(line)?.[0].length ?? 0);
      return line.slice(0, skip) + markSegment(line.slice(skip), kind, colour);
    })
    .join('\n');
  return { text: splice(text, from, to, out), caret: from + out.length };
}

function atLineStart(text: string, at: number): boolean {
  return at === 0 || text[at - 1] === '\n';
}

// Heading: on every touched line a heading marker goes; empty, list, task and
// quote lines stay; other lines become "## " headings.
export function toggleHeading(text: string, from: number, to: number): Edit {
  const first = text.lastIndexOf('\n', from - 1) + 1;
  let last = text.indexOf('\n', to > from && text[to - 1] === '\n' ? to - 1 : to);
  if (last < 0) {
    last = text.length;
  }
  const out = text
    .slice(first, last)
    .split('\n')
    .map((line) => {
      const heading = HEADING_MARKER.exec(line);
      if (heading !== null) {
        return line.slice(heading[0].length);
      }
      return KEEP_FOR_HEADING.test(line) ? line : '## ' + line;
    })
    .join('\n');
  return { text: splice(text, first, last, out), caret: first + out.length };
}

// Link: "[selection](https://)" with the caret after "https://".
export function makeLink(text: string, from: number, to: number): Edit {
  const selected = text.slice(from, to).replace(/\s+$/, '');
  const insert = `[${selected}](https://)`;
  const end = from + selected.length;
  return { text: splice(text, from, end, insert), caret: from + insert.length - 1 };
}
