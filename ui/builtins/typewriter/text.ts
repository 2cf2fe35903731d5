// The text of a manuscript member, read from its whole stored content (never
// a capped block list), and its word count.
import { plainLineList } from '../../common/line_form';
import { toMarkdown } from '../../editor/content_format';

const LEADING_MARKER = /^(?:#{1,6}|>|[-*+]|\d+\.)\s+/;

// The characters JavaScript's \s matches.
function isSpace(code: number): boolean {
  return (
    code === 32 ||
    (code >= 9 && code <= 13) ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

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

// Words of one line (runs of characters between white space): a leading
// block marker does not count. Counted in place, as a manuscript has
// hundreds of thousands of them.
export function lineWords(line: string): number {
  const marker = LEADING_MARKER.exec(line);
  let words = 0;
  let inWord = false;
  for (let i = marker === null ? 0 : marker[0].length; i < line.length; i++) {
    const space = isSpace(line.charCodeAt(i));
    if (!space && !inWord) {
      words += 1;
    }
    inWord = !space;
  }
  return words;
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
