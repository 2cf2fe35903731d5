// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import ViewsSurface from '../../../builtins/views/ViewsSurface';
import { CONFLICT_NOTICE } from '../../../builtins/views/views_data';
import { STATUS_UNAVAILABLE } from '../../../common/work/status';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { dragOnto, settle, usePageRig } from '../../settings/page_rig';
import { stored } from '../memory_data';
import { workData } from '../work_data';
import { TYPES } from './fixtures';

const rig = usePageRig();
const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));

afterEach(() => {
  localStorage.clear();
});

function setup(objects: PluginObject[]) {
  const data = workData(objects, TYPES);
  const updates: Array<{ id: string; expected?: number }> = [];
  const update = data.objects.update;
  data.objects.update = async (id, changes, expected) => {
    updates.push({ id, expected });
    return update(id, changes, expected);
  };
  const notice = vi.fn();
  const context = { data, events: { on: () => ({ dispose: () => undefined }) }, ui: { notice, exportFile: vi.fn(), openObject: vi.fn() }, i18n: { t, locale: 'en' } };
  return { data, updates, notice, context };
}

async function draw(context: unknown, containerId = 'p1') {
  await rig.render(<ViewsSurface context={context} inContainer containerId={containerId} />);
  await settle();
}

const views = (data: ReturnType<typeof workData>) => JSON.parse(data.store.get('p1')!.props)._views as Array<{ id: string; name: string }>;
const column = (label: string) => rig.host.querySelector<HTMLElement>(`section[aria-label="${label}"]`)!;
const card = (title: string) => [...rig.host.querySelectorAll<HTMLElement>('.core-views-card')].find((candidate) => candidate.textContent?.includes(title))!;

async function pick(ariaLabel: string, option: string) {
  const box = rig.host.querySelector<HTMLButtonElement>(`[role="combobox"][aria-label="${ariaLabel}"]`);
  expect(box, ariaLabel).not.toBeNull();
  act(() => box!.click());
  const choice = [...document.querySelectorAll<HTMLElement>('[role="option"]')].find((candidate) => candidate.textContent === option);
  expect(choice, option).toBeDefined();
  act(() => choice!.click());
  await settle();
}

const board = () => [
  stored('p1', { type: 'project', title: 'Launch', props: JSON.stringify({ _views: [{ id: 'board', name: 'Board', layout: 'kanban' }, { id: 'list', name: 'List', layout: 'list' }] }) }),
  stored('t1', { type: 'task', title: 'Write', parent_id: 'p1', props: JSON.stringify({ status: 'todo', priority: 'high' }) }),
  stored('i1', { type: 'issue', title: 'Crash', parent_id: 'p1', props: JSON.stringify({ status: 'open' }) }),
];

describe('views surface', () => {
  it('moves cards by pointer drags: "No status" removes status, an unavailable status is refused', async () => {
    const { data, context, notice } = setup(board());
    globalThis.PointerEvent ??= MouseEvent as unknown as typeof PointerEvent;
    await draw(context);
    expect(rig.host.querySelector('.core-views-summary')?.textContent).toBe('2 items');
    act(() => rig.host.querySelector<HTMLButtonElement>('[aria-label="More actions"]')!.click());
    const toggle = [...rig.host.querySelectorAll('button')].find((button) => button.textContent?.startsWith('Show ') && button.textContent.endsWith('empty statuses'))!;
    act(() => toggle.click());
    await dragOnto(card('Write'), column('Done'));
    expect(JSON.parse(data.store.get('t1')!.props)).toEqual({ status: 'done', priority: 'high' });
    await dragOnto(card('Crash'), column('Done'));
    expect(notice).toHaveBeenLastCalledWith(STATUS_UNAVAILABLE);
    expect(JSON.parse(data.store.get('i1')!.props).status).toBe('open');
    await dragOnto(card('Write'), column('Triage'));
    await dragOnto(card('Crash'), column('Triage'));
    expect(JSON.parse(data.store.get('i1')!.props)).toEqual({ status: 'triage' });
    data.store.get('t1')!.props = JSON.stringify({ status: '', priority: 'high' });
    data.store.get('t1')!.updated_at += 1;
    await dragOnto(card('Write'), column('Blocked'));
    expect(notice).toHaveBeenLastCalledWith(CONFLICT_NOTICE);
    expect(rig.host.querySelector('section[aria-label="No status"]')?.textContent).toContain('Write');
    await dragOnto(card('Crash'), column('No status'));
    expect(JSON.parse(data.store.get('i1')!.props)).toEqual({});
  });

  it('saves two quick view renames in order, each against the latest version', async () => {
    const { data, context, updates } = setup(board());
    await draw(context);
    const update = data.objects.update;
    // Writes wait until released, so that the second rename is asked for while the first is saving.
    const held: Array<() => void> = [];
    data.objects.update = async (...args) => {
      await new Promise<void>((resolve) => held.push(resolve));
      return update(...args);
    };
    const rename = async (name: string) => {
      await pick('Saved views', 'Rename view');
      const input = rig.host.querySelector<HTMLInputElement>('input[aria-label="View name"]')!;
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, name);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
      act(() => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    };
    await rename('First');
    await rename('Second');
    expect(updates.filter((update) => update.id === 'p1')).toHaveLength(0);
    expect(held).toHaveLength(1);
    while (held.length > 0) {
      held.shift()!();
      await settle();
    }
    expect(updates.filter((update) => update.id === 'p1').map((update) => update.expected)).toEqual([1, 2]);
    expect(views(data).map((view) => view.name)).toEqual(['Second', 'List']);
  });

  it('deletes the second of two views, selects the first, and Undo puts it back second', async () => {
    const { data, context } = setup(board());
    await draw(context);
    await pick('Saved views', 'List');
    expect(localStorage.getItem('corvane.activeView.p1')).toBe('list');
    await pick('Saved views', 'Delete view');
    expect(views(data).map((view) => view.id)).toEqual(['board']);
    expect(rig.host.querySelector('[role="combobox"][aria-label="Saved views"]')?.textContent).toBe('Board');
    expect(rig.host.querySelector('.core-views-undo')?.textContent).toContain('Deleted view List');
    act(() => [...rig.host.querySelectorAll('button')].find((button) => button.textContent === 'Undo')!.click());
    await settle();
    expect(views(data).map((view) => view.id)).toEqual(['board', 'list']);
    expect(rig.host.querySelector('[role="combobox"][aria-label="Saved views"]')?.textContent).toBe('List');
  });

  it('stores the edited filter on "Apply filters" and an empty group on "Clear"', async () => {
    const { data, context } = setup(board());
    await draw(context);
    const press = (label: string) => act(() => [...rig.host.querySelectorAll('button')].find((button) => button.textContent === label)!.click());
    press('Filters');
    press('+ Condition');
    const value = rig.host.querySelector<HTMLInputElement>('input[aria-label="Filter value"]')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(value, 'Wri');
      value.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await pick('Filter operator', 'contains');
    press('Apply filters');
    await settle();
    const stored = () => JSON.parse(data.store.get('p1')!.props)._views[0].query;
    expect(stored()).toMatchObject({ kind: 'group', combinator: 'and', children: [{ kind: 'condition', field: 'title', operator: 'contains', value: 'Wri' }] });
    expect(rig.host.querySelector('.core-views-summary')?.textContent).toBe('1 items');
    press('Filters');
    press('Clear');
    await settle();
    expect(stored()).toEqual({ kind: 'group', combinator: 'and', children: [] });
  });

  it('exports the shown records and reports the path or the failure', async () => {
    const { context } = setup(board());
    context.ui.exportFile = vi.fn(async (name: string) => `/exports/${name}`);
    await draw(context);
    const exportCsv = async () => {
      act(() => rig.host.querySelector<HTMLButtonElement>('[aria-label="More actions"]')!.click());
      act(() => [...rig.host.querySelectorAll('button')].find((button) => button.textContent === 'Export CSV')!.click());
      await settle();
    };
    await exportCsv();
    expect(context.ui.exportFile).toHaveBeenCalledWith('Board.csv', expect.stringContaining('Write,task,todo,high,,\r\n'));
    expect(context.ui.notice).toHaveBeenLastCalledWith('Exported to /exports/Board.csv');
    context.ui.exportFile = vi.fn(async () => Promise.reject(new Error('disk full')));
    await exportCsv();
    expect(context.ui.notice).toHaveBeenLastCalledWith('Export failed: disk full');
  });

  it('on its own, opens the views of the project or folder chosen in the picker', async () => {
    const { context } = setup([...board(), stored('f1', { type: 'folder', title: 'Inbox' })]);
    await rig.render(<ViewsSurface context={context} />);
    await settle();
    expect(rig.host.querySelector('h2')?.textContent).toBe('Views and Dashboards');
    const open = [...rig.host.querySelectorAll('button')].find((button) => button.textContent === 'Open views')!;
    expect(open.disabled).toBe(true);
    await pick('Choose a project or folder…', '📁 Launch');
    act(() => open.click());
    await settle();
    expect(rig.host.querySelector('[role="combobox"][aria-label="Saved views"]')?.textContent).toBe('Board');
    expect(rig.host.querySelector('[role="combobox"][aria-label="Source"]')?.textContent).toBe('Current container');
    expect(rig.host.querySelector('.core-views-summary')?.textContent).toBe('2 items');
  });

  it('offers no layout until the view is read, then shows its stored layout chosen', async () => {
    const { data, context, updates } = setup(board());
    const get = data.objects.get;
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    data.objects.get = async (id) => {
      await held;
      return get(id);
    };
    await draw(context);
    const buttons = () => [...rig.host.querySelectorAll<HTMLButtonElement>('.core-views-layouts button')];
    const pressed = () => buttons().filter((button) => button.getAttribute('aria-pressed') === 'true').map((button) => button.textContent);
    expect(buttons().length).toBeGreaterThan(1);
    expect(buttons().every((button) => button.disabled)).toBe(true);
    expect(pressed()).toEqual([]);
    act(() => buttons().find((button) => button.textContent === 'Gallery')!.click());
    release();
    await settle();
    expect(pressed()).toEqual(['Kanban']);
    act(() => buttons().find((button) => button.textContent === 'Gallery')!.click());
    await settle();
    expect(pressed()).toEqual(['Gallery']);
    expect(updates).toHaveLength(1);
  });

  it('shows a load failure and clears the records', async () => {
    const { context } = setup(board());
    await draw(context, 'missing');
    expect(rig.host.querySelector('[role="alert"]')?.textContent).toBe('Container not found');
    expect(rig.host.querySelector('.core-views-layout')).toBeNull();
  });
});
