import { describe, expect, it } from 'vitest';

import {
  boardStatuses,
  creatableTypes,
  createPreset,
  displayedRecords,
  emptyStatusCount,
  menuPlacement,
  NO_STATUS,
  priorityOptions,
  statusColumns,
  type DisplayOptions,
} from '../../../builtins/views/records_model';
import type { ViewRecord } from '../../../common/work/views';
import { record, titles, TYPES } from './fixtures';

const options = (patch: Partial<DisplayOptions> = {}): DisplayOptions => ({
  search: '',
  layout: 'gallery',
  sort: undefined,
  types: TYPES,
  priorities: priorityOptions(TYPES, undefined),
  locale: 'pl',
  ...patch,
});

describe('displayed records', () => {
  const byTitle = [record('żaba'), record('Zebra'), record('ábaco'), record('apple')];
  const byDue = [record('none'), record('date', { date: '2026-03-01' }), record('due', { due: '2026-01-05', targetDate: '2020-01-01' }), record('target', { targetDate: '2026-02-01' })];
  const byPriority = [record('odd', { priority: 'someday' }), record('low', { priority: 'LOW' }), record('urgent', { priority: 'urgent' }), record('unset')];
  const byCreation = [record('second', {}, { created_at: 20 }), record('first', {}, { created_at: 10 })];
  it.each([
    ['title in locale order', byTitle, { field: 'title', dir: 'asc' }, ['ábaco', 'apple', 'Zebra', 'żaba']],
    ['due from due, targetDate, date; missing last', byDue, { field: 'due', dir: 'asc' }, ['due', 'target', 'date', 'none']],
    ['due descending puts missing first', byDue, { field: 'due', dir: 'desc' }, ['none', 'date', 'target', 'due']],
    ['priority by option position, ignoring case, unknown after', byPriority, { field: 'priority', dir: 'asc' }, ['low', 'urgent', 'odd', 'unset']],
    ['created_at ascending without a sort', byCreation, undefined, ['first', 'second']],
  ] as const)('%s', (_, records, sort, expected) => {
    expect(titles(displayedRecords(records, options({ sort })))).toEqual(expected);
  });

  it('keeps titles holding the search text and, on kanban and list, only types with a status field', () => {
    const records = [record('Write report'), record('report note', {}, { type: 'note' }), record('Other')];
    expect(titles(displayedRecords(records, options({ search: 'REPORT' })))).toEqual(['Write report', 'report note']);
    expect(titles(displayedRecords(records, options({ search: 'report', layout: 'kanban' })))).toEqual(['Write report']);
    expect(titles(displayedRecords(records, options({ layout: 'table', sort: { field: 'title', dir: 'desc' } })))).toEqual(titles(records));
  });

  it('takes priority options from the type filter, else low/medium/high', () => {
    expect(priorityOptions(TYPES, 'issue')).toEqual(['none', 'low', 'medium', 'high', 'urgent']);
    expect(priorityOptions(TYPES, 'note')).toEqual(['low', 'medium', 'high']);
  });
});

describe('status columns', () => {
  const taskOptions = boardStatuses(TYPES, 'task', [], null);
  it('shows every option on kanban with extra statuses and "No status" after, review before done', () => {
    const records = [record('a', { status: 'DONE' }), record('b', { status: 'shipped' }), record('c'), record('d', { status: ' ' })];
    const columns = statusColumns(records, taskOptions, 'kanban');
    expect(columns.slice(-3)).toEqual(['merged', 'shipped', NO_STATUS]);
    expect(columns.indexOf('review')).toBe(columns.indexOf('done') - 1);
    expect(columns).toHaveLength(taskOptions.length + 2);
  });

  it('shows on list only the options in use, in option order', () => {
    const records = [record('a', { status: 'blocked' }), record('b', { status: 'Todo' }), record('c', { status: 'later' })];
    expect(statusColumns(records, taskOptions, 'list')).toEqual(['todo', 'blocked', 'later']);
  });

  it('unites the type filter type statuses with those of the records, and counts the unused ones', () => {
    const records = [record('bug', { status: 'resolved' }, { type: 'issue' }), record('t', { status: 'todo' })];
    const statuses = boardStatuses(TYPES, undefined, records, null);
    expect(statuses.slice(0, taskOptions.length)).toEqual(taskOptions);
    expect(statuses).toContain('resolved');
    expect(emptyStatusCount(statuses, records)).toBe(statuses.length - 2);
    expect(boardStatuses(TYPES, 'task', [], { statusSet: 'simple' })).toEqual(['todo', 'in-progress', 'blocked', 'done']);
  });
});

describe('create presets', () => {
  const view = (patch: Partial<ViewRecord> = {}): ViewRecord => ({ id: 'v', layout: 'kanban', typeFilter: 'task', ...patch });
  const creatable = creatableTypes(TYPES, false, []);
  it.each([
    ['the first shown column from the toolbar', view(), { kind: 'toolbar', layout: 'kanban', firstColumn: 'blocked' }, { type: 'task', status: 'blocked' }],
    ['"No status" as the first column gives the first open status', view(), { kind: 'toolbar', layout: 'kanban', firstColumn: NO_STATUS }, { type: 'task', status: 'triage' }],
    ['a column status the type cannot take picks the first type that can', view(), { kind: 'column', status: 'resolved' }, { type: 'issue', status: 'resolved' }],
    ['the "No status" column gives the first open status', view(), { kind: 'column', status: NO_STATUS }, { type: 'task', status: 'triage' }],
    ['table column filters give status and priority', view({ layout: 'table' }), { kind: 'toolbar', layout: 'table', columnFilters: { status: 'Blocked', priority: 'high', title: 'x' } }, { status: 'blocked', priority: 'high' }],
    [
      'filter defaults when the opener passes nothing',
      view({ typeFilter: undefined, layout: 'gallery', query: { kind: 'group', combinator: 'and', children: [{ kind: 'condition', field: 'type', operator: 'equals', value: 'issue' }, { kind: 'condition', field: 'priority', operator: 'equals', value: 'low' }] } }),
      { kind: 'toolbar', layout: 'gallery' },
      { type: 'issue', status: 'triage', priority: 'low' },
    ],
    ['a type scope gives the type', view({ typeFilter: undefined, source: { version: 1, scope: { kind: 'type', type: 'project' } } }), { kind: 'toolbar', layout: 'gallery' }, { type: 'project', status: 'planned' }],
    ['a type without a status field gets none', view({ typeFilter: 'note' }), { kind: 'toolbar', layout: 'kanban', firstColumn: 'todo' }, { type: 'note', status: '' }],
  ] as const)('%s', (_, target, opener, expected) => {
    expect(createPreset(target, opener, TYPES, creatable, null)).toMatchObject(expected);
  });

  it('uses the simple set of a "simple" container for the first open status', () => {
    expect(createPreset(view(), { kind: 'column', status: NO_STATUS }, TYPES, creatable, { statusSet: 'simple' }).status).toBe('todo');
  });

  it('offers all types but space and dashboard; embedded only task, issue, note and loaded types', () => {
    const types = [...TYPES, { name: 'space', schema: '{}' }, { name: 'dashboard', schema: '{}' }];
    expect(creatableTypes(types, false, [])).toEqual(['task', 'issue', 'project', 'milestone', 'cycle', 'release', 'note']);
    expect(creatableTypes(types, true, [record('m', {}, { type: 'milestone' })])).toEqual(['task', 'issue', 'milestone', 'note']);
  });
});

describe('context menu placement', () => {
  it.each([
    ['in the open', 100, 100, { left: 100, top: 100, submenusLeft: false }],
    ['near the right edge', 1900, 100, { left: 1720, top: 100, submenusLeft: true }],
    ['within 420 px of the right edge', 1550, 100, { left: 1550, top: 100, submenusLeft: true }],
    ['near the bottom edge', 100, 1000, { left: 100, top: 830, submenusLeft: false }],
  ])('%s', (_, x, y, expected) => {
    expect(menuPlacement(x, y, 1920, 1080)).toEqual(expected);
  });
});
