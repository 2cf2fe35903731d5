import { describe, expect, it } from 'vitest';

import { statusLabel, typeLabel, viewLabel } from '../../../common/work/labels';
import { pl } from '../../../i18n/pl';
import { WORK_MODELS } from '../../../common/work/models';
import {
  canonicalStatus,
  firstOpenStatus,
  isDoneStatus,
  statusesOfRecords,
  statusForWrite,
  statusOptions,
  withCurrentOption,
  type WorkType,
} from '../../../common/work/status';

const builtIn: WorkType[] = WORK_MODELS.map((model) => ({ name: model.name, schema: JSON.stringify({ fields: model.fields }) }));
const types: WorkType[] = [
  ...builtIn,
  { name: 'note', schema: '{"fields":{"mood":{"type":"text"}}}' },
  { name: 'free', schema: '{"fields":{"status":{"type":"text"}}}' },
  { name: 'broken', schema: '{not json' },
];
const simple = { statusSet: 'simple' };

describe('status rules', () => {
  it.each([
    ['done', true],
    ['  Resolved ', true],
    ['CANCELED', true],
    ['merged', true],
    ['in-progress', false],
    ['', false],
    [true, false],
    [null, false],
  ])('done status %j → %s', (value, done) => {
    expect(isDoneStatus(value)).toBe(done);
  });

  it.each([
    ['task', null, 'triage'],
    ['task', simple, 'todo'],
    ['issue', simple, 'triage'],
    ['project', null, 'planned'],
    ['milestone', null, 'planned'],
    ['note', null, undefined],
    ['broken', null, undefined],
  ])('first open status of %s in %j is %s', (type, container, expected) => {
    expect(firstOpenStatus(types, type, container)).toBe(expected);
  });

  it('reduces a task under a simple container to the simple set the schema offers', () => {
    expect(statusOptions(types, 'task', simple)).toEqual(['todo', 'in-progress', 'blocked', 'done']);
    const narrow: WorkType[] = [{ name: 'task', schema: '{"fields":{"status":{"type":"select","options":["done","open","blocked"]}}}' }];
    expect(statusOptions(narrow, 'task', simple)).toEqual(['blocked', 'done']);
    const none: WorkType[] = [{ name: 'task', schema: '{"fields":{"status":{"type":"select","options":["a","b"]}}}' }];
    expect(statusOptions(none, 'task', simple)).toEqual(['a', 'b']);
    expect(statusOptions(types, 'task', { statusSet: 'all' })).toHaveLength(13);
  });

  it.each([
    ['task', 'DONE', { kind: 'value', value: 'done' }],
    ['task', ' In-Progress ', { kind: 'value', value: 'in-progress' }],
    ['task', 'shipped', { kind: 'unavailable' }],
    ['task', '   ', { kind: 'empty' }],
    ['note', 'done', { kind: 'unavailable' }],
    ['missing', 'done', { kind: 'unavailable' }],
    ['free', ' Anything ', { kind: 'value', value: 'Anything' }],
  ])('canonical status of %s %j', (type, value, expected) => {
    expect(canonicalStatus(types, type, value)).toEqual(expected);
  });

  it('refuses an unavailable status for a write', () => {
    expect(statusForWrite(types, 'task', 'DONE')).toBe('done');
    expect(statusForWrite(types, 'task', '')).toBe('');
    expect(() => statusForWrite(types, 'task', 'shipped')).toThrow('This status is unavailable for this item type.');
    expect(() => statusForWrite(types, 'note', 'done')).toThrow('This status is unavailable for this item type.');
  });

  it('unions statuses of records and appends a missing current value', () => {
    expect(statusesOfRecords(types, ['milestone', 'release', 'milestone'], ['custom', 'planned'])).toEqual([
      'custom',
      'planned',
      'in-progress',
      'completed',
      'ready',
      'released',
    ]);
    expect(withCurrentOption(['todo', 'done'], 'DONE')).toEqual(['todo', 'done']);
    expect(withCurrentOption(['todo'], 'Later')).toEqual(['todo', 'Later']);
  });
});

describe('labels', () => {
  const t = (text: string) => `«${text}»`;
  it.each([
    ['open', '«Open (status)»'],
    ['TODO', '«To do»'],
    ['review', '«In review»'],
    ['in-progress', '«In progress»'],
    ['on_hold', '«On hold»'],
    ['waitingOnClient', '«Waiting On Client»'],
  ])('status %s shows %s', (value, label) => {
    expect(statusLabel(value, t)).toBe(label);
  });

  it('drops " (status)" from the translated "Open"', () => {
    expect(statusLabel('open', (text) => (text === 'Open (status)' ? 'Otwarte (status)' : text))).toBe('Otwarte');
  });

  it.each([
    ['acme.reading.book', 'Book'],
    ['acme.', '«Untitled»'],
    ['todo', '«To do»'],
    ['Review', '«In review»'],
    ['urgent', '«Urgent»'],
    ['backlog', '«Backlog»'],
    ['targetDate', 'Target Date'],
    ['story_points', 'Story points'],
    ['v2Score', 'V2 Score'],
  ])('view label of %s is %s', (text, label) => {
    expect(viewLabel(text, t)).toBe(label);
  });

  // A type picker in Polish names the built-in types in Polish and keeps a plugin's own type as written.
  const polish = (text: string) => (typeof pl[text] === 'string' ? (pl[text] as string) : text);
  it.each([
    ['task', 'Zadanie'],
    ['issue', 'Zgłoszenie'],
    ['financial_entry', 'Wpis finansowy'],
    ['acme.reading.book', 'Book'],
    ['', 'Bez tytułu'],
  ])('type label of %j in Polish is %s', (type, label) => {
    expect(typeLabel(type, polish)).toBe(label);
  });
});
