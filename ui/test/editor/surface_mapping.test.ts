// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { Region } from '../../editor/surface/region';
import type { RenderContext } from '../../editor/surface/render';

function regionWith(markdown: string): Region {
  const root = document.createElement('div');
  document.body.appendChild(root);
  const region = new Region(root);
  const ctx: RenderContext = { doc: document, dashList: true, displaySource: (s) => s };
  region.apply(markdown, ctx, true);
  return region;
}

// Every offset maps to a DOM point that maps back to the same offset, except
// offsets inside hidden syntax, which land on the nearest edge of the run.
describe('caret mapping', () => {
  // `syntax`: stretches [from, to] of markers and hidden delimiters; an offset
  // inside one may land anywhere in it, every other offset maps back exactly.
  const cases: { name: string; md: string; syntax: [number, number][] }[] = [
    { name: 'heading', md: '## Title\nbody', syntax: [[0, 3]] },
    { name: 'bullet and task items', md: '- one\n\t- [x] two\n- [ ] three', syntax: [[0, 2], [6, 13], [17, 23]] },
    { name: 'numbered list', md: '3. a\n4. b', syntax: [[0, 3], [5, 8]] },
    { name: 'quote lines', md: '> a\n> b', syntax: [[0, 2], [4, 6]] },
    { name: 'code fence', md: 'x\n```js\nlet a;\n```\ny', syntax: [[2, 8], [14, 18]] },
    { name: 'hidden delimiters', md: 'a **b** c ==green:d== e', syntax: [[2, 4], [5, 7], [10, 18], [19, 21]] },
    { name: 'table pipes, separator row and escapes', md: '| a | b |\n| --- | --- |\n| c\\|d | e |', syntax: [[0, 2], [3, 6], [7, 26], [27, 29], [30, 33], [34, 36]] },
    { name: 'blank lines', md: 'a\n\nb\n', syntax: [] },
  ];
  for (const c of cases) {
    it(`maps offsets to DOM points and back: ${c.name}`, () => {
      const region = regionWith(c.md);
      expect(region.rawMarkdown()).toBe(c.md);
      for (let offset = 0; offset <= c.md.length; offset++) {
        const back = region.pointToRawOffset(region.rawOffsetToPoint(offset));
        const stretch = c.syntax.find(([from, to]) => from <= offset && offset <= to);
        if (stretch === undefined) {
          expect(back, `offset ${offset}`).toBe(offset);
        } else {
          expect(back, `offset ${offset}`).toBeGreaterThanOrEqual(stretch[0]);
          expect(back, `offset ${offset}`).toBeLessThanOrEqual(stretch[1]);
        }
      }
    });
  }

  it('puts an offset inside hidden delimiters at an edge of the run', () => {
    const region = regionWith('a **bold** z');
    for (const offset of [3, 9]) {
      const back = region.pointToRawOffset(region.rawOffsetToPoint(offset));
      expect([2, 4, 8, 10]).toContain(back);
    }
  });

  it('counts a picture as its full syntax', () => {
    const md = 'x ![alt](media/a.png) y';
    const region = regionWith(md);
    expect(region.rawMarkdown()).toBe(md);
    const img = region.root.querySelector('img')!;
    const p = img.parentNode!;
    const index = Array.from(p.childNodes).indexOf(img);
    expect(region.pointToRawOffset({ node: p, offset: index })).toBe(2);
    expect(region.pointToRawOffset({ node: p, offset: index + 1 })).toBe(21);
  });

  it('counts zero-width spaces as nothing', () => {
    const region = regionWith('ab');
    const text = region.root.querySelector('p')!.firstChild as Text;
    text.data = 'a\u200Bb';
    expect(region.rawMarkdown()).toBe('ab');
    expect(region.pointToRawOffset({ node: text, offset: 2 })).toBe(1);
    expect(region.pointToRawOffset({ node: text, offset: 3 })).toBe(2);
    const point = region.rawOffsetToPoint(1);
    expect(point.node).toBe(text);
    expect(point.offset).toBe(2);
  });

  it('writes blocks back as markdown', () => {
    const cases: [string, string][] = [
      ['>x', '> x'],
      ['* [ ] a', '- [ ] a'],
      ['3. a\n7. b', '3. a\n4. b'],
      ['\\```js', '\\```js'],
      ['::: columns\n\n:::', '::: columns\n\n:::'],
      ['| a | b |\n|---|:-:|\n| x\\|y | <br/>z |', '| a | b |\n| --- | --- |\n| x\\|y | <br>z |'],
    ];
    for (const [input, output] of cases) {
      expect(regionWith(input).rawMarkdown(), input).toBe(output);
    }
  });

  it('keeps unchanged blocks when a new text is applied', () => {
    const region = regionWith('# a\n\npara\n- x\n- y');
    const [heading, , para, list] = Array.from(region.root.children);
    region.apply('# a\n\npara!\n- x\n- y', { doc: document, dashList: true, displaySource: (s) => s });
    const now = Array.from(region.root.children);
    expect(now[0]).toBe(heading);
    expect(now[2]).not.toBe(para);
    expect(now[3]).toBe(list);
    expect(region.rawMarkdown()).toBe('# a\n\npara!\n- x\n- y');
  });

  // The text, block starts and caret offsets after a new text is applied to a
  // region that had read them before, against a region built from that text.
  const rebuilds: { name: string; before: string; after: string }[] = [
    { name: 'one block changed', before: 'a\n\nb\n\nc', after: 'a\n\n# b\n\nc' },
    { name: 'blocks added in the middle', before: 'a\n\nb\n\nc', after: 'a\n\nb\nx\n\ny\n\nc' },
    { name: 'blocks removed in the middle', before: 'a\n\nb\nx\n\ny\n\nc', after: 'a\n\nc' },
    { name: 'the end cut off', before: 'a\n\nb\n\nc', after: 'a' },
    { name: 'blocks added at the start and the end', before: 'a\n\nb', after: 'x\n\na\n\nb\n\ny' },
    { name: 'a blank run left by a removed block', before: 'a\n\nb\n\nc', after: 'a\n\n\n\nc' },
    { name: 'a blank run closed again', before: 'a\n\n\n\nc', after: 'a\n\nb\n\nc' },
  ];
  for (const c of rebuilds) {
    it(`reads a region after a new text as one built from it: ${c.name}`, () => {
      const region = regionWith(c.before);
      // Reading text, starts and caret first leaves them known to the region.
      const first = region.root.firstChild!;
      expect(region.blockStart(first)).toBe(0);
      expect(region.snapshot({ node: first, offset: 0 }).caret).toBe(0);
      region.apply(c.after, { doc: document, dashList: true, displaySource: (s) => s });
      const fresh = regionWith(c.after);
      expect(region.rawMarkdown()).toBe(fresh.rawMarkdown());
      expect(region.snapshot(null).text).toBe(fresh.snapshot(null).text);
      const blocks = Array.from(region.root.childNodes);
      const freshBlocks = Array.from(fresh.root.childNodes);
      expect(blocks.map((b) => region.blockStart(b))).toEqual(freshBlocks.map((b) => fresh.blockStart(b)));
      expect(blocks.map((b) => region.snapshot({ node: b, offset: 0 }))).toEqual(freshBlocks.map((b) => fresh.snapshot({ node: b, offset: 0 })));
    });
  }
});
