import { describe, expect, it, vi } from 'vitest';

import { loadDashboard, type DashboardData, type DashboardItem } from '../../../builtins/planning/dashboard/load';
import { boardStatuses, newItemInColumn, NO_FILTER, passesDue, propertyKeys, shownItems, type TaskFilter } from '../../../builtins/planning/dashboard/tasks';
import { CHANGED_ELSEWHERE, writeItemProps, type PropsWriter } from '../../../builtins/planning/dashboard/write';
import { CONFLICT_NOTICE } from '../../../builtins/views/views_data';
import { NO_STATUS } from '../../../builtins/views/records_model';
import { toWorkRecord } from '../../../common/work/records';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { stored } from '../memory_data';
import { TYPES } from '../views/fixtures';
import { workData } from '../work_data';

const t = (text: string) => text;
const titles = (items: readonly DashboardItem[]) => items.map((item) => item.object.title).sort();

// A chain of folders below `parent`, answering the deepest one's id.
function folders(objects: PluginObject[], parent: string, depth: number, prefix: string): string {
  let current = parent;
  for (let level = 1; level <= depth; level += 1) {
    const id = `${prefix}${level}`;
    objects.push(stored(id, { type: 'folder', parent_id: current }));
    current = id;
  }
  return current;
}

describe('dashboard loading', () => {
  it('takes work and planning items down to six levels and finance records only from the project itself', async () => {
    const objects = [stored('p', { type: 'project', title: 'Apollo', props: JSON.stringify({ statusSet: 'simple' }) })];
    objects.push(stored('t3', { type: 'task', title: 'three down', parent_id: folders(objects, 'p', 3, 'a') }));
    objects.push(stored('t7', { type: 'task', title: 'seven down', parent_id: folders(objects, 'p', 7, 'b') }));
    objects.push(
      stored('i1', { type: 'issue', title: 'issue', parent_id: 'p' }),
      stored('m1', { type: 'milestone', title: 'beta', parent_id: 'a1' }),
      stored('n1', { type: 'note', title: 'note', parent_id: 'p' }),
      stored('f1', { type: 'financial_entry', title: 'invoice', parent_id: 'p' }),
      stored('f2', { type: 'time_entry', title: 'hours', parent_id: 'p' }),
      stored('f3', { type: 'financial_entry', title: 'nested invoice', parent_id: 'a1' }),
    );
    const data = workData(objects, TYPES) as unknown as DashboardData;
    const model = await loadDashboard(data, 'p');
    expect(titles(model.workItems)).toEqual(['issue', 'three down']);
    expect(titles(model.planningItems)).toEqual(['beta']);
    expect(titles(model.financeRecords)).toEqual(['hours', 'invoice']);
    expect(model.projectProps).toEqual({ statusSet: 'simple' });
    await expect(loadDashboard(data, 'missing')).rejects.toThrow('Container not found');
  });

  it('keeps what did not change since the shown model, and takes what did', async () => {
    const data = workData(
      [
        stored('p', { type: 'project', props: JSON.stringify({ baseCurrency: 'USD' }) }),
        stored('t1', { type: 'task', parent_id: 'p', props: JSON.stringify({ status: 'todo' }) }),
        stored('f1', { type: 'financial_entry', parent_id: 'p', props: JSON.stringify({ amount: 5 }) }),
        stored('f2', { type: 'financial_entry', parent_id: 'p', props: JSON.stringify({ amount: 7 }) }),
      ],
      TYPES,
    );
    const first = await loadDashboard(data as unknown as DashboardData, 'p');
    const same = await loadDashboard(data as unknown as DashboardData, 'p', { previous: first });
    expect([same.project, same.projectProps, same.types, same.workItems, same.financeRecords]).toEqual([first.project, first.projectProps, first.types, first.workItems, first.financeRecords]);
    expect(same.financeRecords).toBe(first.financeRecords);
    expect(same.types).toBe(first.types);
    expect(same.projectProps).toBe(first.projectProps);

    await data.objects.update('f2', { props: JSON.stringify({ amount: 8 }) });
    await data.objects.update('p', { props: JSON.stringify({ baseCurrency: 'EUR' }) });
    const next = await loadDashboard(data as unknown as DashboardData, 'p', { previous: same });
    expect(next.workItems).toBe(first.workItems);
    const byId = new Map(next.financeRecords.map((record) => [record.object.id, record]));
    expect(byId.get('f1')).toBe(first.financeRecords.find((record) => record.object.id === 'f1'));
    expect(byId.get('f2')?.props).toEqual({ amount: 8 });
    expect(next.projectProps).toEqual({ baseCurrency: 'EUR' });
  });
});

const item = (id: string, props: Record<string, unknown>, type = 'task') => toWorkRecord(stored(id, { type, title: id, props: JSON.stringify(props) }));

describe('task board filters', () => {
  // Wednesday 2026-03-11; its week runs from Monday 9 to Sunday 15 March.
  const today = '2026-03-11';
  const items = [
    item('todo-late', { status: 'todo', priority: 'high', due: '2026-03-02', team: 'core' }),
    item('done-late', { status: 'done', priority: 'low', due: '2026-03-02' }),
    item('blocked-today', { status: 'blocked', targetDate: '2026-03-11T09:00', team: 'web' }),
    item('sunday', { status: 'in-progress', startDate: '2026-03-15' }),
    item('next-monday', { status: 'todo', date: '2026-03-16', team: 'core' }),
    item('undated', { status: 'Todo', _order: 3, deps: [] }),
    item('untyped', { status: 'todo' }, 'note'),
  ];
  const cases: Array<[string, Partial<TaskFilter>, string[]]> = [
    ['no filter (a type without status is left out)', {}, ['blocked-today', 'done-late', 'next-monday', 'sunday', 'todo-late', 'undated']],
    ['todo and blocked (case ignored)', { statuses: new Set(['todo', 'blocked']) }, ['blocked-today', 'next-monday', 'todo-late', 'undated']],
    ['priority', { priority: 'high' }, ['todo-late']],
    ['overdue skips done items', { due: 'overdue' }, ['todo-late']],
    ['today reads a date-time by its day', { due: 'today' }, ['blocked-today']],
    ['this week, Monday to Sunday', { due: 'this_week' }, ['blocked-today', 'sunday']],
    ['no date', { due: 'no_date' }, ['undated']],
    ['property value', { propertyKey: 'team', propertyValue: 'core' }, ['next-monday', 'todo-late']],
    ['property without a value filters nothing', { propertyKey: 'team' }, ['blocked-today', 'done-late', 'next-monday', 'sunday', 'todo-late', 'undated']],
  ];
  it.each(cases)('%s', (_, filter, expected) => {
    expect(titles(shownItems(items, { ...NO_FILTER, ...filter }, TYPES, today))).toEqual(expected);
  });

  it('offers only other, visible props keys for the property filter', () => {
    expect(propertyKeys(items)).toEqual(['team']);
  });

  it('lets an unreadable date pass no dated filter', () => {
    expect(['overdue', 'today', 'this_week', 'no_date'].map((due) => passesDue(due as TaskFilter['due'], { due: 'soon' }, today))).toEqual([false, false, false, false]);
  });

  it('builds the board from the simple task statuses and the shown issue statuses', () => {
    const simple = { statusSet: 'simple' };
    expect(boardStatuses(TYPES, [item('i', { status: 'open' }, 'issue')], simple).slice(0, 6)).toEqual(['todo', 'in-progress', 'blocked', 'done', 'triage', 'open']);
  });
});

describe('creating from a column', () => {
  const props = (made: { props: string } | null) => (made === null ? null : JSON.parse(made.props));
  it.each([
    ['resolved', 'issue', { status: 'resolved', priority: 'none' }],
    ['Blocked', 'task', { status: 'blocked', priority: 'none' }],
    [NO_STATUS, 'task', { status: 'todo', priority: 'none' }],
  ])('"+" in %s creates a %s', (column, type, expected) => {
    const made = newItemInColumn(column, TYPES, { statusSet: 'simple' }, t);
    expect([made?.type, made?.title, props(made)]).toEqual([type, type === 'task' ? 'New task' : 'New issue', expected]);
  });

  it('creates nothing for a status neither type can take', () => {
    expect(newItemInColumn('shipped', TYPES, null, t)).toBeNull();
  });
});

describe('writing an item\'s props', () => {
  function writer(objects: PluginObject[], onDatesChanged?: PropsWriter['onDatesChanged']) {
    const data = workData(objects, TYPES);
    const steps: string[] = [];
    const messages: string[] = [];
    const held = objects.filter((object) => object.type !== 'project').map(toWorkRecord);
    const props: PropsWriter = {
      data,
      t,
      items: () => held,
      replace: () => steps.push('replace'),
      reloadQuietly: async () => void steps.push('reload'),
      notifyChanged: () => steps.push('notify'),
      showMessage: (text) => text !== '' && messages.push(text),
      onDatesChanged: onDatesChanged === undefined ? undefined : async (...args) => (steps.push('dates'), onDatesChanged(...args)),
    };
    return { data, steps, messages, writer: props, stored: (id: string) => JSON.parse(data.store.get(id)!.props) };
  }
  const task = (props: Record<string, unknown>) => stored('t', { type: 'task', props: JSON.stringify(props), updated_at: 5 });

  it('sets and removes members, then moves dependants before reloading', async () => {
    const hook = vi.fn();
    const rig = writer([task({ status: 'todo', due: '2026-03-02', team: 'core' })], hook);
    expect(await writeItemProps(rig.writer, 't', { due: '2026-03-04', team: '' })).toBe(true);
    expect(rig.stored('t')).toEqual({ status: 'todo', due: '2026-03-04' });
    expect(rig.steps).toEqual(['replace', 'dates', 'reload', 'notify']);
    expect(hook.mock.calls[0][1]).toEqual({ status: 'todo', due: '2026-03-04' });
    expect(hook.mock.calls[0][0].props.due).toBe('2026-03-02');
  });

  it('calls no hook when no date changed', async () => {
    const hook = vi.fn();
    const rig = writer([task({ status: 'todo', due: '2026-03-02' })], hook);
    await writeItemProps(rig.writer, 't', { status: 'done' });
    expect(hook).not.toHaveBeenCalled();
  });

  it('on a refused write moves nothing: a conflict reloads and explains, another error shows its text', async () => {
    const hook = vi.fn();
    const rig = writer([task({ due: '2026-03-02' })], hook);
    rig.data.store.get('t')!.updated_at = 6;
    expect(await writeItemProps(rig.writer, 't', { due: '2026-03-09' })).toBe(false);
    expect([rig.steps, rig.messages, rig.stored('t')]).toEqual([['reload'], [CONFLICT_NOTICE], { due: '2026-03-02' }]);
    rig.data.objects.update = () => Promise.reject(new Error('database is locked'));
    await writeItemProps(rig.writer, 't', { due: '2026-03-09' });
    expect(rig.messages.at(-1)).toBe('database is locked');
    expect(hook).not.toHaveBeenCalled();
  });

  describe('after a conflict in the planning edit card', () => {
    const milestone = (props: Record<string, unknown>) => stored('m', { type: 'milestone', props: JSON.stringify(props), updated_at: 5 });
    // The card was opened on `original`; meanwhile the store got `elsewhere`.
    async function save(original: Record<string, unknown>, elsewhere: Record<string, unknown>, changes: Record<string, unknown>) {
      const rig = writer([milestone(original)]);
      Object.assign(rig.data.store.get('m')!, { props: JSON.stringify(elsewhere), updated_at: 9 });
      const saved = await writeItemProps(rig.writer, 'm', changes, { mode: 'merge' });
      return { saved, props: rig.stored('m'), messages: rig.messages };
    }

    it('keeps what changed elsewhere and puts the card\'s changes on top', async () => {
      const result = await save({ status: 'planned', targetDate: '2026-04-01', owner: 'ann' }, { status: 'completed', targetDate: '2026-04-01', owner: 'ann' }, { targetDate: '2026-04-08', owner: undefined });
      expect(result).toEqual({ saved: true, props: { status: 'completed', targetDate: '2026-04-08' }, messages: [] });
    });

    it('writes nothing when a member changed in both places', async () => {
      const elsewhere = { status: 'planned', targetDate: '2026-05-01' };
      const result = await save({ status: 'planned', targetDate: '2026-04-01' }, elsewhere, { targetDate: '2026-04-08' });
      expect(result).toEqual({ saved: false, props: elsewhere, messages: [CHANGED_ELSEWHERE] });
    });
  });
});
