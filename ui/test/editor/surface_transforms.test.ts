import { describe, expect, it } from 'vitest';

import { editTable } from '../../editor/surface/table_ops';
import { toolbarPosition } from '../../editor/surface/placement';
import { makeLink, toggleHeading, toggleMark } from '../../editor/surface/transforms';

// [text with the selection marked by « and », expected text]
function select(marked: string): { text: string; from: number; to: number } {
  const from = marked.indexOf('«');
  const to = marked.indexOf('»') - 1;
  return { text: marked.replace('«', '').replace('»', ''), from, to };
}

describe('toolbar marks', () => {
  const cases: [string, Parameters<typeof toggleMark>[3], string | undefined, string][] = [
    ['say «hello» now', 'bold', undefined, 'say **hello** now'],
    ['say « hello » now', 'italic', undefined, 'say  *hello*  now'],
    ['say «**hello**» now', 'bold', undefined, 'say hello now'],
    ['«- one\n- two»', 'bold', undefined, '- **one**\n- **two**'],
    ['«- [ ] a\n\n## b»', 'strike', undefined, '- [ ] ~~a~~\n\n## ~~b~~'],
    ['«word»', 'highlight', 'green', '==green:word=='],
    ['«==green:word==»', 'highlight', 'blue', '==blue:word=='],
    ['«==green:word==»', 'highlight', 'green', 'word'],
    ['«==word==»', 'highlight', 'yellow', 'word'],
    ['«x»', 'underline', undefined, '__x__'],
  ];
  it.each(cases)('%j with %s', (marked, kind, colour, out) => {
    const { text, from, to } = select(marked);
    const edit = toggleMark(text, from, to, kind, colour as never);
    expect(edit.text).toBe(out);
  });

  it('puts the caret after the result', () => {
    const edit = toggleMark('a b c', 2, 3, 'bold');
    expect(edit).toEqual({ text: 'a **b** c', caret: 7 });
  });
});

describe('toolbar heading and link', () => {
  it('toggles headings on touched lines, leaving lists, quotes and empty lines', () => {
    const { text, from, to } = select('«one\n### two\n- three\n> four\n\nfive»');
    expect(toggleHeading(text, from, to).text).toBe('## one\ntwo\n- three\n> four\n\n## five');
  });

  it('makes a link with the caret after https://', () => {
    const edit = makeLink('see docs  now', 4, 10);
    expect(edit.text).toBe('see [docs](https://)  now');
    expect(edit.text.slice(0, edit.caret)).toBe('see [docs](https://');
  });
});

describe('table menu', () => {
  const md = '| a | b |\n| --- | --- |\n| c | d |';
  it.each([
    ['row-above', 1, 0, '| a | b |\n| --- | --- |\n|  |  |\n| c | d |'],
    ['row-below', 0, 0, '| a | b |\n| --- | --- |\n|  |  |\n| c | d |'],
    ['column-left', 0, 1, '| a |  | b |\n| --- | --- | --- |\n| c |  | d |'],
    ['column-right', 1, 1, '| a | b |  |\n| --- | --- | --- |\n| c | d |  |'],
    ['delete-column', 1, 0, '| b |\n| --- |\n| d |'],
    ['delete-row', 1, 0, null],
  ] as const)('%s', (op, row, column, out) => {
    expect(editTable(md, op, row, column)).toBe(out);
  });

  it('keeps escaped pipes in cells', () => {
    expect(editTable('| a\\|b |\n| --- |\n| c |\n| d |', 'delete-row', 1, 0)).toBe('| a\\|b |\n| --- |\n| d |');
  });
});

describe('toolbar placement', () => {
  it('goes below with room, above without', () => {
    expect(toolbarPosition({ left: 10, top: 100, bottom: 120 }, 500)).toEqual({ left: 10, top: 126 });
    expect(toolbarPosition({ left: 10, top: 400, bottom: 450 }, 500)).toEqual({ left: 10, top: 354 });
  });
});
