// Word and character counts of a note's markdown.

// Tabs, then at most one block marker, then tabs.
const LINE_MARKER = /^\t*(?:#{1,3} |> ?|- \[[ x]\] ?|[-*+] |\d+\. )?\t*/;
const WHITE_SPACE = /\s+/;
const WORD = /[\p{L}\p{N}]/u;

// Pieces between white space that hold a letter or digit of any script,
// after each line's leading block marker is removed.
export function wordCount(markdown: string): number {
  let count = 0;
  for (const line of markdown.split('\n')) {
    const body = line.replace(LINE_MARKER, '');
    for (const piece of body.split(WHITE_SPACE)) {
      if (WORD.test(piece)) {
        count += 1;
      }
    }
  }
  return count;
}

export function characterCount(markdown: string): number {
  return markdown.length;
}
