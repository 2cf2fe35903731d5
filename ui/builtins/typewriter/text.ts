// The text of a manuscript member, read from its whole stored content (never
// a capped block list), and its word count.
import { plainLineList } from '../../common/line_form';
import { toMarkdown } from '../../editor/content_format';

const LEADING_MARKER = /^(?:#{1,6}|>|[-*+]|\d+\.)\s+/;
const SPACE = /\s+/;

// The member's text as lines. A line document (what the editor writes)
// holds them as they are; any other stored form is read as markdown.
export function textLines(content: string): string[] {
  const lines = plainLineList(content);
  if (lines !== null) {
    return lines;
  }
  const markdown = toMarkdown(content);
  return markdown === '' ? [] : markdown.split('\n');
}

// Words of one line: a leading block marker does not count.
export function lineWords(line: string): number {
  const text = line.replace(LEADING_MARKER, '').trim();
  return text === '' ? 0 : text.split(SPACE).length;
}

export function countWords(lines: readonly string[]): number {
  let total = 0;
  for (const line of lines) {
    total += lineWords(line);
  }
  return total;
}

export function contentWords(content: string): number {
  return countWords(textLines(content));
}
