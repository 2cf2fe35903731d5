// @vitest-environment jsdom
// Typing keeps the region's text up to date block by block; these check
// that what it reports matches a fresh reading of the same DOM.
import { describe, expect, it } from 'vitest';

import { engineRig } from './engine_rig';
import { Region } from '../../editor/surface/region';
import { applyWikilinkTitle } from '../../editor/surface/render';

const rig = engineRig;

// The first text node holding `needle`.
function textWith(root: HTMLElement, needle: string): Text {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n !== null; n = walker.nextNode()) {
    if ((n as Text).data.includes(needle)) {
      return n as Text;
    }
  }
  throw new Error(`no text ${needle}`);
}

// Edits a text node as the browser would and tells the engine.
function edit(r: ReturnType<typeof rig>, node: Text, at: number, remove: number, insert: string): void {
  node.replaceData(at, remove, insert);
  document.getSelection()!.collapse(node, at + insert.length);
  r.engine.input(insert === '' ? null : insert);
}

function freshText(root: HTMLElement): string {
  const copy = document.createElement('div');
  copy.innerHTML = root.innerHTML;
  return new Region(copy).snapshot(null).text;
}

describe('typing in a long note', () => {
  it('reports text and caret right after edits in several blocks', () => {
    const lines = Array.from({ length: 60 }, (_, i) => (i % 4 === 3 ? '' : `line ${i} **b**`));
    const r = rig(lines.join('\n'));
    edit(r, textWith(r.root, 'line 5 '), 7, 0, 'abc');
    // A later block, after the earlier one grew: its start moved by three.
    edit(r, textWith(r.root, 'line 50 '), 4, 0, 'X');
    const expected = lines.join('\n').replace('line 5 ', 'line 5 abc').replace('line 50 ', 'lineX 50 ');
    expect(r.last()).toEqual([expected, expected.indexOf('lineX 50') + 5]);
    // A block shrinking before a block typed in again.
    edit(r, textWith(r.root, 'line 1 '), 0, 5, '');
    edit(r, textWith(r.root, 'line 58 '), 0, 0, 'Y');
    const after = expected.replace('line 1 ', '1 ').replace('line 58 ', 'Yline 58 ');
    expect(r.last()).toEqual([after, after.indexOf('Yline 58') + 1]);
    expect(r.engine.region.blockStart(textWith(r.root, 'Yline 58').parentElement!)).toBe(after.indexOf('Yline 58'));
    expect(r.last()[0]).toBe(freshText(r.root));
  });

  it('collapses a blank run that emptying a block makes, and reports text again when it goes', () => {
    const r = rig('a\n\nb\n\nc');
    edit(r, textWith(r.root, 'a'), 1, 0, 'a');
    expect(r.last()[0]).toBe('aa\n\nb\n\nc');
    edit(r, textWith(r.root, 'b'), 0, 1, '');
    expect(r.last()[0]).toBe('aa\n\nc');
    edit(r, textWith(r.root, 'c'), 1, 0, 'd');
    expect(r.last()).toEqual(['aa\n\ncd', 6]);
  });

  it('takes a footnote definition out when its reference goes after typing elsewhere', () => {
    const r = rig('first line\n\nsee[^1] here\n\n[^1]: note');
    edit(r, textWith(r.root, 'first'), 5, 0, '!');
    expect(r.last()[0]).toBe('first! line\n\nsee[^1] here\n\n[^1]: note');
    r.root.querySelector('.core-md-fnref')!.remove();
    const see = textWith(r.root, 'see');
    document.getSelection()!.collapse(see, 3);
    r.engine.input();
    expect(r.last()[0]).toBe('first! line\n\nsee here\n');
  });

  it('puts bare text and stray task-list paragraphs into blocks', () => {
    const r = rig('a\n\n- [ ] one\n- [ ] two\n\nz');
    const bare = document.createTextNode('q');
    r.root.appendChild(bare);
    document.getSelection()!.collapse(bare, 1);
    r.engine.input('q');
    expect(bare.parentElement?.tagName).toBe('P');
    expect(r.last()[0]).toBe('a\n\n- [ ] one\n- [ ] two\n\nz\nq');

    const list = r.root.querySelector('ul.core-md-task-list')!;
    const p = document.createElement('p');
    p.textContent = 'three';
    list.appendChild(p);
    document.getSelection()!.collapse(p.firstChild!, 5);
    r.engine.input('e');
    expect(list.lastElementChild?.tagName).toBe('LI');
    expect(r.last()[0]).toBe('a\n\n- [ ] one\n- [ ] two\n- [ ] three\n\nz\nq');
  });
});

describe('wiki link titles', () => {
  it('writes the title only when it changes', () => {
    const span = document.createElement('span');
    span.setAttribute('data-core-wikilink', 'Page');
    const records: MutationRecord[] = [];
    const observer = new MutationObserver((r) => records.push(...r));
    observer.observe(span, { attributes: true });
    applyWikilinkTitle(span, null, (t) => `Title of ${t}`);
    records.push(...observer.takeRecords());
    expect(span.getAttribute('data-title')).toBe('Title of Page');
    const written = records.length;
    applyWikilinkTitle(span, null, (t) => `Title of ${t}`);
    expect(observer.takeRecords().length + records.length).toBe(written);
    applyWikilinkTitle(span, null, () => null);
    expect(span.getAttribute('data-title')).toBe('Page');
    expect(span.classList.contains('is-missing')).toBe(true);
    observer.disconnect();
  });
});
