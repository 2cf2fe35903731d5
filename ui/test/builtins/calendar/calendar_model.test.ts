// The project calendar's rules: days an event covers, the month grid and its
// fetch window, the event form's saving, linked calendars (link, unlink,
// reconcile, the command errors) and reminders.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { configureProjectCalendar, reconcile, readProjectCalendars, unlinkProjectCalendar, LINKS_KEY, type ProjectCalendars } from '../../../builtins/calendar/links';
import { editEventForm, newEventForm, saveEvent, END_BEFORE_START, INVALID_TIME, TITLE_REQUIRED } from '../../../builtins/calendar/events';
import { daysCovered, fetchWindow, monthGrid, shiftDateText, MAX_EVENT_DAYS } from '../../../builtins/calendar/month';
import { FIRED_KEY, ReminderTicker, type ReminderHost } from '../../../builtins/calendar/reminders';
import { fetchedCalendarIds } from '../../../builtins/calendar/tab_data';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { englishT } from '../english_t';
import { memoryData, stored, type MemoryData } from '../memory_data';

const saved = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Europe/Warsaw';
});
afterAll(() => {
  process.env.TZ = saved;
});

describe('days an event covers', () => {
  it.each([
    ['an all-day end is exclusive', { start: '2026-03-02', end: '2026-03-04', allDay: true }, ['2026-03-02', '2026-03-03']],
    ['a timed end at local midnight is exclusive', { start: '2026-03-02T22:00', end: '2026-03-03T00:00', allDay: false }, ['2026-03-02']],
    ['a timed end past midnight counts its day', { start: '2026-03-02T22:00', end: '2026-03-03T00:30', allDay: false }, ['2026-03-02', '2026-03-03']],
    ['an end before the start leaves the start day', { start: '2026-03-05', end: '2026-03-01', allDay: true }, ['2026-03-05']],
    ['a date-time with an offset is its local day', { start: '2026-03-02T23:30:00-05:00', end: '', allDay: false }, ['2026-03-03']],
    ['a start that is no date covers nothing', { start: 'next week', end: '2026-03-04', allDay: true }, []],
  ])('%s', (_, event, days) => {
    expect(daysCovered(event)).toEqual(days);
  });

  it('stops at 46 days and at the grid', () => {
    const long = { start: '2026-01-01', end: '2026-12-31', allDay: true };
    const days = daysCovered(long);
    expect([days.length, days[0], days[MAX_EVENT_DAYS - 1]]).toEqual([46, '2026-01-01', '2026-02-15']);
    expect(daysCovered({ start: '2026-02-20', end: '2026-03-03', allDay: true }, { first: '2026-02-23', last: '2026-03-01' })).toEqual([
      '2026-02-23',
      '2026-02-24',
      '2026-02-25',
      '2026-02-26',
      '2026-02-27',
      '2026-02-28',
      '2026-03-01',
    ]);
  });
});

describe('month grid and fetch window', () => {
  it('March 2026 in Warsaw runs six weeks from Monday, each end with its own offset', () => {
    const grid = monthGrid('2026-03-01');
    expect([grid.days.length, grid.days[0], grid.days[41]]).toEqual([42, '2026-02-23', '2026-04-05']);
    expect(fetchWindow(grid)).toEqual({ timeMin: '2026-02-23T00:00:00+01:00', timeMax: '2026-04-05T23:59:59+02:00' });
  });

  it('a February starting on Monday needs four weeks', () => {
    const grid = monthGrid('2027-02-01');
    expect([grid.days.length, grid.days[0], grid.days[27]]).toEqual([28, '2027-02-01', '2027-02-28']);
  });

  it('dragging shifts the date part by calendar days and keeps the time text', () => {
    expect([
      shiftDateText('2026-03-28T09:30', 1),
      shiftDateText('2026-05-01T09:00:00+02:00', -1),
      shiftDateText('2026-03-31', 1),
      shiftDateText('soon', 3),
    ]).toEqual(['2026-03-29T09:30', '2026-04-30T09:00:00+02:00', '2026-04-01', 'soon']);
  });
});

describe('saving an event', () => {
  const timed = { ...newEventForm('2026-05-01'), title: 'Review', allDay: false };

  it.each([
    ['a blank title', { ...timed, title: '  ' }, TITLE_REQUIRED],
    ['an hour past 23', { ...timed, startTime: '24:00' }, INVALID_TIME],
    ['minutes past 59', { ...timed, endTime: '10:60' }, INVALID_TIME],
    ['a time without minutes', { ...timed, startTime: '9' }, INVALID_TIME],
    ['a day that does not exist', { ...timed, startDay: '2026-02-30' }, INVALID_TIME],
    ['an end time before the start', { ...timed, startTime: '11:00', endTime: '10:00' }, END_BEFORE_START],
    ['an end day before the start', { ...newEventForm('2026-05-02'), title: 'x', endDay: '2026-05-01' }, END_BEFORE_START],
  ])('refuses %s', (_, form, error) => {
    expect(saveEvent(form, null)).toEqual({ ok: false, error });
  });

  it('writes fresh texts for a new event and keeps an unchanged stored start', () => {
    expect(saveEvent({ ...timed, startTime: '9:05', reminder: '5-min-before', linkedObjectId: 'task-1' }, null)).toEqual({
      ok: true,
      title: 'Review',
      props: { start: '2026-05-01T09:05', end: '2026-05-01T10:00', allDay: false, reminder: '5-min-before', linkedObjectId: 'task-1' },
    });
    expect(saveEvent({ ...newEventForm('2026-05-01'), title: ' Trip ' }, null)).toEqual({
      ok: true,
      title: 'Trip',
      props: { start: '2026-05-01', end: '2026-05-01', allDay: true, reminder: 'none' },
    });

    const props = { start: '2026-05-01T09:00:00+02:00', end: '2026-05-01T10:00:00+02:00', allDay: false, reminder: 'none', linkedObjectId: 'old', colour: 'red' };
    const form = editEventForm('Old title', props, '2026-05-01');
    expect(saveEvent({ ...form, title: 'New title', linkedObjectId: '' }, props)).toEqual({
      ok: true,
      title: 'New title',
      props: { colour: 'red', start: '2026-05-01T09:00:00+02:00', end: '2026-05-01T10:00:00+02:00', allDay: false, reminder: 'none' },
    });
    // A changed time writes a fresh text; the untouched end keeps its own.
    expect(saveEvent({ ...form, startTime: '09:30' }, props)).toMatchObject({ props: { start: '2026-05-01T09:30', end: '2026-05-01T10:00:00+02:00' } });
  });
});

function container(props: Record<string, unknown>): PluginObject {
  return stored('p1', { type: 'project', props: JSON.stringify(props), updated_at: 5 });
}

// Writes through `memoryData`, refusing a stale expected version as the store does.
function versioned(data: MemoryData): MemoryData {
  const update = data.objects.update.bind(data.objects);
  data.objects.update = async (id, changes, expected?: number) => {
    if (expected !== undefined && data.store.get(id)?.updated_at !== expected) {
      throw new Error('conflict');
    }
    return update(id, changes);
  };
  return data;
}

function linksOf(data: MemoryData): ProjectCalendars {
  return JSON.parse(data.store.get('p1')!.props)[LINKS_KEY];
}

describe('linked calendars', () => {
  it.each([
    ['a missing projectId', {}, 'projectId is required'],
    ['a projectId that is no text', { projectId: 7 }, 'projectId is required'],
    ['an unknown container', { projectId: 'gone' }, 'Project not found: gone'],
  ])('configuring refuses %s', async (_, input, error) => {
    await expect(configureProjectCalendar(memoryData([container({})]), input)).rejects.toThrow(error);
  });

  it.each([
    ['a missing projectId', { connectionId: 'google:a' }, 'projectId is required'],
    ['a missing connectionId', { projectId: 'p1' }, 'connectionId is required'],
    ['an unknown container', { projectId: 'gone', connectionId: 'google:a' }, 'Project not found: gone'],
  ])('unlinking refuses %s', async (_, input, error) => {
    await expect(unlinkProjectCalendar(memoryData([container({})]), input)).rejects.toThrow(error);
  });

  it('links replace by id at the end, keep other members, and writes started together all land', async () => {
    const data = versioned(memoryData([container({ color: 'blue', [LINKS_KEY]: { version: 3, connections: 'bad', assignments: [{ x: 1 }] } })]));
    const answers = await Promise.all([
      configureProjectCalendar(data, { projectId: 'p1', calendarId: 'cal_a', calendarName: 'Team' }),
      configureProjectCalendar(data, { projectId: 'p1', provider: 'outlook', calendarId: 'cal_b', visible: false }),
      configureProjectCalendar(data, { projectId: 'p1', provider: 'google', calendarId: 'cal_a', color: '#f00' }),
    ]);
    expect(answers[2]).toEqual({ pluginId: 'corvane.calendar', projectId: 'p1', config: linksOf(data) });
    expect(linksOf(data)).toEqual({
      version: 1,
      connections: [
        { id: 'outlook:cal_b', provider: 'outlook', calendarId: 'cal_b', visible: false },
        { id: 'google:cal_a', provider: 'google', calendarId: 'cal_a', color: '#f00', visible: true },
      ],
      assignments: [{ x: 1 }],
    });
    expect(JSON.parse(data.store.get('p1')!.props).color).toBe('blue');

    await configureProjectCalendar(data, { projectId: 'p1', provider: 'other', connectionId: '' });
    const unlinked = await unlinkProjectCalendar(data, { projectId: 'p1', connectionId: 'outlook:cal_b' });
    expect(unlinked.config.connections.map((entry) => entry.id)).toEqual(['google:cal_a', 'google:default']);
  });

  it('a hidden connection stays linked and is not fetched', () => {
    const links = readProjectCalendars({
      [LINKS_KEY]: {
        connections: [
          { id: 'google:a', provider: 'google', calendarId: 'cal_a', visible: false },
          { id: 'google:b', provider: 'google', calendarId: 'cal_b', visible: true },
          { id: 'google:c', provider: 'google', calendarId: 'cal_c' },
          { id: 'google:default', provider: 'google' },
          { id: 'outlook:d', provider: 'outlook', calendarId: 'cal_d' },
        ],
      },
    });
    expect([fetchedCalendarIds(links, 'google'), fetchedCalendarIds(links, 'outlook')]).toEqual([['cal_b', 'cal_c'], ['cal_d']]);
  });

  it('reconciling re-points a vanished calendar by name and removes one without a match', () => {
    const links = readProjectCalendars({
      [LINKS_KEY]: {
        version: 1,
        connections: [
          { id: 'google:cal_old', provider: 'google', calendarId: 'cal_old', calendarName: 'Team', visible: false },
          { id: 'google:cal_gone', provider: 'google', calendarId: 'cal_gone', calendarName: 'Gone' },
          { id: 'google:cal_kept', provider: 'google', calendarId: 'cal_kept', calendarName: 'Kept' },
          { id: 'outlook:cal_x', provider: 'outlook', calendarId: 'cal_x' },
          { id: 'google:default', provider: 'google' },
        ],
      },
    });
    const listed = [
      { id: 'cal_kept', name: 'Kept', color: null },
      { id: 'cal_new', name: 'Team', color: '#0a0' },
    ];
    expect(reconcile(links, 'google', listed).connections).toEqual([
      { id: 'google:cal_kept', provider: 'google', calendarId: 'cal_kept', calendarName: 'Kept' },
      { id: 'outlook:cal_x', provider: 'outlook', calendarId: 'cal_x' },
      { id: 'google:default', provider: 'google' },
      { id: 'google:cal_new', provider: 'google', calendarId: 'cal_new', calendarName: 'Team', color: '#0a0' },
    ]);
  });
});

describe('reminders', () => {
  // 1 March 2026 09:00 in Warsaw (read once the zone is set).
  let nineToday = 0;
  beforeAll(() => {
    nineToday = new Date(2026, 2, 1, 9, 0).getTime();
  });
  const event = (props: Record<string, unknown>) =>
    stored('e1', { type: 'calendar_event', title: 'Standup', props: JSON.stringify({ start: '2026-03-02T09:00', reminder: '1-day-before', ...props }) });

  function rig(data: MemoryData, clock: { now: number }) {
    const shown: string[] = [];
    const host: ReminderHost = {
      data: data as unknown as ReminderHost['data'],
      notify: (title, body) => void shown.push(`${title} | ${body}`),
      t: englishT,
      formatMoment: (moment) => moment.toISOString(),
      now: () => clock.now,
    };
    return { shown, ticker: new ReminderTicker(host) };
  }

  const notifications = (data: MemoryData) => [...data.store.values()].filter((object) => object.type === 'notification');

  it('1 day before fires once from 09:00 the day before, and not again after a restart', async () => {
    const data = memoryData([event({})]);
    const clock = { now: nineToday - 60_000 };
    const first = rig(data, clock);
    await first.ticker.tick();
    expect(first.shown).toEqual([]);
    clock.now = nineToday;
    await first.ticker.tick();
    await first.ticker.tick();
    expect(first.shown).toEqual(['Standup | Starts 2026-03-02T08:00:00.000Z']);
    expect(JSON.parse(data.store.get('e1')!.props)[FIRED_KEY]).toBe('1-day-before:2026-03-02T09:00');
    expect(notifications(data).map((object) => [object.title, JSON.parse(object.props)])).toEqual([
      ['Standup', { body: 'Starts 2026-03-02T08:00:00.000Z', read: false, at: nineToday }],
    ]);

    clock.now = nineToday + 86_400_000;
    const restarted = rig(data, clock);
    await restarted.ticker.tick();
    expect(restarted.shown).toEqual([]);
  });

  it.each([
    ['before its time', { reminder: 'at-time' }, -1],
    ['more than a day late', { reminder: 'at-time' }, 86_400_001],
    ['with no reminder', { reminder: 'none' }, 0],
    ['with no start', { start: '', reminder: 'at-time' }, 0],
    ['already marked', { reminder: 'at-time', [FIRED_KEY]: 'at-time:2026-03-02T09:00' }, 0],
  ])('shows nothing %s', async (_, props, lateBy) => {
    const data = memoryData([event(props)]);
    const { shown, ticker } = rig(data, { now: new Date(2026, 2, 2, 9, 0).getTime() + lateBy });
    await ticker.tick();
    expect(shown).toEqual([]);
  });

  it('a refused mark write shows once and is written on a later tick from a fresh read', async () => {
    const data = memoryData([event({ reminder: 'at-time', start: '2026-03-01T09:00' })]);
    const update = data.objects.update.bind(data.objects);
    let refusals = 2;
    data.objects.update = async (id, changes, expected?: number) => {
      if (refusals > 0) {
        refusals -= 1;
        throw new Error('conflict');
      }
      expect(expected).toBe(data.store.get(id)!.updated_at);
      return update(id, changes);
    };
    const { shown, ticker } = rig(data, { now: nineToday + 60_000 });
    await Promise.all([ticker.tick(), ticker.tick()]);
    await ticker.tick();
    await ticker.tick();
    expect(shown).toEqual(['Standup | Starting now — 2026-03-01T08:00:00.000Z']);
    expect(notifications(data)).toHaveLength(1);
    expect(JSON.parse(data.store.get('e1')!.props)[FIRED_KEY]).toBe('at-time:2026-03-01T09:00');
  });

  it('an untitled event is an "Event reminder"', async () => {
    const data = memoryData([stored('e2', { type: 'calendar_event', title: ' ', props: JSON.stringify({ start: '2026-03-01', reminder: 'at-time' }) })]);
    const { shown, ticker } = rig(data, { now: nineToday });
    await ticker.tick();
    expect(shown).toEqual(['Event reminder | Starting now — 2026-02-28T23:00:00.000Z']);
  });
});
