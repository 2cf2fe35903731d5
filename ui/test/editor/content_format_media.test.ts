import { describe, expect, it } from 'vitest';
import {
  footnoteDefinitions,
  footnoteReferences,
  insertFootnote,
  toDisplaySource,
  toMediaReference,
  wordCount,
} from '../../editor/content_format';
import { convertFileSrc } from '../../bridge/platform';

const NAME = '0a1b2c3d-0000-4111-8222-abcdefabcdef.png';
const REF = `media/${NAME}`;
const DIR = '/home/u/.local/share/com.corvane.app/media';

describe('media references', () => {
  it.each([
    ['a media reference', REF, REF],
    ['svg reference', 'media/0a1b2c3d-0000-4111-8222-abcdefabcdef.svg', 'media/0a1b2c3d-0000-4111-8222-abcdefabcdef.svg'],
    ['asset address of the media folder', convertFileSrc(`${DIR}/${NAME}`), REF],
    ['asset.localhost address', `http://asset.localhost/${encodeURIComponent(`${DIR}/${NAME}`)}`, REF],
    ['media folder path', `${DIR}/${NAME}`, REF],
    ['Windows media folder path', `C:\\Users\\u\\AppData\\Roaming\\com.corvane.app\\MEDIA\\${NAME}`, REF],
    ['percent-encoded path', `%2Fdata%2Fmedia%2F${NAME}`, REF],
    ['bad percent-encoding stays undecoded', `/data/media/${NAME}?%zz`, `/data/media/${NAME}?%zz`],
    ['https address unchanged', `https://x.org/media/${NAME}`, `https://x.org/media/${NAME}`],
    ['file outside the media folder', `/home/u/pictures/${NAME}`, `/home/u/pictures/${NAME}`],
    ['not a media file name', `${DIR}/photo.png`, `${DIR}/photo.png`],
    ['upper-case extension', `${DIR}/${NAME.replace('.png', '.PNG')}`, `${DIR}/${NAME.replace('.png', '.PNG')}`],
  ])('%s', (_name, src, expected) => {
    expect(toMediaReference(src)).toBe(expected);
  });

  it('shows media references through the asset address once the folder is known', () => {
    expect(toDisplaySource(REF, null)).toBe(REF);
    expect(toDisplaySource(REF, 'C:\\data\\media\\')).toBe(convertFileSrc(`C:/data/media/${NAME}`));
    expect(toDisplaySource('https://x.org/a.png', DIR)).toBe('https://x.org/a.png');
    expect(toMediaReference(toDisplaySource(REF, DIR))).toBe(REF);
  });
});

describe('footnotes', () => {
  it.each([
    ['empty text', '', 0, '[^1]\n\n[^1]: ', 'label 1, two line feeds'],
    ['next after the largest numeric label', 'a[^2] b[^x] c[^10]\n\n[^2]: two', 1, 'a[^11][^2] b[^x] c[^10]\n\n[^2]: two\n[^11]: ', 'one line feed after a definition'],
    ['definition heads count too', 'a\n\n[^4]: kept', 1, 'a[^5]\n\n[^4]: kept\n[^5]: ', ''],
    ['trailing white space removed', 'text  \n\n', 4, 'text[^1]\n\n[^1]: ', ''],
    ['after an empty definition', 'a[^1]\n\n[^1]: ', 1, 'a[^2][^1]\n\n[^1]:\n[^2]: ', ''],
  ])('%s', (_name, text, position, expected) => {
    const result = insertFootnote(text, position);
    expect(result).toEqual({ text: expected, caret: expected.length });
  });

  it('tells references from definitions', () => {
    const text = 'see[^a] and [^b]\n[^a]: first [^b]\n[^b]:';
    expect(footnoteReferences(text)).toEqual([
      { label: 'a', from: 3, to: 7 },
      { label: 'b', from: 12, to: 16 },
    ]);
    expect(footnoteDefinitions(text).map((d) => [d.label, d.line, text.slice(d.from, d.to)])).toEqual([
      ['a', 1, '[^a]: first [^b]'],
      ['b', 2, '[^b]:'],
    ]);
  });
});

describe('word count', () => {
  it.each([
    ['empty', '', 0],
    ['block markers removed', '# Title here\n> quoted\n- [ ] task\n- [x]done\n* star\n+ plus\n12. twelve\n\t- nested', 9],
    ['markers alone are not words', '#\n-\n> \n---\n| --- |', 0],
    ['punctuation is not a word', 'a - b — c !!', 3],
    ['any script', 'Привет мир 你好 ١٢٣', 4],
    ['inline markup stays attached', '**bold** [[Link|label]] `x`', 3],
    ['white space and words beyond ASCII', 'a\u00a0b\u3000c\u2028d 𝐀𝐁 🙂 ٣', 6],
    ['a marker only after a line feed', 'a\r1. b\n1. c\u2028- [x] d', 6],
  ])('%s', (_name, markdown, count) => {
    expect(wordCount(markdown)).toBe(count);
  });
});
