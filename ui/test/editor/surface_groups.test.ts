// @vitest-environment jsdom
// A long note's blocks sit in groups inside the region. Small groups here
// (three blocks, from four blocks on) put many group edges in a short text:
// text, carets, undo and edits across those edges must behave as in a
// region without groups.
import { describe, expect, it } from 'vitest';

import { EditorEngine } from '../../editor/surface/engine';
import { blocksOf, EDITOR_GROUPING, GROUP_CLASS, isGroup, type Grouping } from '../../editor/surface/groups';
import { Region } from '../../editor/surface/region';
import { engineRig } from './engine_rig';

const GROUPING: Grouping = { from: 4, size: 3 };
const ctx = () => ({ doc: document, dashList: true, displaySource: (s: string) => s });

const rig = (markdown: string, grouping: Grouping | null = GROUPING) => engineRig(markdown, undefined, grouping ?? undefined);

// The region's blocks as HTML, and the same text built without groups.
function blocksHtml(root: HTMLElement): string[] {
  return blocksOf(root).map((b) => (b as HTMLElement).outerHTML);
}

function flatHtml(markdown: string): string[] {
  const fresh = new Region(document.createElement('div'));
  fresh.apply(markdown, ctx(), true);
  return Array.from(fresh.root.children).map((b) => b.outerHTML);
}

// Every child of the region is a group of one to twice the size blocks.
function expectWellGrouped(root: HTMLElement): void {
  for (const child of Array.from(root.children)) {
    expect(child.className).toBe(GROUP_CLASS);
    expect(child.childNodes.length).toBeGreaterThan(0);
    expect(child.childNodes.length).toBeLessThanOrEqual(2 * GROUPING.size);
  }
}

const lines = (n: number) => Array.from({ length: n }, (_, i) => (i % 5 === 4 ? '' : i % 5 === 2 ? `- item ${i}` : `line ${i} **b**`));

describe('grouped blocks', () => {
  it('groups a long text only, and maps carets across group edges as without groups', () => {
    const short = rig('a\nb\nc');
    expect(Array.from(short.root.children).map((c) => c.tagName)).toEqual(['P', 'P', 'P']);

    const text = lines(20).join('\n');
    const flat = rig(text, null);
    const flatCarets = Array.from({ length: text.length + 1 }, (_, offset) => {
      flat.engine.setCaret(offset);
      return flat.engine.caretOffset();
    });
    const r = rig(text);
    expectWellGrouped(r.root);
    expect(r.root.children.length).toBeGreaterThan(3);
    expect(r.engine.region.rawMarkdown()).toBe(text);
    expect(blocksHtml(r.root)).toEqual(flatHtml(text));
    const carets = Array.from({ length: text.length + 1 }, (_, offset) => {
      r.engine.setCaret(offset);
      return r.engine.caretOffset();
    });
    expect(carets).toEqual(flatCarets);
    // Points between blocks, in a group and in the region, read as the end
    // of the block before them.
    const firstGroup = r.root.children[0];
    const second = r.root.children[1];
    const endOfThird = text.split('\n').slice(0, 3).join('\n').length;
    expect(r.engine.region.pointToRawOffset({ node: firstGroup, offset: firstGroup.childNodes.length })).toBe(endOfThird);
    expect(r.engine.region.pointToRawOffset({ node: r.root, offset: 1 })).toBe(endOfThird);
    expect(r.engine.region.pointToRawOffset({ node: second, offset: 0 })).toBe(endOfThird);
    expect(r.engine.region.pointToRawOffset({ node: r.root, offset: 0 })).toBe(0);
    expect(r.engine.region.pointToRawOffset({ node: r.root, offset: r.root.childNodes.length })).toBe(text.length);
  });

  it('splits and joins blocks at group edges and undoes them back, as without groups', () => {
    const text = lines(20).join('\n');
    // The same steps on a grouped and a plain region; after each, the
    // blocks and every reported change.
    // Which blocks the browser steps touch: the first of the second group
    // and the last of the third, as the grouped run finds them.
    let edges: number[] = [];
    const run = (grouping: Grouping | null) => {
      const r = rig(text, grouping);
      const seen: string[][] = [];
      const look = () => seen.push([...blocksOf(r.root).map((b) => (b as HTMLElement).outerHTML), ...r.changes.map(String)]);
      // Enter at the end of the blocks that end the first groups.
      for (const block of [3, 6, 9]) {
        r.engine.setCaret(r.engine.text.split('\n').slice(0, block).join('\n').length);
        r.engine.keyDown(new KeyboardEvent('keydown', { key: 'Enter' }));
        look();
      }
      // The browser removes a block at a group's start (as joining two
      // lines does) and types into a group's last block.
      const blocks = blocksOf(r.root);
      if (grouping !== null) {
        edges = [blocks.indexOf(r.root.children[1].firstChild!), blocks.indexOf(r.root.children[2].lastChild!)];
      }
      blocks[edges[0]].parentNode!.removeChild(blocks[edges[0]]);
      r.engine.input();
      const tail = blocks[edges[1]].firstChild as Text;
      tail.replaceData(0, 0, 'Z');
      document.getSelection()!.collapse(tail, 1);
      r.engine.input('Z');
      look();
      for (let i = 0; i < 10; i++) {
        r.engine.undo();
        look();
      }
      return { r, seen };
    };
    const grouped = run(GROUPING);
    expect(edges.every((i) => i > 0)).toBe(true);
    const plain = run(null);
    expect(grouped.seen).toEqual(plain.seen);
    expect(grouped.r.engine.text).toBe(text);
    expectWellGrouped(grouped.r.root);
  });

  it('keeps groups within size over many edits and matches a region without groups', () => {
    let text = lines(40).join('\n');
    const r = rig(text);
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let step = 0; step < 150; step++) {
      const rows = text.split('\n');
      const at = random(rows.length);
      const kind = random(3);
      if (kind === 0) {
        rows.splice(at, 0, ...Array.from({ length: 1 + random(9) }, (_, i) => `new ${step}.${i}`));
      } else if (kind === 1) {
        rows.splice(at, 1 + random(6));
      } else {
        rows[at] = `${rows[at]} edited ${step}`;
      }
      text = rows.join('\n');
      r.engine.apply({ text, caret: 0 }, true);
      expect(r.engine.region.rawMarkdown()).toBe(text);
      expectWellGrouped(r.root);
    }
    expect(blocksHtml(r.root)).toEqual(flatHtml(text));
  });

  it('puts bare text the browser leaves in a group into a paragraph', () => {
    const text = lines(10).join('\n');
    const r = rig(text);
    const group = r.root.children[1];
    const bare = document.createTextNode('q');
    group.appendChild(bare);
    document.getSelection()!.collapse(bare, 1);
    r.engine.input('q');
    expect(bare.parentElement?.tagName).toBe('P');
    expect(bare.parentElement?.parentElement).toBe(group);
    expect(r.last()[0]).toBe(r.engine.region.rawMarkdown());
    expect(r.last()[0]).toContain('\nq\n');
  });
});

describe('structural edits in a long note', () => {
  // Sections like a real note's: prose, lists, a quote, a code block, a table.
  const section = (n: number) =>
    [`## Section ${n}`, `Paragraph anchor-${n} with **bold** text.`, '', `- item ${n}`, '- [ ] task', '', '> quoted', '', '```js', `const v${n} = ${n};`, '```', '', '| a | b |', '| --- | --- |', `| ${n} | x |`, '', `Closing ${n}.`].join('\n');
  const note = Array.from({ length: 60 }, (_, n) => section(n)).join('\n\n');

  // Each edit of a menu pick, and the top-level blocks it may build.
  const cases: { name: string; edit: (text: string) => string; tags: string[] }[] = [
    { name: 'a heading typed mid-paragraph', edit: (t) => t.replace('anchor-30 /head', 'anchor-30 # '), tags: ['P'] },
    { name: 'a heading on its own line', edit: (t) => t.replace('\n/head\n', '\n# \n'), tags: ['H1'] },
    { name: 'a link', edit: (t) => t.replace('anchor-30 /head', 'anchor-30 [[Other]]'), tags: ['P'] },
    { name: 'a code block', edit: (t) => t.replace('\n/head\n', '\n```\n\n```\n'), tags: ['PRE'] },
  ];

  it.each(cases)('$name builds the touched block alone and decorates only what it built', ({ edit, tags }) => {
    const root = document.createElement('div');
    root.contentEditable = 'true';
    document.body.replaceChildren(root);
    const passes: unknown[] = [];
    const engine = new EditorEngine(root, {
      dashList: true,
      readOnly: false,
      displaySource: (s) => s,
      grouping: EDITOR_GROUPING,
      decorate: (_region, api) => passes.push(api.changed),
    });
    const typed = note.replace('anchor-30 with', 'anchor-30 /head with').replace('\n\nClosing 31.', '\n/head\n\nClosing 31.');
    engine.receive(typed, true);
    expect(isGroup(root.firstChild, root)).toBe(true);
    const built: Node[] = [];
    const watch = new MutationObserver((records) => {
      for (const record of records) {
        if (record.target === root || isGroup(record.target, root)) {
          built.push(...Array.from(record.addedNodes));
        }
      }
    });
    watch.observe(root, { childList: true, subtree: true });
    const text = edit(typed);
    expect(text).not.toBe(typed);
    engine.apply({ text, caret: 0 }, true);
    built.push(...Array.from(watch.takeRecords()).flatMap((r) => (r.target === root || isGroup(r.target, root) ? Array.from(r.addedNodes) : [])));
    watch.disconnect();
    expect(engine.text).toBe(text);
    expect(built.map((n) => n.nodeName)).toEqual(tags);
    expect(passes.slice(1)).toEqual(tags[0] === 'PRE' ? [{ built, gone: [] }] : []);
  });
});
