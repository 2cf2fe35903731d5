import { describe, expect, it } from 'vitest';
import {
  blocksToMarkdown,
  renderBlocks,
  writeRun,
  type Block,
  type WriteBlock,
} from '../../editor/content_format';

// A block as the editor would hand it back: its shown text, with the hidden
// inline delimiters taken from the source (they are part of the text here,
// since only the surface hides them).
function toWrite(source: string, b: Block): WriteBlock {
  switch (b.type) {
    case 'heading':
      return { type: 'heading', level: b.level, text: b.text };
    case 'paragraph':
      return { type: 'paragraph', text: b.text };
    case 'footnoteDef':
      return { type: 'raw', text: source.slice(b.span.from, b.span.to) };
    case 'quote':
      return { type: 'quote', lines: b.lines.map((l) => l.text) };
    case 'divider':
      return { type: 'divider' };
    case 'picture':
      return { type: 'picture', alt: b.alt, src: b.src };
    case 'code':
      return { type: 'code', language: b.language, code: b.code };
    case 'bulletList':
      return { type: 'bulletList', items: b.items.map((i) => ({ indent: i.indent, text: i.text })) };
    case 'taskList':
      return { type: 'taskList', items: b.items.map((i) => ({ indent: i.indent, checked: i.checked, text: i.text })) };
    case 'numberedList':
      return { type: 'numberedList', start: b.start, items: b.items.map((i) => i.text) };
    case 'table':
      return { type: 'table', header: b.header.cells.map((c) => c.text), rows: b.rows.map((r) => r.cells.map((c) => c.text)) };
    case 'special':
      return { type: 'special', kind: b.kind, lines: b.lines.map((l) => l.text) };
  }
}

const roundTrip = (markdown: string, dashList = true) =>
  blocksToMarkdown(renderBlocks(markdown, { dashList }).map((b) => toWrite(markdown, b)));

// One short description per block: type and the parts that matter.
function shapes(markdown: string, dashList = true): unknown[] {
  return renderBlocks(markdown, { dashList }).map((b) => {
    switch (b.type) {
      case 'heading':
        return [b.type, b.level, b.text];
      case 'paragraph':
      case 'footnoteDef':
        return [b.type, b.text];
      case 'code':
        return [b.type, b.language, b.code, b.closed];
      case 'picture':
        return [b.type, b.alt, b.src];
      case 'quote':
      case 'special':
        return [b.type, b.lines.map((l) => l.text)];
      case 'bulletList':
      case 'taskList':
        return [b.type, b.items.map((i) => [i.indent, i.checked, i.text])];
      case 'numberedList':
        return [b.type, b.start, b.items.map((i) => i.text)];
      case 'table':
        return [b.type, b.header.cells.map((c) => c.text), b.rows.map((r) => r.cells.map((c) => c.text))];
      case 'divider':
        return [b.type];
    }
  });
}

describe('reading blocks', () => {
  it.each([
    ['blank lines make no block', '\n  \n\t', []],
    ['heading levels', '# a\n### c', [['heading', 1, 'a'], ['heading', 3, 'c']]],
    ['four number signs', '#### a', [['paragraph', '#### a']]],
    ['number signs without a blank', '##a', [['paragraph', '##a']]],
    ['heading drops blanks, keeps tabs', '##   a\n#\t\tb', [['heading', 2, 'a'], ['heading', 1, '\tb']]],
    ['fence with language', '```c++ \nint x;\n\n```\nafter', [['code', 'c++', 'int x;\n', true], ['paragraph', 'after']]],
    ['open fence runs to the end', 'a\n``` \n# not a heading', [['paragraph', 'a'], ['code', '', '# not a heading', false]]],
    ['fence with two words is a paragraph', '```js x', [['paragraph', '```js x']]],
    ['escaped fence', '\\```js', [['paragraph', '```js']]],
    ['divider', '---\n-----  ', [['divider'], ['divider']]],
    ['picture', '![alt](media/a.png)\n![a](b) c', [['picture', 'alt', 'media/a.png'], ['paragraph', '![a](b) c']]],
    ['special block drops empty lines', '::: columns\na\n\n b\n :::\nc', [['special', ['a', ' b']], ['paragraph', 'c']]],
    ['quote lines', '>x\n> y\n>  z\nw', [['quote', ['x', 'y', ' z']], ['paragraph', 'w']]],
    ['task lines, * marker and X', '- [ ] a\n\t* [X]   b\n- [x]c', [['taskList', [[0, false, 'a'], [1, true, 'b'], [0, true, 'c']]]]],
    ['star bullet is a paragraph', '* x', [['paragraph', '* x']]],
    ['bullets and tasks form separate lists', '- a\n\t\t-  b\n- [ ] c\n- d', [
      ['bulletList', [[0, false, 'a'], [2, false, 'b']]],
      ['taskList', [[0, false, 'c']]],
      ['bulletList', [[0, false, 'd']]],
    ]],
    ['numbered list keeps only the first number', '3. a\n7. b', [['numberedList', 3, ['a', 'b']]]],
    ['footnote definition', '[^n1]: see https://x.org', [['footnoteDef', 'see https://x.org']]],
    ['table', '| A | B |\n|:--|--:|\n| 1 \\| 2 | x<br>y<BR/>z \\\\ |\n|c|', [['table', ['A', 'B'], [['1 | 2', 'x\ny\nz \\'], ['c']]]]],
    ['table rows stop before the next table', '|a|\n|-|\n|b|\n|-|\n|c|', [['table', ['a'], []], ['table', ['b'], [['c']]]]],
    ['an empty last row stays a row of the table', '| a | b |\n| --- | --- |\n| c | d |\n|  |  |', [['table', ['a', 'b'], [['c', 'd'], ['', '']]]]],
    ['a row line without separator is a paragraph', '|a|\nb', [['paragraph', '|a|'], ['paragraph', 'b']]],
    ['an indented fence and table still open their blocks', '  ```js\nx\n  ```\n |a|\n|-|\n\t| b |', [['code', 'js', 'x', true], ['table', ['a'], [['b']]]]],
  ])('%s', (_name, markdown, expected) => {
    expect(shapes(markdown)).toEqual(expected);
  });

  it('reads dash lines as paragraphs when dash lists are off', () => {
    expect(shapes('- a\n- [ ] b', false)).toEqual([['paragraph', '- a'], ['taskList', [[0, false, 'b']]]]);
  });

  it('gives line ranges and offsets that point into the source', () => {
    const md = 'intro\r\n\n```js\nx\n```\n- a\n\t- **b**\n> q';
    const blocks = renderBlocks(md);
    expect(blocks.map((b) => [b.span.startLine, b.span.endLine, md.slice(b.span.from, b.span.to)])).toEqual([
      [0, 1, 'intro'],
      [2, 5, '```js\nx\n```'],
      [5, 7, '- a\n\t- **b**'],
      [7, 8, '> q'],
    ]);
    const code = blocks[1];
    const list = blocks[2];
    if (code.type !== 'code' || list.type !== 'bulletList') {
      throw new Error('unexpected blocks');
    }
    expect(md.slice(code.codeFrom, code.codeFrom + code.code.length)).toBe('x');
    const item = list.items[1];
    expect(md.slice(item.lineFrom, item.textFrom)).toBe('\t- ');
    const bold = item.runs[0];
    expect(md.slice(item.textFrom + bold.from, item.textFrom + bold.to)).toBe('**b**');

    const table = '  | a |  b\\| |\n|---|---|';
    const [t] = renderBlocks(table);
    if (t.type !== 'table') {
      throw new Error('unexpected block');
    }
    expect(t.header.cells.map((c) => [c.text, table.slice(c.from, c.to)])).toEqual([
      ['a', 'a'],
      ['b|', 'b\\|'],
    ]);
  });

  it('reads a 5,000-line note into its blocks', () => {
    const unit = ['# Head', 'Some **bold** and [[Link]] text', '- item', '\t- [x] task', '| a | b |', '|---|---|', '| 1 | 2 |', '```', 'code', '```'];
    const md = Array.from({ length: 500 }, () => unit.join('\n')).join('\n');
    const blocks = renderBlocks(md);
    expect(blocks).toHaveLength(3000);
    expect(blocks.at(-1)!.span.endLine).toBe(5000);
  });
});

describe('writing blocks', () => {
  it.each([
    ['heading', '## x', '## x'],
    ['quote gets its blank', '>x', '> x'],
    ['task with * written with -', '* [X] a', '- [x] a'],
    ['numbered 3 and 7', '3. a\n7. b', '3. a\n4. b'],
    ['indented items', '- a\n\t- b\n\t\t- [ ] c', '- a\n\t- b\n\t\t- [ ] c'],
    ['table escapes', '| a |\n| --- |\n| x \\| y<br> \\\\ |', '| a |\n| --- |\n| x \\| y<br> \\\\ |'],
    ['escaped fence paragraph keeps its backslash', '\\```js', '\\```js'],
    ['open fence gets closed', '```py\nx', '```py\nx\n```'],
    ['special block', '::: calendar\n\n:::', '::: calendar\n\n:::'],
    ['footnote definition', '[^1]: note ', '[^1]: note'],
  ])('%s', (_name, markdown, written) => {
    expect(roundTrip(markdown)).toBe(written);
  });

  it.each<[string, WriteBlock[], string]>([
    ['paragraph that would open a fence', [{ type: 'paragraph', text: ' ```js ' }], '\\ ```js '],
    ['three or more line feeds become two', [{ type: 'paragraph', text: 'a' }, { type: 'paragraph', text: '' }, { type: 'paragraph', text: '' }, { type: 'code', language: '', code: '\n\n\nx' }], 'a\n\n```\n\nx\n```'],
    ['zero-width spaces removed', [{ type: 'paragraph', text: '\u200ba\u200b' }, { type: 'quote', lines: ['\u200b'] }], 'a\n> '],
    ['table cells', [{ type: 'table', header: ['a|b', 'c'], rows: [['x\ny', 'back\\slash']] }], '| a\\|b | c |\n| --- | --- |\n| x<br>y | back\\\\slash |'],
    ['numbered list', [{ type: 'numberedList', start: 5, items: ['a', 'b'] }], '5. a\n6. b'],
    ['divider, picture, raw', [{ type: 'divider' }, { type: 'picture', alt: 'a', src: 'media/x.png' }, { type: 'raw', text: '  loose  ' }], '---\n![a](media/x.png)\nloose'],
    ['empty special block', [{ type: 'special', kind: 'columns', lines: [] }], '::: columns\n\n:::'],
  ])('%s', (_name, blocks, markdown) => {
    expect(blocksToMarkdown(blocks)).toBe(markdown);
  });

  it.each([
    ['bold', writeRun('bold', 'x'), '**x**'],
    ['italic', writeRun('italic', 'x'), '*x*'],
    ['code', writeRun('code', 'x'), '`x`'],
    ['yellow highlight has no prefix', writeRun('highlight', 'x', 'yellow'), '==x=='],
    ['coloured highlight', writeRun('highlight', 'x', 'purple'), '==purple:x=='],
  ])('run: %s', (_name, written, expected) => {
    expect(written).toBe(expected);
  });
});
