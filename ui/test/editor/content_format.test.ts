import { describe, expect, it } from 'vitest';
import {
  EMPTY_LINE_DOCUMENT,
  isPlainLineDocument,
  parseInline,
  toLineDocument,
  toMarkdown,
  type InlineRun,
} from '../../editor/content_format';

// A compact view of runs: kind and shown text, plus the attributes that matter.
function runsOf(text: string): unknown[] {
  return parseInline(text).map((r: InlineRun) => {
    switch (r.kind) {
      case 'highlight':
        return [r.kind, r.text, r.colour];
      case 'link':
        return [r.kind, r.text, r.href];
      case 'wikilink':
        return [r.kind, r.target, r.label];
      case 'picture':
        return [r.kind, r.alt, r.src];
      default:
        return [r.kind, r.text];
    }
  });
}

describe('line document', () => {
  it('writes one paragraph per line feed and reads it back', () => {
    expect(toLineDocument('')).toBe(EMPTY_LINE_DOCUMENT);
    expect(EMPTY_LINE_DOCUMENT).toBe('{"type":"doc","content":[{"type":"paragraph"}]}');
    expect(toMarkdown(EMPTY_LINE_DOCUMENT)).toBe('');
    const text = '# Title\n\n\tx\r\n  "quoted" \\ ';
    const stored = toLineDocument(text);
    expect(stored).toBe(
      '{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"# Title"}]},{"type":"paragraph"},' +
        '{"type":"paragraph","content":[{"type":"text","text":"\\tx\\r"}]},' +
        '{"type":"paragraph","content":[{"type":"text","text":"  \\"quoted\\" \\\\ "}]}]}',
    );
    // Reading removes trailing white space of the whole text only.
    expect(toMarkdown(stored)).toBe('# Title\n\n\tx\r\n  "quoted" \\');
  });

  it.each([
    ['markdown stored as it is', '# Plain\n- item', '# Plain\n- item'],
    ['JSON without content', '{"type":"doc"}', ''],
    ['content that is not an array', '{"content":{}}', ''],
    ['a JSON number is markdown text', '2024', '2024'],
    ['a JSON string is markdown text', '"quoted"', '"quoted"'],
  ])('%s', (_name, stored, markdown) => {
    expect(toMarkdown(stored)).toBe(markdown);
  });
});

describe('plain line document', () => {
  const lines = (n: number) => toLineDocument(Array.from({ length: n }, (_, i) => `line ${i}`).join('\n'));
  it.each([
    ['empty text', '', true],
    ['empty object', '{}', true],
    ['fresh note', EMPTY_LINE_DOCUMENT, true],
    ['20,000 paragraphs', lines(20_000), true],
    ['20,001 paragraphs', lines(20_001), false],
    ['closed fence', toLineDocument('a\n```js\ncode\n```\nb'), true],
    ['fence left open', toLineDocument('a\n```js\ncode'), false],
    ['table fence', toLineDocument('```corvane-table\n{}\n```'), false],
    ['table fence inside a code fence', toLineDocument('```\n ```corvane-table x\n```'), false],
    ['not JSON', '# markdown', false],
    ['extra top-level key', '{"type":"doc","content":[],"x":1}', false],
    ['wrong type', '{"type":"page","content":[]}', false],
    ['heading node', '{"type":"doc","content":[{"type":"heading","content":[]}]}', false],
    ['two text nodes', '{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}]}', false],
    ['marks on text', '{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":[]}]}]}', false],
    ['line feed in text', '{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a\\nb"}]}]}', false],
    ['paragraph with empty content', '{"type":"doc","content":[{"type":"paragraph","content":[]}]}', true],
  ])('%s', (_name, text, plain) => {
    expect(isPlainLineDocument(text)).toBe(plain);
  });

  it('refuses texts over 2,000,000 characters', () => {
    const long = toLineDocument('x'.repeat(2_000_000));
    expect(long.length).toBeGreaterThan(2_000_000);
    expect(isPlainLineDocument(long)).toBe(false);
  });
});

describe('rich document trees', () => {
  const doc = (...content: unknown[]) => JSON.stringify({ type: 'doc', content });
  const p = (...content: unknown[]) => ({ type: 'paragraph', content });
  const t = (text: string, ...marks: (string | { type: string; attrs?: unknown })[]) => ({
    type: 'text',
    text,
    marks: marks.map((m) => (typeof m === 'string' ? { type: m } : m)),
  });
  const link = (href: string) => ({ type: 'link', attrs: { href } });

  it.each([
    ['bold', [t('x', 'bold')], '**x**'],
    ['strong and em', [t('x', 'strong', 'em')], '***x***'],
    ['every mark, fixed order', [t('x', 'italic', 'mark', 's', 'u', 'bold')], '*==~~__**x**__~~==*'],
    ['unknown marks ignored', [t('x', 'superscript')], 'x'],
    ['hard break', [t('a'), { type: 'hardBreak' }, t('b')], 'a\nb'],
    ['text without string text', [{ type: 'text' }, t('b')], 'b'],
    ['code alone', [t('a + b', 'code')], '`a + b`'],
    ['code holding a backtick keeps its text', [t('a`b', 'code')], 'a`b'],
    ['code with bold keeps the bold only', [t('x', 'code', 'bold')], '**x**'],
    ['link', [t('site', link('https://a.example/x'))], '[site](https://a.example/x)'],
    ['neighbouring nodes of one link merge', [t('a ', link('mailto:me@x.org')), t('b', 'bold', link('mailto:me@x.org')), t('!')], '[a b](mailto:me@x.org)!'],
    ['different links stay apart', [t('a', link('http://x/1')), t('b', link('http://x/2'))], '[a](http://x/1)[b](http://x/2)'],
    ['link to another scheme keeps its text', [t('x', 'bold', link('ftp://x'))], '**x**'],
    ['link with blank in href keeps its text', [t('x', link('https://a b'))], 'x'],
    ['link with parenthesis in href keeps its text', [t('x', link('https://a/(b)'))], 'x'],
    ['link text with brackets keeps its text', [t('[x]', link('https://a'))], '[x]'],
    ['link text that would read as a footnote keeps its text', [t('^1', link('https://a'))], '^1'],
  ])('marks: %s', (_name, inline, markdown) => {
    expect(toMarkdown(doc(p(...inline)))).toBe(markdown);
  });

  it.each([
    ['heading level 5 → ###', { type: 'heading', attrs: { level: 5 }, content: [t('H')] }, '### H'],
    ['heading without level', { type: 'heading', content: [t('H')] }, '# H'],
    ['heading level as text', { type: 'heading', attrs: { level: '2' }, content: [t('H')] }, '## H'],
    ['heading level 0', { type: 'heading', attrs: { level: 0 }, content: [t('H')] }, '# H'],
    ['code block', { type: 'codeBlock', attrs: { language: 'js' }, content: [t('a\n'), t('b')] }, '```js\na\nb\n```'],
    ['code block without language', { type: 'codeBlock', attrs: { language: 3 }, content: [t('a')] }, '```\na\n```'],
    ['image', { type: 'image', attrs: { src: 'media/x.png', alt: 7 } }, '![](media/x.png)'],
    ['rule', { type: 'horizontalRule' }, '---'],
    ['quote', { type: 'blockquote', content: [p(t('a')), p(t('b'), { type: 'hardBreak' }, t('c'))] }, '> a\n> b\n> c'],
    ['bullet list', { type: 'bulletList', content: [{ type: 'listItem', content: [p(t(' a ')), p(t('b'))] }] }, '- a  b'],
    ['ordered list start 0', { type: 'orderedList', attrs: { start: 0 }, content: [{ type: 'listItem', content: [p(t('a'))] }, { type: 'listItem', content: [p(t('b'))] }] }, '1. a\n2. b'],
    ['ordered list start 4', { type: 'orderedList', attrs: { start: 4 }, content: [{ type: 'listItem', content: [p(t('a'))] }, { type: 'listItem', content: [p(t('b'))] }] }, '4. a\n5. b'],
    ['task list', { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: true }, content: [p(t('a'))] }, { type: 'checkboxItem', attrs: { checked: 'true' }, content: [p(t('b'))] }] }, '- [x] a\n- [ ] b'],
    [
      'table',
      {
        type: 'table',
        content: [
          { type: 'tableRow', content: [{ type: 'tableHeader', content: [p(t('A'))] }, { type: 'tableHeader', content: [p(t('B'))] }] },
          { type: 'caption', content: [p(t('ignored'))] },
          { type: 'tableRow', content: [{ type: 'tableCell', content: [p(t('1')), p(t('2'))] }, { type: 'tableCell', content: [p(t('a|b'))] }] },
        ],
      },
      '| A | B |\n| --- | --- |\n| 1 2 | a\\|b |',
    ],
    ['unknown node', { type: 'details', content: [p(t('a')), p(t('b'))] }, 'a\nb'],
  ])('nodes: %s', (_name, node, markdown) => {
    expect(toMarkdown(doc(node))).toBe(markdown);
  });

  it('keeps a link target through the first save', () => {
    const stored = doc(p(t('see '), t('docs', link('https://x.example/d'))));
    const saved = toLineDocument(toMarkdown(stored));
    const runs = parseInline(toMarkdown(saved));
    expect(runs.find((r) => r.kind === 'link')).toMatchObject({ text: 'docs', href: 'https://x.example/d' });
  });
});

describe('inline runs', () => {
  it.each([
    ['plain', 'just text', [['text', 'just text']]],
    ['code wins over bold', '`**x**` y', [['code', '**x**'], ['text', ' y']]],
    ['empty code is text', '``', [['text', '``']]],
    ['bold', 'a **b** c', [['text', 'a '], ['bold', 'b'], ['text', ' c']]],
    ['italic inside bold stays visible', '**a *b* c**', [['bold', 'a *b* c']]],
    ['underline, strike', '__u__~~s~~', [['underline', 'u'], ['strike', 's']]],
    ['italic', '*i*', [['italic', 'i']]],
    ['unclosed openers', '** __ ~~ == ` [x](', [['text', '** __ ~~ == ` [x](']]],
    ['italic from a lone double asterisk', '** *', [['italic', '* ']]],
    ['highlight default', '==h==', [['highlight', 'h', 'yellow']]],
    ['highlight colour', '==green:h==', [['highlight', 'h', 'green']]],
    ['unknown colour shown', '==red:h==', [['highlight', 'red:h', 'yellow']]],
    ['picture', '![a](media/x.png)', [['picture', 'a', 'media/x.png']]],
    ['wiki link', '[[Target|Label]] [[T]]', [['wikilink', 'Target', 'Label'], ['text', ' '], ['wikilink', 'T', null]]],
    ['footnote ref', 'x[^1]', [['text', 'x'], ['footnoteRef', '1']]],
    ['link', '[a](https://x.org/p?q=1)', [['link', 'a', 'https://x.org/p?q=1']]],
    ['link needs http, https or mailto', '[a](ftp://x)', [['text', '[a](ftp://x)']]],
    ['link href without blanks', '[a](https://x y)', [['text', '[a](https://x y)']]],
    ['tabs stay', 'a\tb', [['text', 'a\tb']]],
  ])('%s', (_name, text, expected) => {
    expect(runsOf(text)).toEqual(expected);
  });

  it('gives source offsets and delimiter lengths', () => {
    const text = 'a ==pink:b== `c`';
    const runs = parseInline(text);
    expect(runs.map((r) => [r.from, r.to, r.open, r.close])).toEqual([
      [0, 2, 0, 0],
      [2, 12, 7, 2],
      [12, 13, 0, 0],
      [13, 16, 1, 1],
    ]);
    for (const r of runs) {
      expect(text.slice(r.from + r.open, r.to - r.close)).toBe(r.text);
    }
  });

  it('marks bare addresses only when asked', () => {
    expect(parseInline('see https://x.org/a. ok', { bareUrls: true }).map((r) => [r.kind, r.text])).toEqual([
      ['text', 'see '],
      ['url', 'https://x.org/a'],
      ['text', '. ok'],
    ]);
    expect(parseInline('see https://x.org').map((r) => r.kind)).toEqual(['text']);
  });

  // Quadratic scanning would make this take minutes and time the test out.
  it('reads a line full of unmatched openers as one text run', () => {
    for (const unit of ['[[a ![b [^c [d](', '[[a ![b [^c (']) {
      expect(parseInline(unit.repeat(20_000))).toHaveLength(1);
    }
  });
});
