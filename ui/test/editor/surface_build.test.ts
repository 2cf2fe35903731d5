// @vitest-environment jsdom
// A long text and a long paste are built a slice per frame: the blocks not
// built yet stand as placeholders, yet the region's text, carets and undo
// cover the whole text from the start, and what is built in the end is what
// building the text at once gives.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { EDITOR_GROUPING } from '../../editor/surface/groups';
import { Region } from '../../editor/surface/region';
import { PENDING_ATTRIBUTE, SETTLE_FIRST } from '../../editor/surface/settle';
import { engineRig } from './engine_rig';

const ctx = () => ({ doc: document, dashList: true, displaySource: (s: string) => s });

// Every kind of block the region builds, numbered so that no two lines are alike.
function section(n: number): string[] {
  return [
    `## Part ${n}`,
    `Words of ${n} with **bold**, *italic*, ==marked== and a [link](https://example.org/${n}) [[Wiki ${n}]][^${n}].`,
    `- item ${n}`,
    `\t- nested ${n}`,
    `- [x] task ${n}`,
    '',
    `3. step ${n}`,
    `> quoted ${n}`,
    '```js',
    `const v${n} = ${n};`,
    '```',
    '| name | value |',
    '| --- | --- |',
    `| row ${n} | ${n} |`,
    '---',
    `![picture ${n}](media/p${n}.png)`,
    '::: columns',
    `column ${n}`,
    ':::',
    `[^${n}]: note ${n}`,
    '',
  ];
}

const text = (sections: number, from = 0) => Array.from({ length: sections }, (_, i) => section(from + i)).flat().join('\n');
// About 450 blocks: enough for groups and for several frames of building.
const SECTIONS = 30;
// Building thousands of blocks in jsdom takes seconds on a busy machine.
const TIMEOUT_MS = 30_000;

const waiting = (root: HTMLElement) => root.querySelectorAll(`[${PENDING_ATTRIBUTE}]`).length;

// The blocks of `markdown` built at once, without placeholders.
function builtAtOnce(markdown: string): string {
  const fresh = new Region(document.createElement('div'), EDITOR_GROUPING);
  fresh.apply(markdown, ctx(), true);
  return fresh.root.innerHTML;
}

function runFrames(root: HTMLElement): number {
  let frames = 0;
  while (waiting(root) > 0 && frames < 1_000) {
    vi.advanceTimersToNextFrame();
    frames += 1;
  }
  return frames;
}

describe('building a long text a slice at a time', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('holds the whole text while blocks wait, builds a block a caret goes to, and ends as a build at once', () => {
    const note = text(SECTIONS);
    const r = engineRig(note, undefined, EDITOR_GROUPING);
    expect(waiting(r.root)).toBeGreaterThan(200);
    expect(r.engine.region.rawMarkdown()).toBe(note);
    // A caret set deep in the waiting part: its block is built, the caret lands where asked.
    const at = note.indexOf('nested 25') + 3;
    r.engine.setCaret(at);
    expect(r.engine.caretOffset()).toBe(at);
    const sel = document.getSelection()!;
    expect(sel.focusNode?.textContent).toBe('nested 25');
    expect(r.root.querySelector(`[${PENDING_ATTRIBUTE}] li`)).toBeNull();
    expect(runFrames(r.root)).toBeGreaterThan(2);
    expect(r.root.innerHTML).toBe(builtAtOnce(note));
    expect(r.engine.region.rawMarkdown()).toBe(note);
    expect(r.changes).toEqual([]);
  }, TIMEOUT_MS);

  it('hides a group of placeholders as one, and shows it once it holds a built block', () => {
    const note = text(SECTIONS);
    const r = engineRig(note, undefined, EDITOR_GROUPING);
    const groups = () => Array.from(r.root.children);
    const marked = () => groups().filter((g) => g.hasAttribute(PENDING_ATTRIBUTE));
    expect(marked().length).toBeGreaterThan(1);
    expect(marked()).toEqual(groups().filter((g) => Array.from(g.children).every((b) => b.hasAttribute(PENDING_ATTRIBUTE))));
    // An edit deep in the waiting part builds its block into a marked group.
    const at = note.indexOf('quoted 25');
    const edited = `${note.slice(0, at)}changed${note.slice(at + 'quoted'.length)}`;
    r.engine.apply({ text: edited, caret: 0 }, true);
    const quote = Array.from(r.root.querySelectorAll('blockquote')).find((q) => q.textContent === 'changed 25');
    expect(quote?.parentElement?.hasAttribute(PENDING_ATTRIBUTE)).toBe(false);
    // A caret deep in the waiting part: the group of the block built for it shows.
    r.engine.setCaret(edited.indexOf('column 28'));
    expect((sel().focusNode!.parentElement!.closest('.core-editor-group') as HTMLElement).hasAttribute(PENDING_ATTRIBUTE)).toBe(false);
    runFrames(r.root);
    expect(marked()).toEqual([]);
    expect(r.root.innerHTML).toBe(builtAtOnce(edited));
  }, TIMEOUT_MS);

  it('types at the end, finds text and undoes while the rest is still being built', () => {
    const note = `${text(SECTIONS)}\nthe end`;
    const r = engineRig(note, undefined, EDITOR_GROUPING);
    // A key reaches the waiting blocks: they are built at once.
    r.engine.setCaret(note.length);
    r.engine.keyDown(new KeyboardEvent('keydown', { key: 'x' }));
    expect(waiting(r.root)).toBe(0);
    const last = sel().focusNode as Text;
    last.insertData(sel().focusOffset, '!');
    sel().collapse(last, sel().focusOffset + 1);
    r.engine.input('!');
    expect(r.last()).toEqual([`${note}!`, note.length + 1]);
    // The text of a block near the end is where a search of the region finds it.
    const found = note.indexOf('column 29');
    r.engine.setCaret(found, found + 'column 29'.length);
    expect(sel().toString()).toBe('column 29');
    r.engine.keyDown(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true }));
    expect(r.last()[0]).toBe(note);
    expect(r.root.innerHTML).toBe(builtAtOnce(note));
  }, TIMEOUT_MS);

  it('builds the start and the end of a long paste at once and the middle later', () => {
    const before = 'first line\nlast line';
    const pasted = text(SECTIONS, 1000);
    const r = engineRig(before, undefined, EDITOR_GROUPING);
    r.engine.setCaret('first line'.length);
    r.engine.paste({ getData: (type: string) => (type === 'text/plain' ? pasted : '') } as DataTransfer);
    const after = `first line${pasted}\nlast line`;
    expect(r.last()).toEqual([after, 'first line'.length + pasted.length]);
    const blocks = Array.from(r.root.querySelectorAll('.core-editor-group > *'));
    const pending = blocks.flatMap((b, i) => (b.hasAttribute(PENDING_ATTRIBUTE) ? [i] : []));
    expect(pending.length).toBeGreaterThan(0);
    // Past the first and before the last blocks of the paste: the line before it and the one after it are built too.
    expect([pending[0], blocks.length - 1 - pending.at(-1)!]).toEqual([SETTLE_FIRST, SETTLE_FIRST + 1]);
    // The caret is after the paste, in a block built with it.
    expect(r.engine.caretOffset()).toBe('first line'.length + pasted.length);
    const focus = sel().focusNode!;
    expect((focus.nodeType === 1 ? (focus as Element) : focus.parentElement!).closest(`[${PENDING_ATTRIBUTE}]`)).toBeNull();
    runFrames(r.root);
    expect(r.root.innerHTML).toBe(builtAtOnce(after));
    r.engine.keyDown(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true }));
    expect(r.last()[0]).toBe(before);
  }, TIMEOUT_MS);
});

function sel(): Selection {
  return document.getSelection()!;
}
