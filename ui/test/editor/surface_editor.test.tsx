// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { EditorEngine } from '../../editor/surface/engine';
import { MarkdownEditor } from '../../editor/surface/MarkdownEditor';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Rig {
  engine: EditorEngine;
  root: HTMLElement;
  changes: [string, number][];
}

function rig(markdown: string, dashList = true): Rig {
  const root = document.createElement('div');
  root.contentEditable = 'true';
  document.body.replaceChildren(root);
  const changes: [string, number][] = [];
  const engine = new EditorEngine(root, {
    dashList,
    readOnly: false,
    displaySource: (s) => s,
    onChange: (md, caret) => changes.push([md, caret]),
  });
  engine.receive(markdown, true);
  return { engine, root, changes };
}

function key(r: Rig, k: string, mods: Partial<KeyboardEventInit> = {}): boolean {
  return r.engine.keyDown(new KeyboardEvent('keydown', { key: k, ...mods }));
}

// Types text the way the engine would: into the text node at the caret.
function type(r: Rig, text: string): void {
  for (const c of text) {
    const sel = document.getSelection()!;
    let node = sel.focusNode!;
    let offset = sel.focusOffset;
    if (node.nodeType !== 3) {
      const t = document.createTextNode('');
      node.insertBefore(t, node.childNodes[offset] ?? null);
      node = t;
      offset = 0;
    }
    const t = node as Text;
    t.insertData(offset, c);
    sel.collapse(t, offset + 1);
    r.engine.input(c);
  }
}

function last(r: Rig): [string, number] {
  return r.changes[r.changes.length - 1];
}

describe('editor engine', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('reports typed text with its caret', () => {
    const r = rig('hello');
    r.engine.setCaret(5);
    type(r, ' you');
    expect(last(r)).toEqual(['hello you', 9]);
  });

  it('applies the Enter rules', () => {
    const cases: { md: string; caret: number; out: string; caretOut: number }[] = [
      { md: 'abcd', caret: 2, out: 'ab\ncd', caretOut: 3 },
      { md: '- one', caret: 5, out: '- one\n- ', caretOut: 8 },
      { md: '\t- [x] done', caret: 11, out: '\t- [x] done\n\t- [ ] ', caretOut: 19 },
      { md: '4. a', caret: 4, out: '4. a\n5. ', caretOut: 8 },
      { md: '- a\n- ', caret: 6, out: '- a\n', caretOut: 4 },
      { md: '## Title', caret: 8, out: '## Title\n', caretOut: 9 },
      { md: '> ab', caret: 3, out: '> a\nb', caretOut: 4 },
      { md: '> ', caret: 2, out: '', caretOut: 0 },
      { md: '```', caret: 3, out: '```\n\n```', caretOut: 4 },
      { md: '```\na\n\n```', caret: 6, out: '```\na\n```\n', caretOut: 10 },
      { md: '| a |\n| --- |\n| b |', caret: 17, out: '| a |\n| --- |\n| b<br> |', caretOut: 21 },
    ];
    for (const c of cases) {
      const r = rig(c.md);
      r.engine.setCaret(c.caret);
      expect(key(r, 'Enter'), c.md).toBe(true);
      expect(last(r), c.md).toEqual([c.out, c.caretOut]);
    }
  });

  it('indents list items within limits', () => {
    const r = rig('- a\n- b');
    r.engine.setCaret(2);
    key(r, 'Tab');
    expect(r.changes).toEqual([]); // the first item has nothing to nest under
    r.engine.setCaret(6);
    key(r, 'Tab');
    expect(last(r)[0]).toBe('- a\n\t- b');
    key(r, 'Tab');
    expect(r.changes.length).toBe(1); // at most one deeper than the item above
    key(r, 'Tab', { shiftKey: true });
    expect(last(r)[0]).toBe('- a\n- b');
    key(r, 'Tab', { shiftKey: true });
    expect(r.changes.length).toBe(2);
  });

  it('turns markers typed alone into structure on Space', () => {
    const cases: [string, boolean, string | null, string][] = [
      ['-', true, '- ', 'UL'],
      ['5.', true, '5. ', 'OL'],
      ['##', true, '## ', 'H2'],
      ['>', true, '> ', 'BLOCKQUOTE'],
      ['-', false, null, 'P'],
      ['x-', true, null, 'P'],
    ];
    for (const [typed, dash, out, tag] of cases) {
      const r = rig('', dash);
      r.engine.setCaret(0);
      type(r, typed);
      const handled = key(r, ' ');
      expect(handled, typed).toBe(out !== null);
      if (out !== null) {
        expect(last(r)[0], typed).toBe(out);
      }
      expect(r.root.firstElementChild!.tagName, typed).toBe(tag);
    }
    const r = rig('- a');
    r.engine.setCaret(3);
    const item = r.root.querySelector('li')!;
    item.textContent = '[x]';
    document.getSelection()!.collapse(item.firstChild!, 3);
    r.engine.input();
    expect(key(r, ' ')).toBe(true);
    expect(last(r)[0]).toBe('- [x] ');
    expect(r.root.querySelector('li')!.getAttribute('data-checked')).toBe('true');
  });

  it('pairs brackets and steps over the closer', () => {
    const r = rig('x');
    r.engine.setCaret(1);
    key(r, '[');
    expect(last(r)).toEqual(['x[]', 2]);
    type(r, 'a');
    key(r, ']');
    expect(r.engine.caretOffset()).toBe(4);
    expect(last(r)[0]).toBe('x[a]');
  });

  it.each([' then', 'x then'])('types %j after a wiki link whose end holds the caret, never into the link', (typed) => {
    const r = rig('See [[Alpha]]');
    const raw = r.root.querySelector('.core-md-wikilink-raw')!.firstChild as Text;
    document.getSelection()!.collapse(raw, raw.data.length);
    expect(key(r, typed[0]!)).toBe(false);
    type(r, typed);
    expect(r.root.querySelector('.core-md-wikilink')!.textContent).toBe('[[Alpha]]');
    expect(last(r)[0]).toBe(`See [[Alpha]]${typed}`);
  });

  it('folds a burst of typing into one undo step', () => {
    const r = rig('a');
    r.engine.setCaret(1);
    type(r, 'bc');
    vi.advanceTimersByTime(1000);
    type(r, 'd');
    key(r, 'z', { ctrlKey: true });
    expect(last(r)[0]).toBe('abc');
    key(r, 'z', { ctrlKey: true });
    expect(last(r)[0]).toBe('a');
    key(r, 'y', { ctrlKey: true });
    expect(last(r)[0]).toBe('abc');
    key(r, 'z', { ctrlKey: true, shiftKey: true });
    expect(last(r)[0]).toBe('abcd');
  });

  it('closes the burst before a structural change', () => {
    const r = rig('a');
    r.engine.setCaret(1);
    type(r, 'b');
    key(r, 'Enter');
    key(r, 'z', { ctrlKey: true });
    expect(last(r)[0]).toBe('ab');
    key(r, 'z', { ctrlKey: true });
    expect(last(r)[0]).toBe('a');
  });

  it('replaces everything after select-all', () => {
    const r = rig('one\ntwo');
    key(r, 'a', { ctrlKey: true });
    key(r, 'x');
    expect(last(r)[0]).toBe('x');
  });

  it('does nothing while composing and reports on composition end', () => {
    const r = rig('a');
    r.engine.setCaret(1);
    r.engine.composing = true;
    type(r, 'k');
    expect(r.changes).toEqual([]);
    r.engine.composing = false;
    r.engine.input();
    expect(last(r)).toEqual(['ak', 2]);
  });

  it('pastes plain text, line feeds normalised', () => {
    const r = rig('ab');
    r.engine.setCaret(1);
    const data = { getData: (type: string) => (type === 'text/plain' ? 'x\r\ny' : '<b>no</b>') } as unknown as DataTransfer;
    r.engine.paste(data);
    expect(last(r)).toEqual(['ax\nyb', 4]);
  });

  it('takes out and brings back a footnote definition with its last reference', () => {
    const r = rig('see[^1] here\n\n[^1]: note');
    const text = r.root.querySelector('.core-md-fnref')!;
    text.remove();
    document.getSelection()!.collapse(r.root.firstChild!.firstChild!, 3);
    r.engine.input();
    expect(last(r)[0]).toBe('see here\n');
    const p = r.root.firstChild!.firstChild as Text;
    p.insertData(3, '[^1]');
    document.getSelection()!.collapse(p, 7);
    r.engine.input();
    expect(last(r)[0]).toBe('see[^1] here\n\n[^1]: note');
  });

  it('toggles a task from its box', () => {
    const r = rig('- [ ] a\n- [x] b');
    const items = r.root.querySelectorAll('li');
    r.engine.toggleTaskAt(items[1] as HTMLElement);
    expect(last(r)[0]).toBe('- [ ] a\n- [ ] b');
    r.engine.toggleTaskAt(r.root.querySelectorAll('li')[0] as HTMLElement);
    expect(last(r)[0]).toBe('- [x] a\n- [ ] b');
  });
});

describe('MarkdownEditor', () => {
  it('renders the page structure and skips the echo of its own change', async () => {
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const seen: string[] = [];
    const root = createRoot(host);
    const render = (value: string) =>
      root.render(<MarkdownEditor value={value} ariaLabel="Note" onChange={(md) => seen.push(md)} />);
    await act(async () => render('# T\n- [ ] task\n```js\nx\n```'));
    const wrap = host.querySelector('.core-editor-content-wrap')!;
    expect(wrap.getAttribute('data-corvane-region')).toBe('editor');
    const region = wrap.querySelector('.core-editor-content') as HTMLElement;
    expect(region.querySelector('h1')?.textContent).toBe('T');
    expect(region.querySelector('ul.core-md-list.core-md-task-list li[data-task]')).not.toBeNull();
    expect(region.querySelector('pre.core-code-block')?.getAttribute('data-lang')).toBe('js');
    const heading = region.querySelector('h1')!;
    const text = heading.firstChild as Text;
    text.insertData(1, 'x');
    document.getSelection()!.collapse(text, 2);
    await act(async () => region.dispatchEvent(new InputEvent('input', { bubbles: true, data: 'x' })));
    expect(seen).toEqual(['# Tx\n- [ ] task\n```js\nx\n```']);
    await act(async () => render(seen[0]));
    expect(region.querySelector('h1')).toBe(heading);
    await act(async () => root.unmount());
  });
});
