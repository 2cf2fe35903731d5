// @vitest-environment jsdom
// The Manuscript and Progress tabs over a workspace held in memory: a
// template fills an empty outline, and counts follow `object.updated`.
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { toLineDocument } from '../../../editor/content_format';
import { ManuscriptTab } from '../../../builtins/typewriter/ManuscriptTab';
import { ProgressTab } from '../../../builtins/typewriter/ProgressTab';
import { prepareSurface, PREPARED_MS, takeList, takeLoad } from '../../../builtins/typewriter/prepared';
import TypewriterSurface, { chooseManuscript } from '../../../builtins/typewriter/TypewriterSurface';
import type { Clock } from '../../../builtins/typewriter/progress';
import type { PluginContext } from '../../../plugins/corvane-plugin-api';
import { settle, usePageRig } from '../../settings/page_rig';
import { memoryData, stored } from '../memory_data';

const rig = usePageRig();
const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));

function workspace() {
  const data = memoryData([stored('ms', { type: 'corvane.typewriter.manuscript', title: 'Saga', props: '{"wordTarget":50000,"deadline":"2026-03-20"}' })]);
  const handlers = new Map<string, ((payload: unknown) => void)[]>();
  const storage = new Map<string, unknown>();
  const context = {
    data: {
      ...data,
      objects: {
        ...data.objects,
        query: async (query: { type?: string }) => (await data.objects.query(query)).filter((object) => query.type === undefined || object.type === query.type),
        move: vi.fn(),
        trash: vi.fn(),
      },
      relations: { listForObjects: async (ids: string[]) => Object.fromEntries(ids.map((id) => [id, []])), list: async () => [] },
      types: { list: async () => [], upsert: async () => undefined },
    },
    events: {
      on: (name: string, handler: (payload: unknown) => void) => {
        handlers.set(name, [...(handlers.get(name) ?? []), handler]);
        return { dispose: () => handlers.set(name, (handlers.get(name) ?? []).filter((entry) => entry !== handler)) };
      },
    },
    storage: { get: (key: string) => storage.get(key) ?? null, set: (key: string, value: unknown) => void storage.set(key, value), keys: () => [...storage.keys()] },
    i18n: { t, locale: 'en-GB' },
    ui: { openObject: vi.fn(), menu: vi.fn(), notice: vi.fn(), exportBinaryAs: vi.fn(), suggest: vi.fn() },
  } as unknown as PluginContext;
  const emit = (name: string, payload: unknown) => act(() => (handlers.get(name) ?? []).forEach((handler) => handler(payload)));
  return { data, context, storage, emit };
}

const clock: Clock = { now: () => new Date('2026-03-10T15:00:00Z'), timeZone: () => 'UTC' };
const button = (label: string) => [...rig.host.querySelectorAll('button')].find((candidate) => candidate.textContent === label)!;

describe('typewriter tabs', () => {
  it('starts an empty outline from the three-act template', async () => {
    const { data, context } = workspace();
    await rig.render(<ManuscriptTab context={context} manuscriptId="ms" />);
    expect(rig.host.textContent).toContain('Add a chapter and write straight into it.');
    act(() => button('Three-Act Structure').click());
    await settle();
    const rows = [...rig.host.querySelectorAll<HTMLElement>('.tw-row')];
    expect(rows.filter((row) => row.dataset.type === 'part').map((row) => row.querySelector('.tw-title')?.textContent)).toEqual([
      'Act 1 — Setup',
      'Act 2 — Confrontation',
      'Act 3 — Resolution',
    ]);
    expect(rows.filter((row) => row.dataset.type === 'chapter')).toHaveLength(8);
    const midpoint = [...data.store.values()].find((object) => object.title === 'Midpoint')!;
    expect(JSON.parse(midpoint.props)).toEqual({ 'tw.manuscriptId': 'ms', order: 200, synopsis: "A major twist or revelation shifts the story's direction." });
    expect(rig.host.textContent).not.toContain('Add a chapter and write straight into it.');
  });

  it('counts from object.updated events and keeps the daily record and streak', async () => {
    const { data, context, storage, emit } = workspace();
    const scene = stored('s1', { type: 'corvane.typewriter.scene', props: '{"tw.manuscriptId":"ms","order":100}', content: toLineDocument('One two three') });
    data.store.set('s1', scene);
    await rig.render(<ProgressTab context={context} manuscriptId="ms" clock={clock} />);
    const streak = () => rig.host.querySelector('.tw-streak')?.textContent;
    expect(rig.host.querySelector('.tw-progress-total')?.textContent).toBe('3 / 50,000 words');
    expect(streak()).toBe('1 day in a row · 3 words today');
    expect(storage.get('tw.daily.ms')).toEqual({ '2026-03-09': 0, '2026-03-10': 3 });

    emit('object.updated', { ...scene, content: toLineDocument('One two three\n- four five'), updated_at: 2 });
    await settle();
    expect(rig.host.querySelector('.tw-progress-total')?.textContent).toBe('5 / 50,000 words');
    expect(storage.get('tw.daily.ms')).toEqual({ '2026-03-09': 0, '2026-03-10': 5 });
    expect(storage.get('tw.wc.s1')).toEqual({ n: 5, at: 2 });
    expect(rig.host.querySelector('.tw-per-day')?.textContent).toBe('5,000 words/day to finish');
    expect(rig.host.querySelector('.tw-ring-text')?.textContent).toBe('0%');
  });

  it('reuses a stored count only for the version it counted, and draws a long outline in batches', async () => {
    const { data, context, storage } = workspace();
    data.store.set('c', stored('c', { type: 'corvane.typewriter.chapter', props: '{"tw.manuscriptId":"ms","order":100}', parent_id: 'ms' }));
    for (let i = 0; i < 100; i++) {
      const id = `s${i}`;
      data.store.set(id, stored(id, { type: 'corvane.typewriter.scene', parent_id: 'c', props: JSON.stringify({ 'tw.manuscriptId': 'ms', order: i }), content: toLineDocument('two words'), updated_at: 5 }));
    }
    // s0's stored count is of this version; s1's of an older one.
    storage.set('tw.wc.s0', { n: 50, at: 5 });
    storage.set('tw.wc.s1', { n: 50, at: 4 });
    await rig.render(<ManuscriptTab context={context} manuscriptId="ms" />);
    expect(rig.host.querySelector<HTMLElement>('.tw-total')?.dataset.words).toBe(String(50 + 99 * 2));
    expect(storage.get('tw.wc.s1')).toEqual({ n: 2, at: 5 });
    // Each scene row draws a status select: on a busy machine the batches take more than a second.
    await vi.waitFor(() => expect(rig.host.querySelectorAll('.tw-row')).toHaveLength(101), { timeout: 5_000 });
  });

  it('keeps the counts it made for a later show, and only for the version counted', async () => {
    const { data, context, storage } = workspace();
    data.store.set('s1', stored('s1', { type: 'corvane.typewriter.scene', props: '{"tw.manuscriptId":"ms","order":100}', content: toLineDocument('One two') }));
    const total = () => rig.host.querySelector<HTMLElement>('.tw-total')?.dataset.words;
    await rig.render(<ManuscriptTab key="first" context={context} manuscriptId="ms" />);
    expect(total()).toBe('2');
    const reads = vi.spyOn(context.storage, 'get');
    await rig.render(<ManuscriptTab key="again" context={context} manuscriptId="ms" />);
    expect(total()).toBe('2');
    expect(reads.mock.calls.filter(([key]) => key.startsWith('tw.wc.'))).toEqual([]);
    Object.assign(data.store.get('s1')!, { content: toLineDocument('One two three'), updated_at: 2 });
    await rig.render(<ManuscriptTab key="changed" context={context} manuscriptId="ms" />);
    expect(total()).toBe('3');
    expect(storage.get('tw.wc.s1')).toEqual({ n: 3, at: 2 });
  });

  it('asks for the links only once the outline is painted', async () => {
    const { data, context } = workspace();
    data.store.set('s1', stored('s1', { type: 'corvane.typewriter.scene', props: '{"tw.manuscriptId":"ms","order":100}', content: toLineDocument('One') }));
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
    const links = vi.spyOn(context.data.relations, 'listForObjects');
    try {
      await rig.render(<ManuscriptTab context={context} manuscriptId="ms" />);
      expect(rig.host.querySelector<HTMLElement>('.tw-total')?.dataset.words).toBe('1');
      expect(links).not.toHaveBeenCalled();
      for (let frame = 0; frame < 2; frame += 1) {
        act(() => frames.splice(0).forEach((run) => run(0)));
      }
      await settle();
      expect(links).toHaveBeenCalledWith(['s1']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('draws from the reads prepared as the shell turns to the view, asking nothing twice', async () => {
    const { data, context, storage } = workspace();
    data.store.set('s1', stored('s1', { type: 'corvane.typewriter.scene', props: '{"tw.manuscriptId":"ms","order":100}', content: toLineDocument('One two') }));
    storage.set('tw.lastManuscript', 'ms');
    const get = vi.spyOn(context.data.objects, 'get');
    const outlineReads = () => data.queries.map((query) => query.type).filter((type) => !/character|location|plotline/.test(type ?? ''));
    prepareSurface(context);
    // The picker's small list first, so its answer does not come with the outline's.
    expect(outlineReads()).toEqual(['corvane.typewriter.manuscript', 'corvane.typewriter.part', 'corvane.typewriter.chapter', 'corvane.typewriter.scene']);
    await rig.render(<TypewriterSurface context={context} />);
    await settle();
    expect(rig.host.querySelector<HTMLElement>('.tw-total')?.dataset.words).toBe('2');
    expect(rig.host.querySelector('.tw-picker [role="combobox"]')?.textContent).toBe('Saga');
    expect(outlineReads()).toHaveLength(4);
    expect(get).toHaveBeenCalledTimes(1);
  });

  it('hands a prepared read out once, to its own manuscript, while it is fresh', () => {
    const { context, storage } = workspace();
    const other = { ...context } as PluginContext;
    storage.set('tw.lastManuscript', 'ms');
    prepareSurface(context, 1000);
    expect(takeLoad(context, 'elsewhere', 1000)).toBeNull();
    expect(takeLoad(context, 'ms', 1000)).toBeInstanceOf(Promise);
    expect(takeLoad(context, 'ms', 1000)).toBeNull();
    expect(takeList(context, 1000)).toBeInstanceOf(Promise);
    expect(takeList(context, 1000)).toBeNull();
    prepareSurface(context, 1000);
    expect(takeLoad(context, 'ms', 1000 + PREPARED_MS + 1)).toBeNull();
    prepareSurface(context, 1000);
    expect(takeList(other, 1000)).toBeNull();
    expect(takeList(context, 1000)).toBeNull();
  });

  it('shows the failure of a prepared load in the error line', async () => {
    const { context, storage } = workspace();
    storage.set('tw.lastManuscript', 'ms');
    vi.spyOn(context.data.objects, 'get').mockRejectedValue(new Error('database is locked'));
    prepareSurface(context);
    await rig.render(<ManuscriptTab context={context} manuscriptId="ms" />);
    await settle();
    expect(rig.host.querySelector('.tw-error')?.textContent).toBe('database is locked');
  });

  it.each([
    ['the current choice while it exists', 'b', 'c', 'b'],
    ['else the last one shown', 'gone', 'c', 'c'],
    ['else the first', null, 'gone', 'a'],
  ])('the picker shows %s', (_name, current, last, expected) => {
    const list = ['a', 'b', 'c'].map((id) => stored(id));
    expect(chooseManuscript(list, current, last)).toBe(expected);
    expect(chooseManuscript([], current, last)).toBeNull();
  });
});
