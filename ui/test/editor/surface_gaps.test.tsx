// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';

import { engineRig } from './engine_rig';
import { MarkdownEditor } from '../../editor/surface/MarkdownEditor';
import { pageBreakOffsets } from '../../editor/surface/page';
import { Region } from '../../editor/surface/region';
import type { RenderContext } from '../../editor/surface/render';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ctx = (): RenderContext => ({ doc: document, dashList: true, displaySource: (s) => s });

const rig = engineRig;
const LONG_NOTE_TIMEOUT_MS = 30_000;

// What the browser does with a printable key the engine leaves alone.
function typeChar(r: ReturnType<typeof rig>, c: string): void {
  expect(r.engine.keyDown(new KeyboardEvent('keydown', { key: c }))).toBe(false);
  const sel = document.getSelection()!;
  const node = sel.focusNode as Text;
  const offset = sel.focusOffset;
  node.insertData(offset, c);
  sel.collapse(node, offset + 1);
  r.engine.input(c);
}

describe('typing after a link', () => {
  const cases = [
    { md: 'see [a](https://x.y) end', at: 20, out: 'see [a](https://x.y)! end', selector: '.core-md-link' },
    { md: 'see [[Note]] end', at: 12, out: 'see [[Note]]! end', selector: '.core-md-wikilink' },
    { md: 'see [[Note|label]]', at: 18, out: 'see [[Note|label]]!', selector: '.core-md-wikilink' },
  ];
  for (const c of cases) {
    it(`keeps the new text out of the link: ${c.md}`, () => {
      const r = rig(c.md);
      r.engine.setCaret(c.at);
      const link = r.root.querySelector(c.selector)!;
      const raw = link.textContent;
      typeChar(r, '!');
      expect(r.changes.at(-1)).toEqual([c.out, c.at + 1]);
      expect(r.root.querySelector(c.selector)!.textContent).toBe(raw);
    });
  }
});

describe('arrow keys before a picture', () => {
  it('moves the caret after the picture on release', () => {
    const r = rig('a\n![x](media/p.png)\nb');
    const picture = r.root.querySelector('.core-md-picture')!;
    for (const key of ['ArrowUp', 'ArrowDown']) {
      document.getSelection()!.collapse(picture, 0);
      r.engine.keyUp(new KeyboardEvent('keyup', { key }));
      expect(r.engine.caretOffset(), key).toBe(19);
    }
    document.getSelection()!.collapse(picture, 0);
    r.engine.keyUp(new KeyboardEvent('keyup', { key: 'ArrowLeft' }));
    expect(r.engine.caretOffset()).toBe(2);
  });
});

describe('image paste undo', () => {
  it('restores text and caret from before the paste on the first Ctrl+Z', () => {
    let image = true;
    const r = rig('ab\ncd', () => ({ text: 'ab\n![](media/x.png)\ncd', caret: 18, imagePaste: image }));
    r.engine.setCaret(2);
    const data = { getData: () => '' } as unknown as DataTransfer;
    r.engine.paste(data);
    r.engine.setCaret(0);
    r.engine.keyDown(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true }));
    expect(r.changes.at(-1)).toEqual(['ab\ncd', 2]);
    // Any other pasted edit undoes the ordinary way (caret kept where it is).
    image = false;
    r.engine.setCaret(2);
    r.engine.paste(data);
    r.engine.setCaret(0);
    r.engine.keyDown(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true }));
    expect(r.changes.at(-1)).toEqual(['ab\ncd', 0]);
  });
});

describe('incremental rendering', () => {
  // Each case applies a new text over an old one; the region must come out as
  // if it had been built from scratch.
  const cases: [string, string, string][] = [
    ['new list item between blank lines', 'a\n\n- x\n- y\n\nb', 'a\n\n- x\n- q\n- y\n\nb'],
    ['paragraph joins the list above', '- x\nfoo\n\nz', '- x\n- foo\n\nz'],
    ['blank line removed between lists', '- a\n\n- b\n\nc', '- a\n- b\n\nc'],
    ['separator makes a table', 'p\n\n| a |\n\nx', 'p\n\n| a |\n| --- |\n\nx'],
    ['open fence swallows the rest', 'a\n\nb\n\nc\n\nd', 'a\n\n```\nb\n\nc\n\nd'],
    ['closing fence ends the code', 'a\n\n```\nb\n\nc\n\nd', 'a\n\n```\nb\n```\n\nc\n\nd'],
    ['special block opened', 'a\n\nb\n\nc\n\n:::\n\nd', 'a\n\n::: columns\n\nc\n\n:::\n\nd'],
    ['lines cut at the end', 'a\n\nb\nc\n\nd', 'a\n\nb'],
    ['everything replaced', '# t\n\nx', 'y'],
  ];
  for (const [name, before, after] of cases) {
    it(name, () => {
      const root = document.createElement('div');
      const region = new Region(root);
      region.apply(before, ctx(), true);
      region.apply(after, ctx());
      const fresh = document.createElement('div');
      new Region(fresh).apply(after, ctx(), true);
      expect(root.innerHTML).toBe(fresh.innerHTML);
      expect(region.rawMarkdown()).toBe(new Region(fresh).rawMarkdown());
    });
  }

  it('rebuilds only around a structural edit in a long note', () => {
    const lines = Array.from({ length: 5000 }, (_, i) => (i % 7 === 6 ? '' : i % 7 === 3 ? `- item ${i}` : `Line ${i} with **bold**`));
    const r = rig(lines.join('\n'));
    const kept = [r.root.children[10], r.root.children[4990]];
    const at = lines.slice(0, 2500).join('\n').length + 5;
    for (let i = 0; i < 15; i++) {
      r.engine.setCaret(at + i);
      r.engine.keyDown(new KeyboardEvent('keydown', { key: 'Enter' }));
    }
    expect(kept.map((k) => r.root.contains(k))).toEqual([true, true]);
    const fresh = document.createElement('div');
    new Region(fresh).apply(r.engine.region.rawMarkdown(), ctx(), true);
    expect(r.root.innerHTML).toBe(fresh.innerHTML);
    // Two 5,000-block documents built in jsdom: seconds on a busy two-core machine.
  }, LONG_NOTE_TIMEOUT_MS);
});

describe('wiki-link titles', () => {
  it('shows the label, the title or the target, and maps carets over the raw text', () => {
    const region = new Region(document.createElement('div'));
    const titles: Record<string, string> = { a: 'Alpha' };
    region.apply('x [[a]] [[b|Bee]] [[c]] y', { ...ctx(), wikilinkTitle: (target) => titles[target] ?? null }, true);
    const links = Array.from(region.root.querySelectorAll('.core-md-wikilink'));
    expect(links.map((l) => l.getAttribute('data-title'))).toEqual(['Alpha', 'Bee', 'c']);
    expect(links.map((l) => l.classList.contains('is-missing'))).toEqual([false, true, true]);
    expect(links.map((l) => l.textContent)).toEqual(['[[a]]', '[[b|Bee]]', '[[c]]']);
    expect(region.rawMarkdown()).toBe('x [[a]] [[b|Bee]] [[c]] y');
    for (const offset of [2, 7, 8, 17, 24]) {
      expect(region.pointToRawOffset(region.rawOffsetToPoint(offset))).toBe(offset);
    }
  });
});

describe('page rules and focus mode', () => {
  it('puts a page end every 3,300 characters', () => {
    expect(pageBreakOffsets(3300)).toEqual([]);
    expect(pageBreakOffsets(3301)).toEqual([3300]);
    expect(pageBreakOffsets(9901)).toEqual([3300, 6600, 9900]);
  });

  it('marks the region and the block holding the caret', async () => {
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const root = createRoot(host);
    await act(async () => root.render(<MarkdownEditor value={'one\n\ntwo'} focusMode />));
    const region = host.querySelector('.core-editor-content')!;
    expect(region.classList.contains('is-prose-focus')).toBe(true);
    const blocks = Array.from(region.children);
    for (const index of [0, 2, 0]) {
      document.getSelection()!.collapse(blocks[index].firstChild!, 1);
      await act(async () => document.dispatchEvent(new Event('selectionchange')));
      expect(Array.from(region.querySelectorAll('.is-prose-focus-line'))).toEqual([blocks[index]]);
    }
    await act(async () => root.unmount());
  });

  // Each dimmed element is a layer of its own in WebKit: a long note dims whole groups.
  it('dims whole groups in a long note, block by block only in the group holding the caret', async () => {
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const root = createRoot(host);
    const text = Array.from({ length: 450 }, (_, i) => `line ${i}`).join('\n');
    await act(async () => root.render(<MarkdownEditor value={text} focusMode />));
    const region = host.querySelector('.core-editor-content')!;
    const groups = Array.from(region.children);
    const marked = (selector: string) => Array.from(region.querySelectorAll(selector));
    for (const [group, index] of [[0, 5], [1, 40], [0, 7]]) {
      const block = groups[group].children[index];
      document.getSelection()!.collapse(block.firstChild!, 1);
      await act(async () => document.dispatchEvent(new Event('selectionchange')));
      expect([marked('.is-prose-focus-group'), marked('.is-prose-focus-line')]).toEqual([[groups[group]], [block]]);
    }
    await act(async () => root.render(<MarkdownEditor value={text} />));
    expect([marked('.is-prose-focus-group'), marked('.is-prose-focus-line')]).toEqual([[], []]);
    await act(async () => root.unmount());
  });
});

describe('code-block renders', () => {
  it('hides ready renders behind "· edit" and opens the code from the toolbar', async () => {
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const root = createRoot(host);
    const decorate = (region: HTMLElement) => {
      for (const pre of Array.from(region.querySelectorAll('pre'))) {
        if (pre.querySelector('.core-code-render') === null) {
          const render = document.createElement('div');
          render.className = 'core-code-render nq-ready';
          render.setAttribute('contenteditable', 'false');
          pre.appendChild(render);
        }
      }
    };
    const seen: string[] = [];
    await act(async () =>
      root.render(<MarkdownEditor value={'a\n```mermaid\ngraph\n```\nb'} decorate={decorate} onChange={(md) => seen.push(md)} />),
    );
    const pre = host.querySelector('pre')!;
    const lang = pre.querySelector('.core-code-lang')!;
    expect(pre.classList.contains('is-rendered')).toBe(true);
    expect(lang.textContent).toBe('mermaid · edit');
    // Keys and clicks inside the render are the render's own.
    const render = pre.querySelector('.core-code-render')!;
    const key = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    await act(async () => render.dispatchEvent(key));
    expect(key.defaultPrevented).toBe(false);
    await act(async () => lang.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    const sel = document.getSelection()!;
    expect(pre.querySelector('code')!.contains(sel.focusNode)).toBe(true);
    expect(pre.classList.contains('is-editing')).toBe(true);
    expect(seen).toEqual([]);
    await act(async () => root.unmount());
  });
});

// After these edits the caret must sit in a text node of the new item or
// cell: WebKit moves a caret left between a task box and nothing back to the
// line above, and typed text then lands in the wrong block.
describe('typing after a structural edit', () => {
  const cases = [
    { name: 'Enter after a ticked task', md: '- [x] done', at: 10, key: 'Enter', out: '- [x] done\n- [ ] n' },
    { name: 'Enter after an indented task', md: '- [ ] a\n\t- [ ] b', at: 16, key: 'Enter', out: '- [ ] a\n\t- [ ] b\n\t- [ ] n' },
    { name: 'Tab in the last table cell', md: '| a | b |\n| --- | --- |\n| c | d |', at: 31, key: 'Tab', out: '| a | b |\n| --- | --- |\n| c | d |\n| n |  |' },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const r = rig(c.md);
      r.engine.setCaret(c.at);
      expect(r.engine.keyDown(new KeyboardEvent('keydown', { key: c.key }))).toBe(true);
      expect(document.getSelection()!.focusNode!.nodeType).toBe(Node.TEXT_NODE);
      typeChar(r, 'n');
      expect(r.changes.at(-1)).toEqual([c.out, c.out.indexOf('n', c.md.length) + 1]);
    });
  }

  it('keeps a new empty table row inside its table', () => {
    const r = rig('| a | b |\n| --- | --- |\n| c | d |');
    r.engine.setCaret(31);
    r.engine.keyDown(new KeyboardEvent('keydown', { key: 'Tab' }));
    expect(r.changes.at(-1)).toEqual(['| a | b |\n| --- | --- |\n| c | d |\n|  |  |', 36]);
    expect(r.root.querySelectorAll('table')).toHaveLength(1);
    expect(r.root.querySelectorAll('tbody tr')).toHaveLength(2);
  });
});
