// Word and character counts of a note's markdown.

// At a line's start: tabs, then at most one block marker, then tabs.
const LINE_MARKER = /\t*(?:#{1,3} |> ?|- \[[ x]\] ?|[-*+] |\d+\. )?\t*/y;
// White space, and a letter or digit of any script, at `lastIndex`: asked
// only of characters beyond ASCII.
const SPACE = /\s/y;
const WORD = /[\p{L}\p{N}]/uy;

function matchesAt(pattern: RegExp, text: string, at: number): boolean {
  pattern.lastIndex = at;
  return pattern.test(text);
}

// Pieces between white space that hold a letter or digit of any script,
// after each line's leading block marker is left out. One pass over the
// characters that makes no strings: the page counts a long note when it
// opens, in the frame after its first.
export function wordCount(markdown: string): number {
  let count = 0;
  // Whether the piece read so far holds a letter or digit.
  let worded = false;
  let lineStart = true;
  for (let i = 0; i < markdown.length; i++) {
    if (lineStart) {
      lineStart = false;
      matchesAt(LINE_MARKER, markdown, i);
      i = LINE_MARKER.lastIndex;
      if (i >= markdown.length) {
        break;
      }
    }
    const c = markdown.charCodeAt(i);
    let space: boolean;
    let word = false;
    if (c < 0x80) {
      space = c === 0x20 || (c >= 0x09 && c <= 0x0d);
      const lower = c | 0x20;
      word = (c >= 0x30 && c <= 0x39) || (lower >= 0x61 && lower <= 0x7a);
    } else {
      space = matchesAt(SPACE, markdown, i);
      word = !space && !worded && matchesAt(WORD, markdown, i);
    }
    if (space) {
      if (worded) {
        count += 1;
      }
      worded = false;
      lineStart = c === 0x0a;
    } else {
      worded ||= word;
    }
  }
  return worded ? count + 1 : count;
}

export function characterCount(markdown: string): number {
  return markdown.length;
}
