// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

import { addDaysToDay, today } from '../../../../common/dates';
import { mountWorkspaceDashboard, REDRAW_DELAY_MS, type DashboardHandle } from '../../../../builtins/views/workspace_dashboard/dashboard';
import { ignoredChecklistsKey, ignoredKey } from '../../../../builtins/views/workspace_dashboard/load';
import type { PluginObject } from '../../../../plugins/corvane-plugin-api';
import { chooseOption, optionLabels, selectValue } from '../../../controls';
import { stored } from '../../memory_data';
import { CHECKLIST_NOTE, checklistItem, fakeContext } from './fixture';

const SPACE = 'space';
const HOSTILE = '<img src=x onerror="window.hit=1">';

function object(id: string, type: string, parent: string, props: Record<string, unknown> = {}, fields: Partial<PluginObject> = {}) {
  return stored(id, { type, parent_id: parent, props: JSON.stringify(props), updated_at: 10, ...fields });
}

const handles: DashboardHandle[] = [];
afterEach(() => {
  handles.splice(0).forEach((handle) => handle.dispose());
  document.body.replaceChildren();
  vi.useRealTimers();
});

function mount(fake: ReturnType<typeof fakeContext>, spaceId: string | undefined = SPACE) {
  const target = document.createElement('div');
  document.body.append(target);
  const opened: Array<[string, unknown]> = [];
  handles.push(mountWorkspaceDashboard(target, fake.context, spaceId, (id, options) => opened.push([id, options])));
  return { target, opened };
}

const texts = (root: ParentNode, selector: string) => [...root.querySelectorAll(selector)].map((node) => node.textContent);
const section = (root: ParentNode, name: string) => root.querySelector(`.wd-section-${name}`);
const click = (root: ParentNode, selector: string, text?: string) => {
  const node = [...root.querySelectorAll<HTMLElement>(selector)].find((candidate) => text === undefined || candidate.textContent === text);
  if (node === undefined) {
    throw new Error(`nothing to click at ${selector} ${text ?? ''}`);
  }
  node.click();
};
const enter = (input: HTMLInputElement) => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));

describe('workspace dashboard page', () => {
  it('draws the metrics and sections, with workspace texts as text', async () => {
    const due = (offset: number) => addDaysToDay(today(), offset)!;
    const fake = fakeContext([
      object('p', 'project', SPACE, { status: 'active' }, { title: 'Launch' }),
      object('late', 'task', 'p', { status: 'in-progress', priority: 'high', due: due(-2) }, { title: HOSTILE }),
      object('now', 'cycle', SPACE, { status: 'active', targetDate: due(0) }, { title: 'Sprint 4' }),
      object('soon', 'issue', 'p', { status: '', due: due(3) }, { title: 'Soon' }),
      object('loose', 'task', SPACE, { status: 'triage' }, { title: 'Loose (conflict copy 2)' }),
    ]);
    const { target, opened } = mount(fake);
    await vi.waitFor(() => expect(target.querySelector('.wd-metrics')).not.toBeNull());
    expect(texts(target, '.wd-metric')).toEqual(['1overdue', '1today', '1next 7 days', '0no due date']);
    expect(texts(target, '.wd-section-title')).toEqual(['Overdue 1', 'Due today 1', 'Next 7 days 1', 'Projects', 'Recently changed']);
    const late = section(target, 'overdue')!.querySelector('.wd-row')!;
    expect(late.classList.contains('is-overdue')).toBe(true);
    expect(texts(late, 'button, span:not(.wd-chips)')).toEqual([HOSTILE, '2 days ago', 'Task', 'In progress', 'Launch', 'High']);
    expect(target.querySelector('img')).toBeNull();
    expect(texts(section(target, 'today')!, '.wd-chip')).toEqual(['Cycle', 'Active']);
    expect(texts(section(target, 'next')!, '.wd-when, .wd-chip-status')).toEqual(['in 3 days', 'No status']);
    expect(texts(section(target, 'projects')!, '.wd-project > *')).toEqual(['Launch', 'Open: 2 (with due date: 2)', 'Earliest deadline: 2 days ago']);
    expect(target.textContent).not.toContain('conflict copy');
    click(section(target, 'recent')!, '.wd-link', 'Sprint 4');
    expect(opened).toEqual([['now', undefined]]);
  });

  it('ignores undated work and restores it', async () => {
    const fake = fakeContext([object('a', 'task', 'f', { status: 'todo' }, { title: 'Alpha' }), object('f', 'folder', SPACE)]);
    const { target } = mount(fake);
    await vi.waitFor(() => expect(texts(target, '.wd-section-undated .wd-link')).toEqual(['Alpha']));
    expect(target.querySelector<HTMLElement>('.wd-ignore')!.title).toBe('Stop showing this item under “No due date”');
    click(target, '.wd-ignore');
    await vi.waitFor(() => expect(texts(target, '.wd-section-undated .wd-note, .wd-restore')).toEqual(['Everything without a due date is ignored.', 'Restore ignored (1)']));
    expect(fake.storage.get(ignoredKey(SPACE))).toEqual(['a']);
    expect(texts(target, '.wd-metric-count')[3]).toBe('0');
    click(target, '.wd-restore');
    await vi.waitFor(() => expect(texts(target, '.wd-section-undated .wd-link')).toEqual(['Alpha']));
    expect(fake.storage.get(ignoredKey(SPACE))).toEqual([]);
  });

  it('shows 10 of 23 checklist items until "Show all", and ignores an object\'s checkboxes', async () => {
    const notes = [
      object('n1', 'note', SPACE, {}, { title: 'Groceries', updated_at: 20, content: CHECKLIST_NOTE }),
      object('n2', 'note', SPACE, {}, { title: '', updated_at: 10, content: CHECKLIST_NOTE }),
    ];
    const items = [...Array.from({ length: 20 }, (_, i) => checklistItem('n1', i + 1)), ...Array.from({ length: 3 }, (_, i) => checklistItem('n2', i + 1, `<b>${i}</b>`))];
    const fake = fakeContext([...notes, object('done', 'task', SPACE, { status: 'done' })], items);
    fake.storage.set(ignoredChecklistsKey(SPACE), ['gone']);
    const { target, opened } = mount(fake);
    const list = () => section(target, 'checklists')!;
    await vi.waitFor(() => expect(list().querySelectorAll('.wd-check-item')).toHaveLength(10));
    expect(texts(list(), '.wd-section-title')).toEqual(['Unfinished in notes 23']);
    expect(fake.indexCalls).toEqual([{ kind: 'task', checked: false, objectIds: ['n1', 'n2'], limit: 5000, offset: 0 }]);
    expect(fake.storage.get(ignoredChecklistsKey(SPACE))).toEqual([]);
    click(list(), '.wd-show-all', 'Show all');
    expect(list().querySelectorAll('.wd-check-item')).toHaveLength(23);
    expect(texts(list(), '.wd-check-item')[20]).toBe('<b>0</b>Untitled note');
    click(list(), '.wd-check-text', 'item 3');
    expect(opened).toEqual([['n1', undefined]]);
    click(list(), '.wd-show-all', 'Show less');
    expect(list().querySelectorAll('.wd-check-item')).toHaveLength(10);
    const ignore = list().querySelector<HTMLElement>('.wd-ignore')!;
    expect(ignore.title).toBe('Hide checkboxes from this item');
    ignore.click();
    await vi.waitFor(() => expect(texts(list(), '.wd-section-title, .wd-check-text, .wd-restore')).toEqual(['Unfinished in notes 3', '<b>0</b>', '<b>1</b>', '<b>2</b>', 'Restore ignored (1)']));
    expect(fake.storage.get(ignoredChecklistsKey(SPACE))).toEqual(['n1']);
  });

  it('cuts a long list at 20 rows until "Show all", and keeps it whole across redraws', async () => {
    const tasks = Array.from({ length: 60 }, (_, i) => object(`t${i}`, 'task', 'f', { status: 'todo' }, { title: `Task ${String(i).padStart(2, '0')}` }));
    const fake = fakeContext([object('f', 'folder', SPACE), ...tasks]);
    const { target } = mount(fake);
    const rows = () => texts(target, '.wd-section-undated .wd-link');
    await vi.waitFor(() => expect(rows()).toHaveLength(20));
    expect([rows()[19], texts(target, '.wd-section-undated .wd-section-title')[0]]).toEqual(['Task 19', 'No due date 60']);
    click(target, '.wd-section-undated .wd-show-all', 'Show all');
    expect(rows()).toHaveLength(60);
    fake.data.store.get('t0')!.title = 'Task 00 renamed';
    fake.changed();
    await vi.waitFor(() => expect(rows()[0]).toBe('Task 00 renamed'));
    expect(rows()).toHaveLength(60);
    click(target, '.wd-section-undated .wd-show-all', 'Show less');
    expect(rows()).toHaveLength(20);
  });

  it('creates one task from the capture line however often Enter is pressed meanwhile', async () => {
    const fake = fakeContext([object('f', 'folder', SPACE)]);
    const create = vi.spyOn(fake.context.data.objects, 'create');
    const { target } = mount(fake);
    await vi.waitFor(() => expect(target.querySelector('.wd-empty')).not.toBeNull());
    const input = target.querySelector<HTMLInputElement>('.wd-capture-input')!;
    input.value = '   ';
    enter(input);
    input.value = '  Call the plumber ';
    enter(input);
    enter(input);
    enter(input);
    await vi.waitFor(() => expect(texts(target, '.wd-section-undated .wd-link')).toEqual(['Call the plumber']));
    expect(create).toHaveBeenCalledTimes(1);
    expect(create.mock.calls[0][0]).toEqual({ type: 'task', title: 'Call the plumber', props: '{"status":"triage"}', parentId: SPACE });
    expect(input.value).toBe('');
    expect(texts(target, '.wd-section-triage .wd-link')).toEqual(['Call the plumber']);
  });

  it('offers "New project" and "New note" in an empty workspace, each creating once and opening it', async () => {
    const fake = fakeContext([]);
    const { target, opened } = mount(fake);
    await vi.waitFor(() => expect(target.querySelector('.wd-empty')).not.toBeNull());
    expect(target.querySelector('.wd-note')!.textContent).toBe('This workspace is empty. Add a project, a note or a task to see something here.');
    expect(target.querySelector<HTMLElement>('.wd-capture')!.hidden).toBe(false);
    click(target, '.wd-new-project');
    click(target, '.wd-new-project');
    click(target, '.wd-new-note');
    await vi.waitFor(() => expect(opened).toHaveLength(1));
    click(target, '.wd-new-note');
    await vi.waitFor(() => expect(opened).toHaveLength(2));
    const made = [...fake.data.store.values()].map((o) => [o.type, o.title, o.props, o.content, o.parent_id]);
    expect(made).toEqual([
      ['project', '', '{"status":"planned","priority":"none","statusSet":"simple"}', '', SPACE],
      ['note', '', '{}', '{"type":"doc","content":[{"type":"paragraph"}]}', SPACE],
    ]);
    expect(opened.map(([, options]) => options)).toEqual([{ focusTitle: true }, { focusTitle: true }]);
  });

  it('retypes and moves triage items, redrawing only after a write that succeeded', async () => {
    const fake = fakeContext([
      object('p', 'project', SPACE, { status: 'active' }, { title: 'Garden' }),
      object('t', 'task', SPACE, { status: 'triage' }, { title: 'Buy seeds', updated_at: 7 }),
    ]);
    const setType = vi.spyOn(fake.context.data.objects, 'setType');
    const { target } = mount(fake);
    await vi.waitFor(() => expect(texts(target, '.wd-triage-row .wd-link')).toEqual(['Buy seeds']));
    const row = target.querySelector('.wd-triage-row')!;
    expect(optionLabels(row, 'Project')).toEqual(['No project', 'Garden']);
    fake.data.store.get('t')!.updated_at = 8;
    chooseOption(row, 'Type', 'issue');
    await vi.waitFor(() => expect(target.querySelector('.wd-alert')!.textContent).toBe('conflict'));
    expect([selectValue(row, 'Type'), setType.mock.calls[0]]).toEqual(['task', ['t', 'issue', 7]]);
    chooseOption(row, 'Project', 'p');
    await vi.waitFor(() => expect(target.querySelector('.wd-section-triage')).toBeNull());
    expect(fake.moves).toEqual([['t', 'p']]);
    expect(target.querySelector<HTMLElement>('.wd-alert')!.hidden).toBe(true);
    expect(texts(target, '.wd-project-open')).toEqual(['Open: 1 (with due date: 0)']);
  });

  it('redraws once for a burst of workspace changes and lets only the newest drawing show', async () => {
    const fake = fakeContext([object('a', 'task', SPACE, { status: 'todo' }, { title: 'First' })]);
    const { target } = mount(fake);
    await vi.waitFor(() => expect(texts(target, '.wd-section-undated .wd-link')).toEqual(['First']));
    const spaceReads = () => fake.data.queries.filter((query) => query.parentId === SPACE).length;
    expect(spaceReads()).toBe(1);
    vi.useFakeTimers();
    fake.data.store.get('a')!.title = 'Second';
    for (let i = 0; i < 5; i += 1) {
      fake.changed();
    }
    await vi.advanceTimersByTimeAsync(REDRAW_DELAY_MS);
    vi.useRealTimers();
    await vi.waitFor(() => expect(texts(target, '.wd-section-undated .wd-link')).toEqual(['Second']));
    expect(spaceReads()).toBe(2);

    // A drawing still waiting for its reads is overtaken by the next one.
    let release: () => void = () => undefined;
    const query = fake.context.data.objects.query;
    fake.context.data.objects.query = async (q) => {
      const answer = await query(q);
      await new Promise<void>((resolve) => (release = resolve));
      return answer;
    };
    fake.changed();
    await vi.waitFor(() => expect(spaceReads()).toBe(3));
    const hold = release;
    fake.context.data.objects.query = query;
    fake.data.store.get('a')!.title = 'Third';
    fake.changed();
    await vi.waitFor(() => expect(texts(target, '.wd-section-undated .wd-link')).toEqual(['Third']));
    fake.data.store.get('a')!.title = 'Stale';
    hold();
    await new Promise((resolve) => setTimeout(resolve, REDRAW_DELAY_MS));
    expect(texts(target, '.wd-section-undated .wd-link')).toEqual(['Third']);
  });

  it('keeps an open triage list open through a change and draws the change once it closes', async () => {
    const fake = fakeContext([
      object('p', 'project', SPACE, { status: 'active' }, { title: 'Garden' }),
      object('t', 'task', SPACE, { status: 'triage' }, { title: 'Buy seeds' }),
    ]);
    const { target } = mount(fake);
    await vi.waitFor(() => expect(texts(target, '.wd-triage-row .wd-link')).toEqual(['Buy seeds']));
    const trigger = target.querySelector<HTMLButtonElement>('.wd-triage-row [role="combobox"][aria-label="Project"]')!;
    trigger.click();
    fake.data.store.get('t')!.title = 'Buy bulbs';
    fake.changed();
    await new Promise((resolve) => setTimeout(resolve, REDRAW_DELAY_MS * 4));
    expect([trigger.isConnected, trigger.getAttribute('aria-expanded'), texts(document, '[role="option"]')]).toEqual([
      true,
      'true',
      ['No project', 'Garden'],
    ]);
    trigger.click();
    await vi.waitFor(() => expect(texts(target, '.wd-triage-row .wd-link')).toEqual(['Buy bulbs']));
  });

  it('says what it needs without a space, shows a failed read and stops on disposal', async () => {
    const fake = fakeContext([]);
    const { target } = mount(fake, '');
    expect(target.textContent).toBe('This view needs a workspace.');
    const broken = fakeContext([]);
    broken.context.data.objects.query = () => Promise.reject(new Error('database is locked'));
    const failed = mount(broken).target;
    await vi.waitFor(() => expect(failed.querySelector('[role="alert"].wd-error')?.textContent).toBe('database is locked'));
    expect(failed.querySelector<HTMLElement>('.wd-capture')!.hidden).toBe(true);
    handles.splice(0).forEach((handle) => handle.dispose());
    expect([target.childElementCount, failed.childElementCount, broken.listeners()]).toEqual([0, 0, 0]);
  });
});
