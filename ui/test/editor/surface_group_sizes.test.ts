// @vitest-environment jsdom
// Once laid out, the groups of a long note after the first skip their
// rendering out of view, at the height they were laid out at, and a top
// margin keeps the gap at each edge of such a group as it was. jsdom lays
// nothing out: the heights, widths and margins are the test's own.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { GroupSizes, HOLD_BATCH } from '../../editor/surface/group_sizes';
import { GROUP_CLASS } from '../../editor/surface/groups';
import { PENDING_ATTRIBUTE, SETTLING_ATTRIBUTE } from '../../editor/surface/settle';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
});
afterEach(() => {
  vi.useRealTimers();
});

// Blocks are [tag, top margin, bottom margin]; a group is 40 px high per
// block and as wide as the region unless listed in `wide`.
type Block = [string, number, number];

function region(groups: Block[][]) {
  const root = document.createElement('div');
  document.body.replaceChildren(root);
  vi.spyOn(root, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList);
  const wide = new Set<HTMLElement>();
  const made = groups.map((blocks) => {
    const group = document.createElement('div');
    group.className = GROUP_CLASS;
    for (const [tag, top, bottom] of blocks) {
      const block = document.createElement(tag);
      block.style.marginTop = `${top}px`;
      block.style.marginBottom = `${bottom}px`;
      block.textContent = tag;
      group.append(block);
    }
    vi.spyOn(group, 'getBoundingClientRect').mockImplementation(() => ({ height: 40 * group.children.length }) as DOMRect);
    Object.defineProperty(group, 'clientWidth', { get: () => 600 });
    Object.defineProperty(group, 'scrollWidth', { get: () => (wide.has(group) ? 900 : 600) });
    root.append(group);
    return group;
  });
  const sizes = new GroupSizes(root, (change) => change());
  // A frame after blocks were built in `built`.
  const pass = (...built: Node[]) => {
    sizes.schedule(built);
    vi.advanceTimersToNextFrame();
  };
  return { root, groups: made, wide, sizes, pass };
}

const held = (group: HTMLElement) => [
  group.style.getPropertyValue('content-visibility'),
  group.style.getPropertyValue('contain-intrinsic-height'),
  group.style.getPropertyValue('margin-top'),
];
const FREE = ['', '', ''];

describe('groups out of view', () => {
  it('holds every group after the first at its laid-out height, the gap to the one before kept', () => {
    const r = region([
      [['p', 4, 4], ['p', 4, 6]],
      [['h2', 20, 10], ['p', 4, 4]],
      [['p', 4, 4], ['blockquote', 8, 8]],
      [['p', 4, 4]],
    ]);
    r.wide.add(r.groups[3]);
    r.pass();
    expect(r.groups.map(held)).toEqual([
      FREE,
      // 80 px of blocks with the heading's top margin and the paragraph's
      // bottom one; the 6 px above met the heading's 20.
      ['auto', 'auto 104px', '-6px'],
      ['auto', 'auto 92px', '-4px'],
      // Too wide: it would be cut. It meets a held group, whose margin
      // does not reach it.
      ['', '', '-4px'],
    ]);
  });

  it('follows the blocks that meet at an edge, lets go of a group that turns wide or comes first', () => {
    const r = region([[['p', 4, 4]], [['p', 4, 4]], [['p', 4, 4]], [['p', 4, 4]]]);
    r.pass();
    expect(r.groups.map((g) => g.style.marginTop)).toEqual(['', '-4px', '-4px', '-4px']);

    // An edit builds a block with no top margin at the top of the third
    // group, and a wide one in the fourth.
    const flat = document.createElement('hr');
    flat.style.margin = '0px';
    r.groups[2].replaceChildren(flat);
    r.wide.add(r.groups[3]);
    r.pass(flat, r.groups[3].firstElementChild!);
    expect(r.groups.map(held)).toEqual([FREE, ['auto', 'auto 48px', '-4px'], ['auto', 'auto 48px', ''], FREE]);

    r.groups[0].remove();
    r.pass();
    expect(held(r.groups[1])).toEqual(FREE);
    expect(held(r.groups[2])).toEqual(['auto', 'auto 48px', '']);
  });

  it('holds groups a batch at a time while the note is built', () => {
    const one: Block[] = [['p', 4, 4]];
    const r = region(Array.from({ length: HOLD_BATCH + 2 }, () => one));
    r.root.setAttribute(SETTLING_ATTRIBUTE, '');
    const waiting = r.groups[HOLD_BATCH].firstElementChild!;
    waiting.setAttribute(PENDING_ATTRIBUTE, '');
    r.pass();
    // All but the first, the one waiting and the one after it are ready: one too few.
    expect(r.groups.filter((g) => held(g)[0] === 'auto')).toEqual([]);
    waiting.removeAttribute(PENDING_ATTRIBUTE);
    r.pass();
    expect(r.groups.map((g) => held(g)[0])).toEqual(['', ...Array(HOLD_BATCH + 1).fill('auto')]);
  });

  it('lets go of the groups a key is about to edit, and takes them again once the caret has left', () => {
    const one: Block[] = [['p', 4, 4]];
    const r = region([one, one, one, one]);
    r.pass();
    const text = (i: number) => r.groups[i].firstElementChild!.firstChild!;
    const sel = document.getSelection()!;
    sel.setBaseAndExtent(text(1), 0, text(2), 1);
    r.sizes.letGo([sel.anchorNode, sel.focusNode]);
    expect(r.groups.map((g) => held(g)[0])).toEqual(['', '', '', 'auto']);
    r.pass();
    expect(r.groups.map((g) => held(g)[0])).toEqual(['', '', '', 'auto']);
    sel.collapse(text(0), 0);
    r.pass();
    expect(r.groups.map(held)).toEqual([FREE, ['auto', 'auto 48px', '-4px'], ['auto', 'auto 48px', '-4px'], ['auto', 'auto 48px', '-4px']]);
  });

  it.each([
    ['while its blocks wait to be built', (r: ReturnType<typeof region>) => r.groups[1].lastElementChild!.setAttribute(PENDING_ATTRIBUTE, '')],
    ['while the block before it waits to be built', (r: ReturnType<typeof region>) => r.groups[0].lastElementChild!.setAttribute(PENDING_ATTRIBUTE, '')],
    ['while the region is not laid out', (r: ReturnType<typeof region>) => vi.spyOn(r.root, 'getClientRects').mockReturnValue([] as unknown as DOMRectList)],
    ['while it holds the caret', (r: ReturnType<typeof region>) => document.getSelection()!.collapse(r.groups[1].lastElementChild!.firstChild, 1)],
    ['once cancelled', (r: ReturnType<typeof region>) => r.sizes.cancel()],
  ])('holds nothing %s', (_name, state) => {
    const r = region([[['p', 4, 4]], [['p', 4, 4], ['p', 4, 4]]]);
    r.sizes.schedule();
    state(r);
    vi.advanceTimersToNextFrame();
    expect(r.groups.map(held)).toEqual([FREE, FREE]);
  });
});
