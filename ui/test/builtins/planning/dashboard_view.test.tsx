// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import ProjectDashboard, { DashboardView, DEFAULT_PANELS } from '../../../builtins/planning/dashboard/ProjectDashboard';
import { CHANGED_ELSEWHERE } from '../../../builtins/planning/dashboard/write';
import { STATUS_UNAVAILABLE } from '../../../common/work/status';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { enterValue } from '../../controls';
import { dragOnto, settle, usePageRig } from '../../settings/page_rig';
import { stored } from '../memory_data';
import { TYPES } from '../views/fixtures';
import { workData } from '../work_data';

const rig = usePageRig();
const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));

function setup(objects: PluginObject[]) {
  const data = workData(objects, TYPES);
  const handlers = new Map<string, () => void>();
  const openObject = vi.fn();
  const context = {
    data,
    events: { on: (event: string, handler: () => void) => (handlers.set(event, handler), { dispose: () => handlers.delete(event) }) },
    ui: { openObject, notice: vi.fn() },
    i18n: { t, locale: 'en' },
  };
  return { data, context, handlers, openObject };
}

const project = () => [
  stored('p', { type: 'project', title: 'Apollo', props: JSON.stringify({ statusSet: 'simple' }) }),
  stored('t1', { type: 'task', title: 'Write', parent_id: 'p', props: JSON.stringify({ status: 'todo' }) }),
  stored('i1', { type: 'issue', title: 'Crash', parent_id: 'p', props: JSON.stringify({ status: 'open' }) }),
  stored('m1', { type: 'milestone', title: 'Beta', parent_id: 'p', props: JSON.stringify({ status: 'planned', targetDate: '2026-04-01' }), updated_at: 4 }),
];

const buttons = (label: string) => [...rig.host.querySelectorAll<HTMLButtonElement>('button')].filter((candidate) => candidate.textContent === label);
const card = (title: string) => [...rig.host.querySelectorAll<HTMLElement>('.core-views-card')].find((candidate) => candidate.textContent?.includes(title))!;
const menuItems = () => [...document.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent);
const alert = () => rig.host.querySelector('[role="alert"]')?.textContent ?? '';

const columns = () => [...rig.host.querySelectorAll('.core-views-column')].map((column) => column.getAttribute('aria-label'));
const column = (label: string) => rig.host.querySelector<HTMLElement>(`section[aria-label="${label}"]`)!;


function rightClick(element: Element) {
  act(() => {
    element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 20 }));
  });
}

describe('project dashboard', () => {
  it('shows its own tab bar without a fixed tab, none with one, and asks for a container without one', async () => {
    const { context } = setup(project());
    await rig.render(<ProjectDashboard context={context} />);
    expect(rig.host.querySelector('[data-plugin-surface]')?.getAttribute('data-plugin-surface')).toBe('corvane.planning');
    expect(rig.host.textContent).toContain('No container selected.');
    expect([...rig.host.querySelectorAll('[role="tab"]')].map((tab) => tab.textContent)).toEqual(['Tasks', 'Timeline', 'Planning', 'Calendar', 'Finance']);

    await rig.render(<ProjectDashboard context={context} inContainer containerId="p" viewProps={{ tab: 'timeline' }} />);
    expect(rig.host.querySelectorAll('[role="tab"]')).toHaveLength(0);
    expect(rig.host.querySelector('.core-dashboard-panel')?.getAttribute('data-tab')).toBe('timeline');
    expect(rig.host.querySelector('.core-dashboard-panel .core-gantt')).not.toBeNull();
  });

  it('draws the board, writes through the card menu, refuses a status the type cannot take and creates from "+"', async () => {
    const { data, context, openObject } = setup(project());
    const notifyChanged = vi.fn();
    globalThis.PointerEvent ??= MouseEvent as unknown as typeof PointerEvent;
    await rig.render(<ProjectDashboard context={context} containerId="p" viewProps={{ tab: 'tasks' }} notifyChanged={notifyChanged} />);
    expect(columns()).toEqual(['To do', 'Open']);

    rightClick(card('Write'));
    expect(menuItems()).toEqual(['Open', 'Status ›', 'Priority ›', 'Due date ›']);
    act(() => buttons('Status ›')[0].click());
    act(() => [...document.querySelectorAll<HTMLButtonElement>('[role="menuitemradio"]')].find((item) => item.textContent === 'Blocked')!.click());
    await settle();
    expect(JSON.parse(data.store.get('t1')!.props).status).toBe('blocked');
    expect(notifyChanged).toHaveBeenCalledTimes(1);
    expect(columns()).toEqual(['Blocked', 'Open']);

    await dragOnto(card('Crash'), column('Blocked'));
    expect(alert()).toBe('');
    expect(JSON.parse(data.store.get('i1')!.props).status).toBe('blocked');
    act(() => buttons('+ New task')[0].click());
    await settle();
    await dragOnto(card('Crash'), column('To do'));
    expect(alert()).toBe(STATUS_UNAVAILABLE);
    expect(JSON.parse(data.store.get('i1')!.props).status).toBe('blocked');

    act(() => rig.host.querySelector<HTMLButtonElement>('[aria-label="Add to To do"]')!.click());
    await settle();
    const made = [...data.store.values()].filter((object) => object.id.startsWith('new-')).map((object) => [object.type, object.title, object.parent_id, JSON.parse(object.props)]);
    expect(made).toEqual([
      ['task', 'New task', 'p', { status: 'todo', priority: 'none' }],
      ['task', 'New task', 'p', { status: 'todo', priority: 'none' }],
    ]);

    rightClick(card('Crash'));
    act(() => buttons('Open')[0].click());
    expect(openObject).toHaveBeenCalledWith('i1');
  });

  it('reloads once, quietly, for a burst of live events', async () => {
    const { data, context, handlers } = setup(project());
    await rig.render(<ProjectDashboard context={context} containerId="p" viewProps={{ tab: 'tasks' }} />);
    data.store.get('t1')!.title = 'Write more';
    const queries = vi.spyOn(data.objects, 'query');
    act(() => {
      handlers.get('object.updated')!();
      handlers.get('workspace.changed')!();
    });
    expect(rig.host.textContent).not.toContain('Loading…');
    await act(async () => new Promise((resolve) => setTimeout(resolve, 80)));
    await settle();
    // One walk of the descendants; the Tasks tab does not read the finance summary.
    expect(queries.mock.calls.filter(([query]) => query?.parentId === 'p').map(([query]) => query?.type)).toEqual([undefined]);
    expect(card('Write more')).toBeDefined();
  });

  it('reads the finance summary only for the Finance tab, once it is chosen, entry lists first', async () => {
    const { data, context, handlers } = setup([...project(), stored('f1', { type: 'financial_entry', title: 'Hosting', parent_id: 'p', props: JSON.stringify({ amount: 12.5, status: 'paid' }) })]);
    const queries = vi.spyOn(data.objects, 'query');
    const asked = () => queries.mock.calls.filter(([query]) => query?.parentId === 'p').map(([query]) => query?.type ?? 'descendants');
    await rig.render(<ProjectDashboard context={context} containerId="p" />);
    await settle();
    expect(asked()).toEqual(['descendants']);

    queries.mockClear();
    act(() => rig.host.querySelector<HTMLButtonElement>('[role="tab"]:last-child')!.click());
    await settle();
    expect(asked()).toEqual(['financial_entry', 'time_entry', 'descendants']);
    // No currency anywhere: the figures are in the locale's.
    expect(rig.host.querySelector('[data-metric="actualCost"] strong')?.textContent).toBe('USD\u00a012.50');

    // A live change on the Finance tab reads it again; back on Tasks it does not.
    queries.mockClear();
    await act(async () => {
      handlers.get('object.updated')!();
      await new Promise((resolve) => setTimeout(resolve, 80));
    });
    await settle();
    expect(asked()).toEqual(['financial_entry', 'time_entry', 'descendants']);
    queries.mockClear();
    act(() => rig.host.querySelector<HTMLButtonElement>('[role="tab"]')!.click());
    await act(async () => {
      handlers.get('object.updated')!();
      await new Promise((resolve) => setTimeout(resolve, 80));
    });
    await settle();
    expect(asked()).toEqual(['descendants']);
  });

  it('creates planning items from the form and merges an edit card over a change made elsewhere', async () => {
    const { data, context } = setup(project());
    await rig.render(<DashboardView context={context} containerId="p" viewProps={{ tab: 'milestones' }} panels={DEFAULT_PANELS} />);
    expect([...rig.host.querySelectorAll('.core-dashboard-planning-column header')].map((header) => header.textContent)).toEqual(['Milestones1', 'Releases—', 'Cycles—']);
    expect(rig.host.querySelector('.core-dashboard-planning-card')?.textContent).toBe('Beta2026-04-01');

    act(() => buttons('New planning item')[0].click());
    const form = rig.host.querySelector('form')!;
    expect(buttons('Create')[0].disabled).toBe(true);
    act(() => form.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true })));
    expect(alert()).toBe('Add a title before creating a planning item.');
    enterValue(form.querySelector('[role="combobox"]')!, 'release');
    enterValue(form.querySelector('input')!, 'v1');
    act(() => buttons('Create')[0].click());
    await settle();
    const release = [...data.store.values()].find((object) => object.type === 'release')!;
    expect([release.title, release.parent_id, JSON.parse(release.props)]).toEqual(['v1', 'p', { status: 'planned' }]);
    expect(alert()).toBe('');

    act(() => [...rig.host.querySelectorAll<HTMLButtonElement>('.core-dashboard-planning-card')].find((button) => button.textContent?.startsWith('Beta'))!.click());
    const status = await vi.waitFor(() => {
      const select = rig.host.querySelector<HTMLButtonElement>('[aria-label="Edit item"] [data-field="status"] [role="combobox"]');
      if (select === null) {
        throw new Error('the field editor is not drawn yet');
      }
      return select;
    });
    enterValue(status, 'completed');
    // An automation moves the date meanwhile: kept under the card's status.
    Object.assign(data.store.get('m1')!, { props: JSON.stringify({ status: 'planned', targetDate: '2026-04-15' }), updated_at: 7 });
    act(() => buttons('Save')[0].click());
    await settle();
    expect(JSON.parse(data.store.get('m1')!.props)).toEqual({ status: 'completed', targetDate: '2026-04-15' });
    expect(rig.host.querySelector('[aria-label="Edit item"]')).toBeNull();

    act(() => [...rig.host.querySelectorAll<HTMLButtonElement>('.core-dashboard-planning-card')].find((button) => button.textContent?.startsWith('Beta'))!.click());
    enterValue(await vi.waitFor(() => rig.host.querySelector<HTMLButtonElement>('[aria-label="Edit item"] [data-field="status"] [role="combobox"]')!), 'in-progress');
    Object.assign(data.store.get('m1')!, { props: JSON.stringify({ status: 'planned', targetDate: '2026-04-15' }), updated_at: 12 });
    act(() => buttons('Save')[0].click());
    await settle();
    expect(alert()).toBe(CHANGED_ELSEWHERE);
    expect(JSON.parse(data.store.get('m1')!.props).status).toBe('planned');
    expect(rig.host.querySelector('[aria-label="Edit item"]')).not.toBeNull();

    rightClick(rig.host.querySelector('.core-dashboard-planning-card')!);
    expect(menuItems()).toEqual(['Edit', 'Open note', 'Move to trash']);
    act(() => buttons('Move to trash')[0].click());
    await settle();
    expect(data.store.get('m1')!.trashed_at).not.toBeNull();
  });
});
