// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import BoardTab from '../../../builtins/typewriter/board/BoardTab';
import CodexTab from '../../../builtins/typewriter/codex/CodexTab';
import { chooseOption, enterValue } from '../../controls';
import { settle, usePageRig } from '../../settings/page_rig';
import { member, worldRig } from './world_rig';

const rig = usePageRig();


function pointer(target: Element, type: string, x: number, y: number, extra: MouseEventInit = {}) {
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...extra }));
  });
}

const section = (relation: string) => rig.host.querySelector(`[data-relation="${relation}"]`)!;

describe('codex tab', () => {
  it('linking a POV character to a scene replaces the scene’s other POV', async () => {
    const world = worldRig(
      [member('ann', 'character', { title: 'Ann' }), member('bob', 'character', { title: 'Bob' }), member('c1', 'chapter'), member('s1', 'scene', { title: 'Harbour', parent_id: 'c1' })],
      [['s1', 'ann', 'tw.pov']],
    );
    await rig.render(<CodexTab context={world.context} manuscriptId="m" />);
    act(() => rig.host.querySelector<HTMLButtonElement>('[data-entry-id="bob"]')!.click());
    enterValue(section('tw.pov').querySelector('[role="combobox"]')!, 's1');
    await settle();
    expect(world.relations.filter((r) => r.kind === 'tw.pov').map((r) => `${r.from_id}>${r.to_id}`)).toEqual(['s1>bob']);
    expect(section('tw.pov').textContent).toContain('Harbour');
    expect(rig.host.querySelector('.tw-codex-appears')!.textContent).toContain('Harbour');
  });

  it('keeps free text in "related" and says why nothing was added', async () => {
    const world = worldRig([member('ann', 'character', { title: 'Ann' }, { related: 'Bob’s older sister' }), member('bob', 'character', { title: 'Bob' })]);
    await rig.render(<CodexTab context={world.context} manuscriptId="m" />);
    expect(rig.host.querySelector('.tw-codex-free-text')!.textContent).toBe('Bob’s older sister');
    chooseOption(rig.host, 'Add character…', 'bob');
    await settle();
    expect(world.props('ann').related).toBe('Bob’s older sister');
    expect(rig.host.querySelector('[role="alert"]')!.textContent).toContain('holds free text');
  });

  it('repairs a scene with two settings and moves parentless entries under the manuscript', async () => {
    const world = worldRig([member('l1', 'location', { parent_id: null }), member('l2', 'location'), member('s1', 'scene')], [['s1', 'l2', 'tw.setIn'], ['s1', 'l1', 'tw.setIn']]);
    await rig.render(<CodexTab context={world.context} manuscriptId="m" />);
    expect(world.relations.map((r) => r.to_id)).toEqual(['l1']);
    expect(world.store.get('l1')!.parent_id).toBe('m');
  });
});

describe('board tab', () => {
  it('a dragged card snaps and is stored, also after a conflicting write; an unmoved new scene is not stored', async () => {
    const world = worldRig([member('c1', 'chapter'), member('s1', 'scene', { title: 'One', parent_id: 'c1' }, { order: 100 }), member('s2', 'scene', { title: 'Two', parent_id: 'c1' }, { order: 200 })]);
    await rig.render(<BoardTab context={world.context} manuscriptId="m" />);
    const card = rig.host.querySelector<HTMLElement>('[data-card-id="s1"]')!;
    expect([card.style.left, card.style.top]).toEqual(['40px', '40px']);
    world.conflictOnce('m', (props) => ({ ...props, logline: 'kept' }));
    pointer(card, 'pointerdown', 100, 100);
    pointer(card, 'pointermove', 150, 130);
    pointer(card, 'pointerup', 197, 153);
    await settle();
    expect(world.props('m')).toEqual({ logline: 'kept', 'tw.board': { s1: { x: 140, y: 100 } } });
    // s2 was never stored, so it takes the grid place s1 left
    expect(rig.host.querySelector<HTMLElement>('[data-card-id="s2"]')!.style.left).toBe('40px');
  });

  it('a frame drag moves its nested cards, and a drag never passes the left edge', async () => {
    const world = worldRig([member('b1', 'beat'), member('b2', 'beat')]);
    world.store.get('m')!.props = JSON.stringify({
      'tw.board': { b1: { x: 40, y: 200 }, b2: { x: 300, y: 200 } },
      'tw.frames': [
        { id: 'f-inner', title: 'Inner', members: ['b2'] },
        { id: 'f-outer', title: 'Outer', members: ['f-inner', 'b1'] },
      ],
    });
    await rig.render(<BoardTab context={world.context} manuscriptId="m" />);
    const title = rig.host.querySelector('[data-frame-id="f-outer"] .tw-frame-title')!;
    pointer(title, 'pointerdown', 50, 50);
    pointer(title, 'pointermove', 0, 90);
    pointer(title, 'pointerup', -30, 90);
    await settle();
    expect(world.props('m')['tw.board']).toEqual({ b1: { x: 0, y: 240 }, b2: { x: 260, y: 240 } });
  });

  it('an arrow dropped on another card makes one tw.leads relation, never to itself', async () => {
    const world = worldRig([member('b1', 'beat'), member('b2', 'beat')]);
    await rig.render(<BoardTab context={world.context} manuscriptId="m" />);
    const [from, to] = ['b1', 'b2'].map((id) => rig.host.querySelector<HTMLElement>(`[data-card-id="${id}"]`)!);
    for (const target of [from, to, to]) {
      document.elementsFromPoint = vi.fn(() => [target]);
      pointer(from.querySelector('.wb-dot-right')!, 'pointerdown', 0, 0);
      pointer(from, 'pointerup', 300, 60);
      await settle();
    }
    expect(world.relations.map((r) => `${r.from_id}>${r.to_id}:${r.kind}`)).toEqual(['b1>b2:tw.leads']);
    // Hovering the arrow offers its removal.
    pointer(rig.host.querySelector('.tw-lead .wb-edge-hit')!, 'pointerover', 0, 0);
    act(() => rig.host.querySelector<HTMLButtonElement>('[aria-label="Remove connection"]')!.click());
    await settle();
    expect(world.relations).toEqual([]);
    expect(rig.host.querySelector('.tw-lead')).toBeNull();
  });

  it('shift-click adds to the selection, grouping makes a titled frame, the frame menu ungroups it', async () => {
    const world = worldRig([member('b1', 'beat', { title: 'Storm' }), member('b2', 'beat', { title: 'Calm' })]);
    await rig.render(<BoardTab context={world.context} manuscriptId="m" />);
    const [b1, b2] = ['b1', 'b2'].map((id) => rig.host.querySelector<HTMLElement>(`[data-card-id="${id}"]`)!);
    pointer(b1, 'pointerdown', 10, 10);
    pointer(b1, 'pointerup', 10, 10);
    // a beat released without moving goes into rename mode; Escape leaves the title
    act(() => rig.host.querySelector<HTMLInputElement>('.tw-rename')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    pointer(b2, 'pointerdown', 300, 10, { shiftKey: true });
    pointer(b2, 'pointerup', 300, 10, { shiftKey: true });
    expect(rig.host.querySelectorAll('.tw-card.is-selected')).toHaveLength(2);
    act(() => [...rig.host.querySelectorAll('button')].find((b) => b.textContent === 'Group into frame')!.click());
    const title = rig.host.querySelector<HTMLInputElement>('.tw-frame .tw-rename')!;
    title.value = 'Act one';
    act(() => title.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await settle();
    const [frame] = world.props('m')['tw.frames'] as { id: string; title: string; members: string[] }[];
    expect(frame).toMatchObject({ title: 'Act one', members: ['b1', 'b2'] });
    act(() => rig.host.querySelector(`[data-frame-id="${frame.id}"] .tw-frame-title`)!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 })));
    act(() => [...rig.host.querySelectorAll<HTMLButtonElement>('.canvas-menu button')].find((b) => b.textContent === 'Ungroup')!.click());
    await settle();
    expect(world.props('m')['tw.frames']).toEqual([]);
  });

  it('adds a node at the first free grid place and a marker after the others', async () => {
    const world = worldRig([member('s1', 'scene')]);
    await rig.render(<BoardTab context={world.context} manuscriptId="m" />);
    act(() => [...rig.host.querySelectorAll('button')].find((b) => b.textContent === 'Add node')!.click());
    await settle();
    const made = [...world.store.values()].find((o) => o.type === 'corvane.typewriter.beat')!;
    expect(made.title).toBe('New node');
    expect(world.props('m')['tw.board']).toEqual({ [made.id]: { x: 280, y: 40 } });
    act(() => [...rig.host.querySelectorAll('button')].find((b) => b.textContent === 'Add timeline marker')!.click());
    act(() => rig.host.querySelector<HTMLInputElement>('.tw-marker .tw-rename')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await settle();
    expect(world.props('m')['tw.timeline']).toEqual([{ id: expect.stringMatching(/^m-[0-9a-z]{7}$/), label: 'Day 1', x: 40, jump: false }]);
  });
});

