import { describe, expect, it } from 'vitest';
import {
  MAX_SHEET_BYTES,
  NOTE_IMPORTANT,
  NOTE_TEXT,
  NOTE_TOO_DEEP,
  sanitiseStylesheet,
  TOO_LARGE,
  type SanitisedSheet,
} from '../../../plugins/themes/sanitiser';

function clean(css: string): SanitisedSheet {
  const result = sanitiseStylesheet(css);
  if (!result.ok) {
    throw new Error(result.error);
  }
  return result.sheet;
}

const LOADS = (property: string) => `${property} was dropped: it loads something a theme may not load`;

describe('statements and rules', () => {
  it('drops a top-level import and keeps the rest', () => {
    const sheet = clean('@import url("x.css");\n.a { color: red }');
    expect(sheet.css).toBe('.a{\ncolor:red;\n}');
    expect(sheet.notes).toEqual(['@import is not allowed']);
  });

  it('keeps allowed at-rules and drops others with their blocks', () => {
    const sheet = clean('@MEDIA (min-width: 10px) { .a { color: red } } @page { margin: 0 } .b { color: blue }');
    expect(sheet.css).toBe('@media (min-width: 10px){\n.a{\ncolor:red;\n}\n}\n.b{\ncolor:blue;\n}');
    expect(sheet.notes).toEqual(['@page is not allowed']);
  });

  it('triples :root so theme variables outrank the interface', () => {
    expect(clean(':ROOT { --corvane-accent: #3a7 }').css).toBe(':root:root:root{\n--corvane-accent:#3a7;\n}');
  });

  it('drops a rule whose selector holds a malformed token', () => {
    const sheet = clean('.a[title="x\n] { color: red } .b { color: blue }');
    expect(sheet.css).toBe('.b{\ncolor:blue;\n}');
    expect(sheet.notes).toEqual(['a rule with a malformed selector was dropped']);
  });

  it('keeps 24 levels of nesting and drops the 25th', () => {
    const open = (n: number) => '.n{'.repeat(n);
    const kept = clean(`${open(24)}color:red;${'}'.repeat(24)}`);
    expect(kept.css).toContain('color:red;');
    expect(kept.notes).toEqual([]);
    const deep = clean(`${open(25)}color:red;${'}'.repeat(25)} .after { color: blue }`);
    expect(deep.css).not.toContain('color:red');
    expect(deep.css).toContain('.after{');
    expect(deep.notes).toEqual([NOTE_TOO_DEEP]);
  });

  it('survives a huge run of open braces without deep recursion', () => {
    expect(clean('.a{'.repeat(50_000)).notes).toEqual([NOTE_TOO_DEEP]);
  });

  it('removes !important and keeps the colour', () => {
    const sheet = clean('.a { color: red ! IMPORTANT; }');
    expect(sheet.css).toBe('.a{\ncolor:red;\n}');
    expect(sheet.notes).toEqual([NOTE_IMPORTANT]);
  });
});

describe('assets', () => {
  it('numbers acceptable assets in order of first use', () => {
    const sheet = clean('.a { background: url(bg.webp) } .b { background: url( "./img/x.PNG" ), url(\'bg.webp\') }');
    expect(sheet.assets).toEqual(['bg.webp', 'img/x.PNG']);
    expect(sheet.css).toBe(
      '.a{\nbackground:url("theme-asset:0");\n}\n.b{\nbackground:url("theme-asset:1"), url("theme-asset:0");\n}',
    );
  });

  it.each([
    ['https://example.com/a.png'],
    ['/abs.png'],
    ['a/../b.png'],
    ['a//b.png'],
    ['x.svg'],
    ['x.png?v=1'],
    ['a\\\\b.png'],
    ['"  "'],
  ])('drops the declaration for url(%s)', (url) => {
    const sheet = clean(`.a { color: red; background: url(${url}) }`);
    expect(sheet.css).toBe('.a{\ncolor:red;\n}');
    expect(sheet.notes).toEqual([LOADS('background')]);
    expect(sheet.assets).toEqual([]);
  });

  it.each([
    ['URL(https://x.test/a.png)'],
    ['u\\72l(https://x.test/a.png)'],
    ['Image-Set("a.png" 1x)'],
    ['-webkit-cross-fade(url(a.png), url(b.png), 50%)'],
    ['url(a.png x)'],
    ['url("a.png" "b.png")'],
    ['src("a.png")'],
  ])('drops %s whatever the case or escapes', (value) => {
    expect(clean(`.a { background-image: ${value} }`).css).toBe('.a{\n\n}');
  });

  it('tells the listener of each asset once, as it is numbered, and never of one in a dropped declaration', () => {
    const heard: Array<[string, number]> = [];
    const result = sanitiseStylesheet(
      '.a { background: url(one.png) } .b { background: url(lost.png), url(https://x.test/y.png) } .c { background: url(two.png), url(one.png) }',
      (path, index) => heard.push([path, index]),
    );
    expect(heard).toEqual([['one.png', 0], ['two.png', 1]]);
    expect(result.ok && result.sheet.assets).toEqual(['one.png', 'two.png']);
  });

  it('refuses the 25th distinct asset but keeps repeats of known ones', () => {
    const rules = Array.from({ length: 25 }, (_, i) => `.a${i} { background: url(i${i}.png) }`).join('\n');
    const sheet = clean(`${rules}\n.again { background: url(i0.png) }`);
    expect(sheet.assets).toHaveLength(24);
    expect(sheet.css).not.toContain('i24');
    expect(sheet.css).toContain('.again{\nbackground:url("theme-asset:0");');
    expect(sheet.notes).toEqual([LOADS('background')]);
  });
});

describe('text on screen', () => {
  it.each([
    ['content: "Pay here"'],
    ['CONTENT: "Pay here"'],
    ['c\\6fntent: "x"'],
    ['content: attr(title)'],
    ['content: counter(x)'],
    ['content: var(--words)'],
    ['quotes: "«" "»"'],
    ['list-style-type: "> "'],
    ['LIST-STYLE: "- " inside'],
  ])('drops %s', (declaration) => {
    const sheet = clean(`.a::before { ${declaration}; color: red }`);
    expect(sheet.css).toBe('.a::before{\ncolor:red;\n}');
    expect(sheet.notes).toEqual([NOTE_TEXT]);
  });

  it('keeps an empty content and an image', () => {
    expect(clean('.a::before { content: ""; } .b::after { content: url(dot.png) }').css).toBe(
      '.a::before{\ncontent:"";\n}\n.b::after{\ncontent:url("theme-asset:0");\n}',
    );
  });
});

describe('rebuild', () => {
  it('writes names, hashes and strings in escaped form', () => {
    expect(clean('#a\\"b { font-family: "x\\"y\\\\z", serif; \\31 x: 0; -\\32 y: 1 }').css).toBe(
      '#a\\22 b{\nfont-family:"x\\"y\\\\z", serif;\n\\31 x:0;\n-\\32 y:1;\n}',
    );
  });

  it('cannot be tricked into closing a string or the style element', () => {
    const sheet = clean('.a { --t: "a\\a b"; } .b { color: red }');
    expect(sheet.css).toBe('.a{\n--t:"a\\a b";\n}\n.b{\ncolor:red;\n}');
  });
});

describe('size', () => {
  it('accepts 512 KiB and refuses one byte more', () => {
    const body = '.a{}';
    const exact = body + ' '.repeat(MAX_SHEET_BYTES - body.length);
    expect(sanitiseStylesheet(exact).ok).toBe(true);
    expect(sanitiseStylesheet(`${exact} `)).toEqual({ ok: false, error: TOO_LARGE });
  });

  it('counts UTF-8 bytes, not characters', () => {
    const wide = `/*${'é'.repeat(MAX_SHEET_BYTES / 2)}*/`;
    expect(sanitiseStylesheet(wide)).toEqual({ ok: false, error: TOO_LARGE });
  });
});
