// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import SharedSurface from '../../builtins/fallback/shared_surface';
import type { SurfaceContext } from '../../builtins/fallback/surface_frame';
import { enterValue } from '../controls';
import { usePageRig, settle } from '../settings/page_rig';
import { stored } from './memory_data';
import { workData } from './work_data';

const rig = usePageRig();
const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
const button = (label: string) => [...rig.host.querySelectorAll('button')].find((candidate) => candidate.textContent === label)!;

describe('type install rows', () => {
  it.each([
    ['corvane.work-models', 'Activates the task, issue, project', '6 work models ready.', 6],
    ['corvane.finance', 'Activates the financial entry, time entry and vendor types.', 'Finance models ready: financial_entry, time_entry, vendor.', 3],
  ])('%s reinstalls the type schemas, reports them and tells the shell', async (pluginId, intro, done, upserts) => {
    const data = workData();
    const notifyChanged = vi.fn();
    const context = { manifest: { id: pluginId }, data, i18n: { t }, ui: { openObject: vi.fn() } } as unknown as SurfaceContext;
    await rig.render(<SharedSurface context={context} pluginId={pluginId} notifyChanged={notifyChanged} />);
    expect(rig.host.querySelector('.builtin-surface-intro')?.textContent).toContain(intro);
    act(() => button('Reinstall type schemas').click());
    await settle();
    expect(rig.host.querySelector('[role="status"]')?.textContent).toBe(done);
    expect(data.upserts).toHaveLength(upserts);
    expect(notifyChanged).toHaveBeenCalledTimes(1);
    data.types.list = () => Promise.reject(new Error('database is locked'));
    act(() => button('Reinstall type schemas').click());
    await settle();
    expect(rig.host.querySelector('[role="alert"]')?.textContent).toBe('database is locked');
  });
});

describe('planning surface', () => {
  const rows = () => [...rig.host.querySelectorAll('.planning-item')].map((item) => item.textContent);
  const labelled = <E extends Element>(label: string) =>
    [...rig.host.querySelectorAll('label')].find((candidate) => candidate.firstChild?.textContent === label)!.querySelector<E & Element>('input, [role="combobox"]')! as unknown as E;

  async function draw(data: ReturnType<typeof workData>) {
    const context = { manifest: { id: 'corvane.planning' }, data, i18n: { t, locale: 'en-GB' }, ui: { openObject: vi.fn() } };
    const { default: PlanningSurface } = await import('../../builtins/planning/PlanningSurface');
    await rig.render(<PlanningSurface context={context} pluginId="corvane.planning" />);
    await settle();
  }

  it('installs the models, refuses an empty title, creates in a project and edits an item', async () => {
    const data = workData([stored('p', { type: 'project', title: 'Apollo' })]);
    await draw(data);
    expect(rig.host.textContent).toContain('No planning items yet. Create the first milestone, cycle or release.');
    act(() => button('Install / update models').click());
    await settle();
    expect(rig.host.querySelector('[role="status"]')?.textContent).toBe('Planning models ready: milestone, cycle, release.');
    act(() => button('Create planning item').click());
    expect(rig.host.querySelector('[role="alert"]')?.textContent).toBe('Add a title before creating a planning item.');

    enterValue(labelled<HTMLInputElement>('Title'), ' M1 ');
    enterValue(labelled<HTMLButtonElement>('Project'), 'p');
    act(() => button('Create planning item').click());
    await settle();
    expect(rig.host.querySelector('[role="status"]')?.textContent).toBe('Milestone created.');
    const made = [...data.store.values()].find((object) => object.type === 'milestone')!;
    expect([made.title, made.parent_id, JSON.parse(made.props)]).toEqual(['M1', 'p', { status: 'planned' }]);
    expect(rows()).toEqual([expect.stringMatching(/^M1Milestone · /)]);

    act(() => (rig.host.querySelector('.planning-item') as HTMLButtonElement).click());
    await settle();
    const status = await vi.waitFor(() => {
      const select = rig.host.querySelector<HTMLButtonElement>('[aria-label="Edit item"] [data-field="status"] [role="combobox"]');
      if (select === null) {
        throw new Error('the field editor is not drawn yet');
      }
      return select;
    });
    expect(status.dataset.value).toBe('planned');
    enterValue(status, 'completed');
    act(() => button('Save').click());
    await settle();
    expect(rig.host.querySelector('[role="status"]')?.textContent).toBe('Planning item saved.');
    expect(JSON.parse(data.store.get(made.id)!.props)).toEqual({ status: 'completed' });
  });
});
