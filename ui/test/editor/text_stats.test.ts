// The footer's running counts against counting the whole text, over a long
// run of random edits: typing, multi-line pastes, deletions across lines
// and undo back to earlier texts.
import { describe, expect, it } from 'vitest';

import { characterCount, wordCount } from '../../editor/content_format';
import { TextStats } from '../../editor/text_stats';
import { seededRandom as random } from '../seeded_random';

const EDITS = 2000;
const SEED = 20_261_214;

// Pieces that make and break words and line markers when typed anywhere.
const PIECES = ['a', 'word', ' ', '  ', '\t', '\n', '#', '# ', '## ', '- ', '- [ ] ', '- [x] ', '> ', '1. ', '12.', '*', '+ ', 'é', '日本', '🙂', '**b**', '`c`', '-', '.', '9'];

describe('running word and character counts', () => {
  it('equal the whole-text counts after every one of 2,000 random edits', () => {
    const next = random(SEED);
    const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)];
    const stats = new TextStats();
    const done: string[] = [];
    let text = '# Title\n\nSome words here.\n- item one\n\t- [ ] task two\n1. step\n> quote';
    const kinds = { type: 0, paste: 0, delete: 0, undo: 0 };
    for (let i = 0; i < EDITS; i++) {
      const at = Math.floor(next() * (text.length + 1));
      const roll = next();
      done.push(text);
      if (roll < 0.45) {
        kinds.type += 1;
        text = text.slice(0, at) + pick(PIECES) + text.slice(at);
      } else if (roll < 0.65) {
        kinds.paste += 1;
        const lines = Array.from({ length: 1 + Math.floor(next() * 5) }, () => Array.from({ length: Math.floor(next() * 6) }, () => pick(PIECES)).join(''));
        text = text.slice(0, at) + lines.join('\n') + text.slice(at);
      } else if (roll < 0.9) {
        kinds.delete += 1;
        const end = Math.min(text.length, at + Math.floor(next() * 40));
        text = text.slice(0, at) + text.slice(end);
      } else {
        kinds.undo += 1;
        done.pop();
        const back = Math.min(done.length, 1 + Math.floor(next() * 3));
        text = done.length === 0 ? text : done.splice(done.length - back, back)[0];
      }
      const counts = stats.of(text);
      expect(counts, `edit ${i}`).toEqual({ words: wordCount(text), characters: characterCount(text) });
    }
    // Every kind of edit took its share of the run.
    expect(Math.min(...Object.values(kinds))).toBeGreaterThan(EDITS / 20);
  });

  it.each([
    ['an empty text', '', 'one two'],
    ['a line feed at the very start', '\nword', 'x\nword'],
    ['joining two lines into one marker line', '-\n item', '- item'],
    ['the same text again', 'a b c', 'a b c'],
    ['everything removed', 'a b\nc d', ''],
  ])('stay exact for %s', (_name, before, after) => {
    const stats = new TextStats();
    stats.of(before);
    expect(stats.of(after)).toEqual({ words: wordCount(after), characters: after.length });
  });
});
