import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { addDaysToDay, today } from '../../../../common/dates';
import { WORK_MODELS } from '../../../../common/work/models';
import { buildOverview, captureStatus, checklistSources, daysUntil, dueOf, mayHoldChecklist, priorityRank } from '../../../../builtins/views/workspace_dashboard/model';
import type { PluginObject } from '../../../../plugins/corvane-plugin-api';
import { stored } from '../../memory_data';

const SPACE = 'space';
const collator = new Intl.Collator('en');

function object(id: string, type: string, parent: string, props: Record<string, unknown> = {}, fields: Partial<PluginObject> = {}) {
  return stored(id, { type, parent_id: parent, props: JSON.stringify(props), ...fields });
}

const titles = (rows: ReadonlyArray<{ object: PluginObject }>) => rows.map((row) => row.object.title);

// Each zone's "now" sits a few days before a clock change, so the two-week
// window holds a 23-hour (Los Angeles, March) or 25-hour (Sydney, April) day.
describe.each([
  ['America/Los_Angeles', [2026, 2, 5, 22, 30]],
  ['Australia/Sydney', [2026, 3, 2, 0, 15]],
] as const)('workspace dashboard in %s', (zone, [year, month, day, hour, minute]) => {
  const previous = process.env.TZ;
  let now: Date;
  let day0: string;
  const on = (offset: number) => addDaysToDay(day0, offset)!;
  beforeAll(() => {
    process.env.TZ = zone;
    now = new Date(year, month, day, hour, minute);
    day0 = today(now);
  });
  afterAll(() => {
    process.env.TZ = previous;
  });

  const overview = (objects: PluginObject[], ignored: string[] = []) => buildOverview({ spaceId: SPACE, objects, ignored, now, collator });

  it.each([
    [-3, 'overdue'],
    [-1, 'overdue'],
    [0, 'today'],
    [1, 'next7'],
    [7, 'next7'],
    [8, 'later'],
    [14, 'later'],
    [15, null],
  ] as const)('a task due in %i days is listed under %s', (offset, section) => {
    const shown = overview([object('t', 'task', SPACE, { status: 'todo', due: on(offset) })]);
    const where = (['overdue', 'today', 'next7', 'later'] as const).filter((name) => shown[name].length > 0);
    expect(where).toEqual(section === null ? [] : [section]);
    expect(shown.undated).toEqual([]);
    if (section !== null) {
      expect(shown[section][0].days).toBe(offset);
    }
  });

  it('counts calendar days, reads date-times at their own time and takes targetDate when due names no real day', () => {
    expect(daysUntil(dueOf({ due: on(10) })!, now)).toBe(10);
    expect(daysUntil(dueOf({ due: `${on(2)}T23:59:00` })!, now)).toBe(2);
    expect(daysUntil(dueOf({ due: `${on(2)}Tlater` })!, now)).toBe(2);
    expect(dueOf({ due: '2026-02-30' })).toBeNull();
    expect(dueOf({ due: '2026-02-30', targetDate: on(3) })).toEqual(dueOf({ due: on(3) }));
    expect(dueOf({ due: `${on(1)} 09:00` })).toBeNull();
    expect(dueOf({ due: 20260301 })).toBeNull();
  });

  it('leaves work in a completed project out of every count and of "No due date"', () => {
    const shown = overview([
      object('done-project', 'project', SPACE, { status: 'completed' }),
      object('folder', 'folder', 'done-project'),
      object('late', 'task', 'folder', { status: 'open', due: on(-1) }),
      object('loose', 'issue', 'done-project', { status: 'triage' }),
      object('live', 'task', SPACE, { status: 'open' }),
    ]);
    expect(shown.metrics).toEqual({ overdue: 0, today: 0, next7: 0, undated: 1 });
    expect(titles(shown.undated)).toEqual(['live']);
    expect(shown.projectSummaries).toEqual([]);
  });

  it('treats 30 February as no due date and skips done work and non-work types', () => {
    const shown = overview([
      object('feb', 'task', SPACE, { status: 'todo', due: '2026-02-30' }),
      object('done', 'task', SPACE, { status: 'Done', due: on(0) }),
      object('note', 'note', SPACE, { due: on(0) }),
      object('cycle', 'cycle', SPACE, { status: 'active', targetDate: on(0) }),
    ]);
    expect(titles(shown.undated)).toEqual(['feb']);
    expect(titles(shown.today)).toEqual(['cycle']);
  });

  it('orders a section by days, then priority, then title; "No due date" by priority', () => {
    const shown = overview([
      object('b low', 'task', SPACE, { status: 'todo', priority: 'low', due: on(2) }),
      object('a none', 'task', SPACE, { status: 'todo', priority: 'none', due: on(2) }),
      object('urgent later', 'task', SPACE, { status: 'todo', priority: 'urgent', due: on(3) }),
      object('high', 'task', SPACE, { status: 'todo', priority: ' High ', due: on(2) }),
      object('u2', 'task', SPACE, { status: 'todo', priority: 'URGENT' }),
      object('u1', 'task', SPACE, { status: 'todo', priority: 'urgent' }),
      object('m', 'issue', SPACE, { status: 'open', priority: 'medium' }),
      object('x', 'issue', SPACE, { status: 'open', priority: 'someday' }),
    ]);
    expect(titles(shown.next7)).toEqual(['high', 'b low', 'a none', 'urgent later']);
    expect(titles(shown.undated)).toEqual(['u1', 'u2', 'm', 'x']);
    expect([priorityRank('in_progress'), priorityRank('Urgent'), priorityRank(3)]).toEqual([0, 4, 0]);
  });

  it('sums open work per open project up to the first closed one, largest first', () => {
    const shown = overview([
      object('outer', 'project', SPACE, { status: 'active' }, { title: 'Outer' }),
      object('inner', 'project', 'outer', { status: 'planned' }, { title: 'Inner' }),
      object('shut', 'project', 'inner', { status: 'closed' }),
      object('empty', 'project', SPACE, { status: 'active' }, { title: 'Empty' }),
      object('t1', 'task', 'inner', { status: 'todo', due: on(5) }),
      object('t2', 'task', 'inner', { status: 'todo', due: on(-2) }),
      object('t3', 'task', 'outer', { status: 'todo' }),
      object('t4', 'task', 'shut', { status: 'todo', due: on(-9) }),
      object('t5', 'task', 'inner', { status: 'done', due: on(-20) }),
    ]);
    expect(shown.projectSummaries.map((s) => [s.project.title, s.open, s.dated, s.earliestDays])).toEqual([
      ['Outer', 3, 2, -2],
      ['Inner', 2, 2, -2],
      ['Empty', 0, 0, null],
    ]);
    expect(shown.metrics.overdue).toBe(1);
  });

  it('reads an object again when its props change between drawings', () => {
    const before = overview([object('t', 'task', SPACE, { status: 'todo' })]);
    const after = overview([object('t', 'task', SPACE, { status: 'done' })]);
    expect([titles(before.undated).length, titles(after.undated).length]).toEqual([1, 0]);
  });

  it('lists triage, ignored work and the recent changes', () => {
    const shown = overview(
      [
        object('loose task', 'task', SPACE, { status: 'triage' }, { updated_at: 5 }),
        object('loose note', 'note', SPACE, {}, { updated_at: 9 }),
        object('deep', 'task', 'folder', { status: 'triage' }, { updated_at: 7 }),
        object('folder', 'folder', SPACE, {}, { updated_at: 99 }),
        object('issue', 'issue', SPACE, { status: 'open' }, { updated_at: 1 }),
      ],
      ['issue', 'gone'],
    );
    expect(shown.triage.map((o) => o.id)).toEqual(['issue', 'loose task']);
    expect(titles(shown.undated)).toEqual(['deep', 'loose task']);
    expect([shown.ignoredCount, shown.metrics.undated]).toEqual([1, 2]);
    expect(shown.recent.map((o) => o.id)).toEqual(['loose note', 'deep', 'loose task', 'issue']);
    expect(shown.empty).toBe(false);
    expect(overview([object('f', 'folder', SPACE)]).empty).toBe(true);
  });
});

describe('recently changed', () => {
  it('keeps the eight latest changes, newest first, equal times in their order', () => {
    const times = [3, 9, 9, 1, 7, 9, 2, 8, 5, 6, 4];
    const objects = times.map((updated_at, i) => stored(`n${i}`, { parent_id: SPACE, updated_at }));
    const { recent } = buildOverview({ spaceId: SPACE, objects, ignored: [], now: new Date(), collator });
    const expected = [...objects].sort((a, b) => b.updated_at - a.updated_at).slice(0, 8);
    expect(recent.map((o) => o.id)).toEqual(expected.map((o) => o.id));
  });
});

describe('captured task status', () => {
  it('is the first open task status of the workspace, else of the built-in task type', () => {
    const custom = { name: 'task', schema: JSON.stringify({ fields: { status: { type: 'select', options: ['', 'done', 'inbox'] } } }) };
    const builtin = WORK_MODELS.map((model) => ({ name: model.name, schema: JSON.stringify({ fields: model.fields }) }));
    expect([captureStatus([custom]), captureStatus(builtin), captureStatus([])]).toEqual(['inbox', 'triage', 'triage']);
  });
});

describe('checklist sources', () => {
  const doc = (...blocks: unknown[]) => JSON.stringify({ type: 'doc', content: blocks });
  const paragraph = (...texts: string[]) => ({ type: 'paragraph', content: texts.map((text) => ({ type: 'text', text })) });
  it.each([
    ['empty', '', false],
    ['a fresh note', doc({ type: 'paragraph' }), false],
    ['a document of empty lines', doc(paragraph(''), paragraph('')), false],
    ['markdown without a task', '# Plan\nsome words', false],
    ['a markdown task', 'intro\n- [ ] buy milk', true],
    ['markdown that only looks like JSON', '{ not json\n* [ ] call', true],
    ['a task line in a document', doc(paragraph('- [ ] check')), true],
    // Text is asked about even without "[ ]": a line may be split over text nodes.
    ['a line split over text nodes', doc(paragraph('- [', ' ] check')), true],
    ['a task node', doc({ type: 'taskItem', attrs: { checked: false }, content: [paragraph('call')] }), true],
    ['spaced JSON', '{ "type": "doc", "content": [ { "type": "text", "text" : "x" } ] }', true],
    // The index reads JSON escapes: a text key spelt with one is still text.
    ['a text key spelt with an escape', '{"type":"doc","content":[{"type":"taskItem","content":[{"type":"text","\\u0074ext":"call"}]}]}', true],
  ])('%s: %s', (_name, content, expected) => {
    expect(mayHoldChecklist(content)).toBe(expected);
  });

  it('asks about objects that are not ignored, not done and may hold a checklist', () => {
    const task = doc(paragraph('- [ ] one'));
    const objects = [
      stored('note', { content: task }),
      stored('empty', { content: doc(paragraph('')) }),
      stored('done', { content: task, props: '{"status":"done"}' }),
      stored('ignored', { content: task }),
      stored('folder', { type: 'folder', content: doc({ type: 'paragraph' }) }),
    ];
    expect(checklistSources(objects, ['ignored'])).toEqual(['note']);
  });
});
