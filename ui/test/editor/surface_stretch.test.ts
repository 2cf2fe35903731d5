// @vitest-environment jsdom
// Edits that name the stretch they replaced: the region reads the text around
// that stretch only, and must end up exactly where the whole new text leads.
import { describe, expect, it } from 'vitest';

import { replaceStretch } from '../../editor/surface/edits';
import { engineRig } from './engine_rig';

const ZWSP = '\u200B';
const NOTE = ['# Title', 'Para one /head here', '', '- item a', '- item b', '', '```js', 'const x = 1;', '```', '', 'Last words'].join('\n');
const GROUPED = { from: 4, size: 2 };

// Applies the same edit twice, once plain and once naming its stretch, on two
// fresh rigs; answers both results.
function both(markdown: string, from: number, to: number, inserted: string, caret: number, grouping?: typeof GROUPED) {
  const results = [false, true].map((named) => {
    const rig = engineRig(markdown, undefined, grouping);
    const base = rig.engine.text;
    const edit = replaceStretch(base, from, to, inserted, caret);
    rig.engine.apply(named ? edit : { text: edit.text, caret: edit.caret }, true);
    return { html: rig.root.innerHTML, change: rig.last() };
  });
  return { plain: results[0], named: results[1] };
}

describe('an edit naming the stretch it replaced', () => {
  const at = NOTE.indexOf('/head');
  it.each([
    ['a marker in the middle of a paragraph', at, at + 5, '# ', at + 2],
    ['the typed range removed', at, at + 5, '', at],
    ['a line split into two blocks', at, at + 5, '\n\n', at + 2],
    ['an open fence swallowing what follows', at, at + 5, '\n```\n', at + 5],
    ['a block with a zero-width space after it, at the end', NOTE.length, NOTE.length, `\n---\n${ZWSP}`, NOTE.length + 5 + 1],
    ['at the very start', 0, 2, '## ', 3],
    ['a wiki link over the end of a list item', NOTE.indexOf('item b') + 5, NOTE.indexOf('item b') + 6, '[[B]]', NOTE.indexOf('item b') + 10],
  ])('%s: shows and reports what the whole text does', (_, from, to, inserted, caret) => {
    for (const grouping of [undefined, GROUPED]) {
      const { plain, named } = both(NOTE, from, to, inserted, caret, grouping);
      expect(named.html).toBe(plain.html);
      expect(named.change).toEqual(plain.change);
    }
  });

  it('falls back to comparing the texts when its base is not the region text (blank runs collapsed)', () => {
    const runs = 'alpha\n\n\n\nbeta /x gamma\n\ndelta';
    const results = [false, true].map((named) => {
      const rig = engineRig(runs);
      // A first edit reports the text with its blank run collapsed.
      rig.engine.apply({ text: runs.replace('alpha', 'alpha!'), caret: 6 }, true);
      const base = rig.engine.text;
      const from = base.indexOf('/x');
      const edit = replaceStretch(base, from, from + 2, '**', from + 1);
      rig.engine.apply(named ? edit : { text: edit.text, caret: edit.caret }, true);
      return { html: rig.root.innerHTML, change: rig.last() };
    });
    expect(results[1].html).toBe(results[0].html);
    expect(results[1].change).toEqual(results[0].change);
    expect(results[1].change[0]).toBe('alpha!\n\nbeta ** gamma\n\ndelta');
  });
});
