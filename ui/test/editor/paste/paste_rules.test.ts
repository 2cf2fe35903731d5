// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { htmlToMarkdown } from '../../../editor/paste/html';
import { textPasteEdit, type TextPaste } from '../../../editor/paste/rules';
import { normaliseLists } from '../../../editor/paste/text_rules';
import type { BlockKind } from '../../../editor/surface/edits';

// Pastes into `before`, where "|" marks the caret or "[…]" the selection.
function paste(before: string, plain: string, html = '', block: BlockKind = 'paragraph') {
  const from = before.search(/[|[]/);
  const to = before.includes('[') ? before.indexOf(']') - 1 : from;
  const text = before.replace(/[|[\]]/g, '');
  const request: TextPaste = { plain, html, text, from, to, block, dashList: true };
  return textPasteEdit(request);
}

describe('paste of plain text', () => {
  it.each<[string, string, string, string, BlockKind?]>([
    ['tab-separated rows become a table', '|', 'a\tb\tc\n1\t2|x\t3\n', '| a | b | c |\n| --- | --- | --- |\n| 1 | 2\\|x | 3 |'],
    ['an address over a selected word links that word', 'see [docs] now', 'https://example.org/d', 'see [docs](https://example.org/d) now'],
    ['an address alone is its own text', 'go |', 'https://example.org', 'go [https://example.org](https://example.org)'],
    [
      'parentheses and blanks of an address are encoded',
      '|',
      'https://en.example.org/wiki/Rust_(language)',
      '[https://en.example.org/wiki/Rust_(language)](https://en.example.org/wiki/Rust_%28language%29)',
    ],
    ['blank-indented items get tab depths', 'x\n|', '  - a\n    - b\n  - c', 'x\n- a\n\t- b\n- c'],
    ['foreign bullets become dash items', '|', '• one\n• two', '- one\n- two'],
    ['a quote paste is prefixed per line', '> |', 'one\ntwo', '> one\n> two', 'quote'],
    ['code is fenced with its language', 'a|', 'def f(x):\n    y = x\n    return y\n', 'a\n```python\ndef f(x):\n    y = x\n    return y\n```'],
    ['a fence without a language gets one', '|', '```\nSELECT a\nFROM t\n```', '```sql\nSELECT a\nFROM t\n```'],
    [
      'a closing fence does not open a block of the prose after it',
      '|',
      '```python\nx = 1\n```\nSELECT the words\nFROM here\n```\nSELECT a\nFROM t\n```',
      '```python\nx = 1\n```\nSELECT the words\nFROM here\n```sql\nSELECT a\nFROM t\n```',
    ],
    ['code blocks take text verbatim', '```\n|\n```', '- a\n\tb', '```\n- a\n\tb\n```', 'code'],
    ['a table cell keeps one line', 'x|', 'a \n  b', 'xa b', 'table'],
    ['carriage returns become line feeds', '|', 'a\r\nb', 'a\nb'],
  ])('%s', (_, before, plain, expected, block) => {
    expect(paste(before, plain, '', block)?.text).toBe(expected);
  });

  it('leaves single-line text to the editor', () => {
    expect(paste('a|', 'plain words')).toBeNull();
  });

  it('replaces the whole note after select all', () => {
    expect(textPasteEdit({ plain: '- x\n- y', html: '', text: 'old\ntext', from: 0, to: 8, block: 'paragraph', dashList: true })).toEqual({
      text: '- x\n- y',
      caret: 7,
    });
  });

  it('starts a new list for a task right after a plain item', () => {
    expect(normaliseLists('- a\n- [ ] b\n- [x] c')).toBe('- a\n\n- [ ] b\n- [x] c');
  });
});

describe('paste of a formatted page', () => {
  it('keeps bold words and lists', () => {
    const page = '<p style="margin:0">A <b>bold</b><span class="Apple-converted-space">&nbsp;</span>word</p><ul><li>one</li><li>two<ul><li>deep</li></ul></li></ul>';
    expect(htmlToMarkdown(page)).toBe('A **bold** word\n\n- one\n- two\n\t- deep');
  });

  it('drops scripts, handlers and unsafe links', () => {
    const page =
      '<p onclick="x()"><em>hi</em><script>alert(1)</script><a href="javascript:alert(1)">bad</a> <a href="https://a.example/(x)">good</a><img src="x" onerror="y()"></p><style>p{}</style>';
    expect(htmlToMarkdown(page)).toBe('*hi*bad [good](https://a.example/%28x%29)');
  });

  it.each([
    ['headings, rules and quotes', '<h1>T</h1><h5>s</h5><hr><blockquote><p>q1</p><p>q2</p></blockquote>', '# T\n\n### s\n\n---\n\n> q1\n>\n> q2'],
    ['tables and code', '<table><tr><th>a</th><th>b|c</th></tr><tr><td>1</td><td>2</td></tr></table><pre>{"a": 1}</pre>', '| a | b\\|c |\n| --- | --- |\n| 1 | 2 |\n\n```json\n{"a": 1}\n```'],
    ['numbered lists keep their start', '<ol start="3"><li>c</li><li>d</li></ol>', '3. c\n4. d'],
    ['a normal-weight strong is plain', '<p><strong style="font-weight:normal">x <i>y</i></strong></p>', 'x *y*'],
  ])('%s', (_, page, expected) => {
    expect(htmlToMarkdown(page)).toBe(expected);
  });

  it('is ignored when it holds nothing but text', () => {
    expect(htmlToMarkdown('<div><span>just text</span></div>')).toBeNull();
    expect(paste('|', 'just\ntext', '<div>just<br>text</div>')?.text).toBe('just\ntext');
  });

  it('gives the first link text to a pasted address', () => {
    expect(paste('|', 'https://a.example', '<a href="https://a.example">The [A] page</a>')?.text).toBe('[The A page](https://a.example)');
  });
});
