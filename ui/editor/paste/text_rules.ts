// Turning pasted plain text into the note's markdown: addresses into links,
// tab-separated rows into tables, foreign bullets and blank-indented lists
// into "-" items at tab depths, and code into a fenced block.

import { escapeTableCell } from '../serialize';
import { detectLanguage } from '../code/detect';

const ADDRESS = /^(?:https?:\/\/|mailto:)\S+$/i;
const TAB_WIDTH = 4;

export function isAddress(text: string): boolean {
  return ADDRESS.test(text);
}

// An address as a link target: "(", ")" and blanks would end the target
// early, so they are written percent-encoded (the same address).
export function linkTarget(address: string): string {
  return address.replace(/[()\s]/g, (c) => (c === '(' ? '%28' : c === ')' ? '%29' : '%20'));
}

// A link's text: brackets removed, white space collapsed.
export function linkText(text: string): string {
  return text.replace(/[[\]]/g, '').replace(/\s+/g, ' ').trim();
}

export function markdownLink(text: string, address: string): string {
  const shown = linkText(text);
  return `[${shown === '' ? linkText(address) : shown}](${linkTarget(address)})`;
}

// Rows of tab-separated cells (two or more lines, the same count of at
// least two cells on each) as a table whose first row is the header.
export function tsvTable(text: string): string | null {
  const lines = text.replace(/\n+$/, '').split('\n');
  if (lines.length < 2 || lines.some((line) => !line.includes('\t'))) {
    return null;
  }
  const rows = lines.map((line) => line.split('\t').map((cell) => escapeTableCell(cell.trim())));
  const width = rows[0]?.length ?? 0;
  if (width < 2 || rows.some((row) => row.length !== width)) {
    return null;
  }
  const line = (cells: string[]) => `| ${cells.join(' | ')} |`;
  const [head, ...body] = rows as [string[], ...string[][]];
  return [line(head), line(head.map(() => '---')), ...body.map(line)].join('\n');
}

const BULLETS = /^([ \t]*)[•‣◦●▪][ \t]*/gm;

export function replaceBullets(text: string): string {
  return text.replace(BULLETS, '$1- ');
}

const CODE_WORD = /\b(?:function|const|let|var|def|class|import|export|public|private|static|return|SELECT|INSERT|UPDATE|package|fn)\b|#include\b/;
const CODE_MARK = /[{};]|=>|^\s*(?:#|\/\/)/;

export function looksLikeCode(text: string): boolean {
  const lines = text.split('\n');
  if (lines.length < 2 || text.startsWith('```')) {
    return false;
  }
  if (/^# \S/.test(lines[0] ?? '') && lines.slice(1).every((line) => line.trim() === '' || /^\s*import\b/.test(line))) {
    return true;
  }
  if (!lines.some((line) => !/^#{1,6} /.test(line) && CODE_WORD.test(line))) {
    return false;
  }
  const marked = lines.filter((line) => CODE_MARK.test(line)).length;
  const indented = lines.filter((line) => /^(?: {2}|\t)/.test(line)).length;
  return marked > lines.length * 0.25 || indented > lines.length * 0.35;
}

// Lines outside fenced code and slash-star comments.
function proseLines(text: string): string[] {
  const out: string[] = [];
  let fenced = false;
  let comment = false;
  for (const line of text.split('\n')) {
    if (/^\s*```/.test(line)) {
      fenced = !fenced;
      continue;
    }
    if (comment || /^\s*\/\*/.test(line)) {
      comment = !line.includes('*/');
      continue;
    }
    if (!fenced) {
      out.push(line);
    }
  }
  return out;
}

const BLOCK_SYNTAX = /^(?:```|---\s*$|\* \* \*|> |!\[[^\]]*\]\(|:::|\|.*\|\s*$)/;

export function looksLikeMarkdown(text: string, dashList: boolean): boolean {
  const lines = proseLines(text);
  const code = looksLikeCode(text);
  if (/^\s*```/m.test(text) || lines.some((line) => BLOCK_SYNTAX.test(line))) {
    return true;
  }
  if (!code && lines.some((line) => /^#{1,3} \S/.test(line))) {
    return true;
  }
  if (text.split('\n').length < 2 || (code && /[{};]|=>/.test(text))) {
    return false;
  }
  return lines.some((line) => /^\s*\d+[.)] /.test(line) || (dashList && /^[ \t]*- [^\t]*$/.test(line)));
}

// "-" (and "*" / "+" when the text has more than lists) items at tab depths
// taken from a stack of blank indents; a task right after a plain item
// starts a new list.
export function normaliseLists(text: string): string {
  const lines = text.split('\n');
  const structured = lines.some((line) => /^(?:#{1,3} |> |```|\|)/.test(line));
  const item = structured ? /^([ \t]*)[-*+] (.*)$/ : /^([ \t]*)- (.*)$/;
  const stack: number[] = [];
  let fenced = false;
  let plainBefore = false;
  const out: string[] = [];
  for (const line of lines) {
    if (/^\s*```/.test(line)) {
      fenced = !fenced;
    }
    const found = fenced || /^\s*\* \* \*/.test(line) ? null : item.exec(line);
    if (found === null) {
      out.push(line);
      plainBefore = false;
      continue;
    }
    const indent = found[1] ?? '';
    const rest = found[2] ?? '';
    let depth: number;
    if (/^\t*$/.test(indent)) {
      depth = indent.length;
    } else {
      const width = indent.replace(/\t/g, ' '.repeat(TAB_WIDTH)).length;
      while (stack.length > 0 && (stack[stack.length - 1] ?? 0) > width) {
        stack.pop();
      }
      if (stack.length === 0 || (stack[stack.length - 1] ?? 0) < width) {
        stack.push(width);
      }
      depth = stack.length - 1;
    }
    if (indent === '') {
      stack.length = 0;
      stack.push(0);
    }
    const task = /^\[[ xX]\] /.test(rest);
    if (task && plainBefore) {
      out.push('');
    }
    plainBefore = !task;
    out.push('\t'.repeat(depth) + '- ' + rest);
  }
  return out.join('\n');
}

// Code as a fenced block with its detected language.
export function fenced(code: string): string {
  return '```' + detectLanguage(code, '') + '\n' + code.replace(/\n+$/, '') + '\n```';
}

// Gives fences without a language the detected one. Fences are paired
// line by line from the top, so the closing fence of one block never opens
// another.
export function labelFences(markdown: string): string {
  const lines = markdown.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const open = /^```(.*)$/.exec(lines[i] ?? '');
    if (open === null) {
      continue;
    }
    let close = i + 1;
    while (close < lines.length && !/^```[ \t]*$/.test(lines[close] ?? '')) {
      close++;
    }
    if (close === lines.length) {
      break;
    }
    if ((open[1] ?? '').trim() === '') {
      const language = detectLanguage(lines.slice(i + 1, close).join('\n'), '');
      if (language !== '') {
        lines[i] = '```' + language;
      }
    }
    i = close;
  }
  return lines.join('\n');
}
