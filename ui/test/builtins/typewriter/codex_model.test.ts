import { describe, expect, it } from 'vitest';

import {
  appearsIn,
  FREE_TEXT_ERROR,
  linkedFrom,
  linkPlan,
  listedEntries,
  readRelated,
  repairPlan,
  SCENE_LINKS,
  withRelatedAdded,
  withRelatedRemoved,
} from '../../../builtins/typewriter/codex/codex_model';
import { readingOrder } from '../../../builtins/typewriter/codex/world';
import type { PluginRelation } from '../../../plugins/corvane-plugin-api';
import { stored } from '../memory_data';

const rel = (from_id: string, to_id: string, kind: string): PluginRelation => ({ id: `${from_id}>${to_id}`, from_id, to_id, kind, created_at: 1 });
const member = (id: string, kind: string, parent: string | null, order: number) =>
  stored(id, { type: `corvane.typewriter.${kind}`, parent_id: parent, props: JSON.stringify({ 'tw.manuscriptId': 'm', order }) });

describe('scene links', () => {
  const [pov, present] = SCENE_LINKS.character;

  it('linking a POV replaces the scene’s other POV, presence stays additive', () => {
    const relations = [rel('s1', 'ann', 'tw.pov'), rel('s1', 'bob', 'tw.present'), rel('s2', 'bob', 'tw.pov')];
    expect(linkPlan('s1', 'bob', pov, relations)).toEqual({ create: { from: 's1', to: 'bob', kind: 'tw.pov' }, remove: [{ from: 's1', to: 'ann', kind: 'tw.pov' }] });
    expect(linkPlan('s1', 'cat', present, relations).remove).toEqual([]);
    expect(linkPlan('s1', 'plot', SCENE_LINKS.plotline[0], relations).create).toEqual({ from: 'plot', to: 's1', kind: 'tw.covers' });
  });

  it('repairs doubled POV and setting links to the smallest target', () => {
    const relations = [rel('s1', 'c3', 'tw.pov'), rel('s1', 'c1', 'tw.pov'), rel('s1', 'c2', 'tw.pov'), rel('s1', 'l2', 'tw.setIn'), rel('s1', 'l1', 'tw.setIn'), rel('s1', 'c4', 'tw.present'), rel('s1', 'c5', 'tw.present')];
    expect(repairPlan(relations)).toEqual([
      { from: 's1', to: 'c2', kind: 'tw.pov' },
      { from: 's1', to: 'c3', kind: 'tw.pov' },
      { from: 's1', to: 'l2', kind: 'tw.setIn' },
    ]);
  });

  it('lists the scenes an entry appears in, in reading order', () => {
    const members = [member('p', 'part', null, 200), member('c', 'chapter', 'p', 100), member('s2', 'scene', 'c', 200), member('s1', 'scene', 'c', 100), member('s0', 'scene', 'gone', 100), member('early', 'chapter', null, 100), member('s3', 'scene', 'early', 100)];
    const scenes = readingOrder('m', members);
    expect(scenes.map((s) => s.id)).toEqual(['s3', 's0', 's1', 's2']);
    const ann = stored('ann', { type: 'corvane.typewriter.character' });
    const plot = stored('plot', { type: 'corvane.typewriter.plotline' });
    const relations = [rel('s2', 'ann', 'tw.pov'), rel('s1', 'ann', 'tw.present'), rel('plot', 's0', 'tw.covers'), rel('s3', 'other', 'tw.pov')];
    expect(appearsIn(ann, scenes, relations).map((s) => s.id)).toEqual(['s1', 's2']);
    expect(appearsIn(plot, scenes, relations).map((s) => s.id)).toEqual(['s0']);
  });

  it('filters by title without case and sorts by title', () => {
    const entries = [stored('1', { title: 'Zed' }), stored('2', { title: 'anna' }), stored('3', { title: 'Bob' })];
    expect(listedEntries(entries, '').map((e) => e.title)).toEqual(['anna', 'Bob', 'Zed']);
    expect(listedEntries(entries, ' ZE ').map((e) => e.title)).toEqual(['Zed']);
  });
});

describe('related characters', () => {
  it.each([
    { name: 'absent', value: undefined, want: [{ toId: 'bob', label: 'sister' }] },
    { name: 'empty text', value: '  ', want: [{ toId: 'bob', label: 'sister' }] },
    { name: 'a list as JSON text', value: JSON.stringify([{ toId: 'cat', label: 'rival' }]), want: [{ toId: 'cat', label: 'rival' }, { toId: 'bob', label: 'sister' }] },
    { name: 'a list written as a value', value: [{ toId: 'cat', label: 'rival' }], want: [{ toId: 'cat', label: 'rival' }, { toId: 'bob', label: 'sister' }] },
  ])('appends to $name', ({ value, want }) => {
    const props = withRelatedAdded({ related: value, other: 1 }, 'bob', '  sister ');
    expect(JSON.parse(props.related as string)).toEqual(want);
    expect(props.other).toBe(1);
  });

  it('keeps free text and refuses to replace it', () => {
    const props = { related: 'Ann is Bob’s sister' };
    expect(readRelated(props.related)).toEqual({ kind: 'text', text: 'Ann is Bob’s sister' });
    expect(() => withRelatedAdded(props, 'bob', 'sister')).toThrow(FREE_TEXT_ERROR);
    expect(() => withRelatedRemoved(props, 'bob')).toThrow(FREE_TEXT_ERROR);
    expect(readRelated('{"toId":"x"}').kind).toBe('text');
  });

  it('removes entries and finds characters linking here', () => {
    const ann = stored('ann', { props: JSON.stringify({ related: JSON.stringify([{ toId: 'bob', label: 'sister' }, { toId: 'cat', label: '' }]) }) });
    const dan = stored('dan', { props: JSON.stringify({ related: 'free text about bob' }) });
    expect(JSON.parse(withRelatedRemoved(JSON.parse(ann.props), 'bob').related as string)).toEqual([{ toId: 'cat', label: '' }]);
    expect(linkedFrom([ann, dan], 'bob')).toEqual([{ character: ann, label: 'sister' }]);
  });
});
