import { describe, expect, it } from 'vitest';

import { buildResult, type Choice } from '../../common/conflict_result';
import { DIFF_MAX_EDITS, DIFF_MAX_LINES, lineDifference, type Hunk } from '../../common/line_diff';
import { lineForm } from '../../common/line_form';

const para = (text?: string) => (text === undefined ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] });
const doc = (...nodes: unknown[]) => JSON.stringify({ type: 'doc', content: nodes });
const lines = (...texts: string[]) => doc(...texts.map((t) => para(t === '' ? undefined : t)));
const numbered = (count: number, tag = 'line') => Array.from({ length: count }, (_, i) => `${tag} ${i}`);

// Applies the hunks to `current`, taking the saved side everywhere: must give `saved`.
function applyAll(current: string[], hunks: Hunk[]): string[] {
  const out: string[] = [];
  let at = 0;
  for (const h of hunks) {
    out.push(...current.slice(at, h.s), ...h.ins);
    at = h.e;
  }
  return [...out, ...current.slice(at)];
}

describe('line form', () => {
  it.each([
    ['empty text', '', []],
    ['empty object', '{}', []],
    ['one empty paragraph', doc(para()), []],
    ['plain lines with an empty one', lines('a', '', 'b'), ['a', '', 'b']],
    ['a fenced block is one entry', lines('before', '  ```js', 'x = 1', '', '```', 'after'), ['before', '  ```js\nx = 1\n\n```', 'after']],
    ['a closing line with blanks around closes', lines('```', 'code', ' ``` '), ['```\ncode\n ``` ']],
  ])('%s', (_name, content, expected) => {
    expect(lineForm(content)).toEqual(expected);
  });

  it.each([
    ['a heading node', doc(para('a'), { type: 'heading', content: [{ type: 'text', text: 'h' }] })],
    ['marks on a text node', doc({ type: 'paragraph', content: [{ type: 'text', text: 'b', marks: [{ type: 'bold' }] }] })],
    ['a text with a line break', doc(para('a\nb'))],
    ['a paragraph with attributes', doc({ type: 'paragraph', attrs: {}, content: [] })],
    ['two text nodes in a paragraph', doc({ type: 'paragraph', content: [{ type: 'text', text: 'a' }, { type: 'text', text: 'b' }] })],
    ['a root with another key', JSON.stringify({ type: 'doc', content: [], attrs: {} })],
    ['markdown text', '# Title'],
    ['20,001 paragraphs', lines(...numbered(20_001))],
    ['an unterminated fence', lines('a', '```', 'code')],
    ['a table fence', lines('```corvane-table', '{}', '```')],
    ['a table fence after blanks', lines('  ```corvane-table x', '```')],
    ['more than 2,000,000 characters', lines('x'.repeat(2_000_001))],
  ])('%s has none', (_name, content) => {
    expect(lineForm(content)).toBeNull();
  });

  it('takes 20,000 paragraphs', () => {
    expect(lineForm(lines(...numbered(20_000)))?.length).toBe(20_000);
  });
});

describe('line difference', () => {
  const base = numbered(10);

  it.each([
    ['identical', base, base, []],
    ['only the last line differs', base, [...base.slice(0, 9), 'changed'], [{ s: 9, e: 10, ins: ['changed'] }]],
    ['a changed run of 3 lines', base, [...base.slice(0, 3), 'x', 'y', 'z', ...base.slice(6)], [{ s: 3, e: 6, ins: ['x', 'y', 'z'] }]],
    ['two runs apart', base, [...base.slice(0, 2), 'x', ...base.slice(3, 7), 'y', 'z', ...base.slice(8)], [
      { s: 2, e: 3, ins: ['x'] },
      { s: 7, e: 8, ins: ['y', 'z'] },
    ]],
    ['lines added in the middle', base, [...base.slice(0, 5), 'new', ...base.slice(5)], [{ s: 5, e: 5, ins: ['new'] }]],
    ['lines removed at the start', base, base.slice(2), [{ s: 0, e: 2, ins: [] }]],
    ['current side empty', [], ['a', 'b'], [{ s: 0, e: 0, ins: ['a', 'b'] }]],
  ])('%s', (_name, current, saved, hunks) => {
    const comparison = lineDifference(current, saved);
    expect(comparison?.hunks).toEqual(hunks);
    expect(applyAll(current, comparison!.hunks)).toEqual(saved);
  });

  it('finds a short script among scattered changes and repeated lines', () => {
    const current = Array.from({ length: 400 }, (_, i) => (i % 7 === 0 ? 'same' : `c ${i}`));
    const saved = current.map((line, i) => (i % 13 === 0 ? `s ${i}` : line)).filter((_, i) => i % 29 !== 5);
    const comparison = lineDifference(current, saved)!;
    expect(applyAll(current, comparison.hunks)).toEqual(saved);
    const edits = comparison.hunks.reduce((sum, h) => sum + (h.e - h.s) + h.ins.length, 0);
    expect(edits).toBeLessThanOrEqual(2 * 31 + 14);
    // Hunks are ordered and never touch: touching ones would have been merged.
    comparison.hunks.slice(1).forEach((h, i) => expect(h.s).toBeGreaterThan(comparison.hunks[i].e));
  });

  it('gives up past its bounds', () => {
    const big = numbered(DIFF_MAX_LINES + 1);
    expect(lineDifference(big, big)).toBeNull();
    expect(lineDifference(['a'], big)).toBeNull();
    // 1,001 lines changed one by one, apart: 2,002 edits.
    const current = numbered(3_000);
    const changed = current.map((line, i) => (i % 2 === 0 && i < 2_002 ? `${line}!` : line));
    expect(lineDifference(current, changed)).toBeNull();
    // One fewer changed line fits exactly.
    const fits = current.map((line, i) => (i % 2 === 0 && i < 2_000 ? `${line}!` : line));
    expect(lineDifference(current, fits)?.hunks.length).toBe(1_000);
    // One side empty: a hunk up to the bound, none beyond it.
    expect(lineDifference([], numbered(DIFF_MAX_EDITS))?.hunks).toHaveLength(1);
    expect(lineDifference(numbered(DIFF_MAX_EDITS + 1), [])).toBeNull();
  });
});

describe('result building', () => {
  const current = ['a', 'b', 'c', 'd'];
  const hunks: Hunk[] = [
    { s: 1, e: 2, ins: ['B'] },
    { s: 3, e: 3, ins: ['new'] },
  ];

  it.each<[string, Choice[], string]>([
    ['current everywhere', ['current', 'current'], 'a\nb\nc\nd'],
    ['saved everywhere', ['saved', 'saved'], 'a\nB\nc\nnew\nd'],
    ['both: current, an empty line, saved', ['both', 'current'], 'a\nb\n\nB\nc\nd'],
    ['both with an empty current part adds no empty line', ['current', 'both'], 'a\nb\nc\nnew\nd'],
  ])('%s', (_name, choices, text) => {
    expect(buildResult(current, hunks, choices)).toBe(text);
  });

  it('needs a choice for every hunk', () => {
    expect(buildResult(current, hunks, ['saved'])).toBeNull();
    expect(buildResult(current, hunks, [undefined, 'saved'])).toBeNull();
  });

  it('a changed last line chosen "both" keeps both lines apart', () => {
    const comparison = lineDifference(['x', 'end'], ['x', 'other end'])!;
    expect(buildResult(comparison.current, comparison.hunks, ['both'])).toBe('x\nend\n\nother end');
  });
});
