// @vitest-environment jsdom
// The Manuscript and Progress tabs over a workspace held in memory: a
// template fills an empty outline, and counts follow `object.updated`.
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { toLineDocument } from '../../../editor/content_format';
import { ManuscriptTab } from '../../../builtins/typewriter/ManuscriptTab';
import { ProgressTab } from '../../../builtins/typewriter/ProgressTab';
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

    emit('object.updated', { ...scene, content: toLineDocument('One two three\n- four five') });
    await settle();
    expect(rig.host.querySelector('.tw-progress-total')?.textContent).toBe('5 / 50,000 words');
    expect(storage.get('tw.daily.ms')).toEqual({ '2026-03-09': 0, '2026-03-10': 5 });
    expect(storage.get('tw.wc.s1')).toEqual({ n: 5 });
    expect(rig.host.querySelector('.tw-per-day')?.textContent).toBe('5,000 words/day to finish');
    expect(rig.host.querySelector('.tw-ring-text')?.textContent).toBe('0%');
  });
});
