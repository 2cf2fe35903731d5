// Word and character counts of a text that changes a little at a time. A
// word never spans a line feed, so the word count of a text is the sum of
// its lines' counts: after a change only the lines it touched are counted
// again, and the total stays the same as counting the whole text.

import { characterCount, wordCount } from './word_count';

// Below this many characters, comparing two strings directly beats halving.
const DIRECT_COMPARE = 64;

export interface TextCounts {
  words: number;
  characters: number;
}

export class TextStats {
  private text = '';
  private words = 0;

  // The counts of `next`, worked out from the last text asked about.
  of(next: string): TextCounts {
    if (next !== this.text) {
      this.words += changedWords(this.text, next);
      this.text = next;
    }
    return { words: this.words, characters: characterCount(next) };
  }
}

// How the word count changes from `before` to `after`: the whole lines
// around the part that differs are counted on both sides.
function changedWords(before: string, after: string): number {
  const prefix = commonPrefix(before, after);
  const suffix = commonSuffix(before, after, Math.min(before.length, after.length) - prefix);
  const from = prefix === 0 ? 0 : before.lastIndexOf('\n', prefix - 1) + 1;
  return wordCount(lineSpan(after, from, after.length - suffix)) - wordCount(lineSpan(before, from, before.length - suffix));
}

// The whole lines of `text` from `from` (a line start) through `end`.
function lineSpan(text: string, from: number, end: number): string {
  const stop = text.indexOf('\n', end);
  return text.slice(from, stop < 0 ? text.length : stop);
}

// The length of the longest common prefix. The halving compares slices,
// which the engine does as block compares rather than one character at a
// time in script.
export function commonPrefix(a: string, b: string): number {
  let lo = 0;
  let hi = Math.min(a.length, b.length);
  while (hi - lo > DIRECT_COMPARE) {
    const mid = (lo + hi) >> 1;
    if (a.slice(lo, mid) === b.slice(lo, mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  while (lo < hi && a.charCodeAt(lo) === b.charCodeAt(lo)) {
    lo += 1;
  }
  return lo;
}

// The length of the longest common suffix, at most `limit`.
export function commonSuffix(a: string, b: string, limit: number): number {
  let lo = 0;
  let hi = limit;
  while (hi - lo > DIRECT_COMPARE) {
    const mid = (lo + hi) >> 1;
    if (a.slice(a.length - mid, a.length - lo) === b.slice(b.length - mid, b.length - lo)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  while (lo < hi && a.charCodeAt(a.length - 1 - lo) === b.charCodeAt(b.length - 1 - lo)) {
    lo += 1;
  }
  return lo;
}
