import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  arrowEnds,
  arrowHead,
  arrowPoints,
  automaticWindow,
  barPlace,
  CIRCULAR_DEPENDENCY,
  DAY_MS,
  dateChanges,
  dayShift,
  dayText,
  dependencyChanges,
  endKey,
  gridlines,
  itemRange,
  monthWindow,
  readDependencies,
  readLabelWidth,
  reorderedRange,
  Schedule,
  shiftedRange,
  statusClass,
  steppedWindow,
  todayTime,
  windowLabel,
  type Range,
  type ScheduleEntry,
  type Zoom,
} from '../../../builtins/planning/timeline/schedule';
import { refusalText } from '../../../builtins/planning/timeline/timeline_actions';
import type { WorkRecord } from '../../../common/work/records';
import { seededRandom } from '../../seeded_random';

const fill = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
const day = (text: string) => Date.UTC(Number(text.slice(0, 4)), Number(text.slice(5, 7)) - 1, Number(text.slice(8, 10)));
const span = (from: string, to: string): Range => ({ start: day(from), end: day(to) });
const texts = (range: Range | null | undefined) => (range ? [dayText(range.start), dayText(range.end)] : null);

function record(id: string, props: Record<string, unknown>, type = 'task', title = id.toUpperCase()): WorkRecord {
  return { object: { id, type, title, props: JSON.stringify(props), created_at: 0, updated_at: 1, parent_id: 'p' }, props };
}

// The tables hold in every zone: the schedule works in calendar days.
describe.each(['America/Los_Angeles', 'Europe/Warsaw', 'Australia/Sydney'])('schedule in %s', (zone) => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = saved;
  });

  it.each([
    ['only a due date lasts one day', { due: '2026-03-02' }, ['2026-03-02', '2026-03-03']],
    ['start and due', { startDate: '2026-03-02', due: '2026-03-05' }, ['2026-03-02', '2026-03-05']],
    ['reversed dates run from the earlier', { startDate: '2026-03-05', due: '2026-03-02' }, ['2026-03-02', '2026-03-05']],
    ['only a start', { startDate: '2026-03-02' }, ['2026-03-02', '2026-03-03']],
    ['a date-time is its calendar day', { startDate: '2026-03-02T09:00', due: '2026-03-04T23:30:00+05:00' }, ['2026-03-02', '2026-03-04']],
    ['late evening stays on its day', { due: '2026-03-02T23:59' }, ['2026-03-02', '2026-03-03']],
    ['targetDate when due is absent', { targetDate: '2026-04-01', date: '2026-05-01' }, ['2026-04-01', '2026-04-02']],
    ['an empty due gives way to targetDate', { due: '', targetDate: '2026-04-01' }, ['2026-04-01', '2026-04-02']],
    ['a present invalid due does not', { due: 'soon', targetDate: '2026-04-01', startDate: '2026-03-30' }, ['2026-03-30', '2026-03-31']],
    ['neither', { status: 'todo' }, null],
    ['a day that does not exist', { due: '2026-02-30' }, null],
    ['not a string', { due: 20260302 }, null],
  ])('range: %s', (_, props, expected) => {
    expect(texts(itemRange(props))).toEqual(expected);
  });

  it('writes back the calendar date it read, and today is the local date', () => {
    const range = itemRange({ startDate: '2026-03-02T09:00', due: '2026-03-03T01:00' })!;
    expect(dateChanges('task', { due: '2026-03-03T01:00' }, shiftedRange(range, 'move', 1))).toEqual({ startDate: '2026-03-03', due: '2026-03-04' });
    expect(dayText(todayTime(new Date(2026, 2, 2, 23, 30)))).toBe('2026-03-02');
    expect(dayText(todayTime(new Date(2026, 2, 2, 0, 5)))).toBe('2026-03-02');
  });

  it('puts the window, gridlines and labels on calendar days', () => {
    const window = monthWindow(day('2026-03-17'));
    expect(texts(window)).toEqual(['2026-03-01', '2026-05-01']);
    expect(texts(steppedWindow(window, -1))).toEqual(['2026-02-01', '2026-04-01']);
    expect(texts(steppedWindow({ start: day('2025-12-20'), end: day('2026-02-01') }, 1))).toEqual(['2026-01-01', '2026-03-01']);
    const lines = gridlines(window, 'week', 'en-GB');
    expect(lines.map((line) => dayText(line.time)).slice(0, 3)).toEqual(['2026-03-02', '2026-03-09', '2026-03-16']);
    expect(lines[0].label).toBe('2 Mar');
    expect(barPlace(span('2026-03-02', '2026-03-03'), window).left).toBeCloseTo(((day('2026-03-02') - window.start) / (window.end - window.start)) * 100);
  });
});

describe('end keys and dependency reading', () => {
  it.each([
    ['task', { due: '2026-03-02', targetDate: '2026-03-03' }, 'due'],
    ['milestone', { targetDate: '2026-03-03', date: 'x' }, 'targetDate'],
    ['release', { date: '' }, 'date'],
    ['task', {}, 'due'],
    ['issue', { due: null }, 'due'],
    ['milestone', {}, 'targetDate'],
    ['cycle', { due: 5 }, 'targetDate'],
  ])('%s %j writes its end to %s', (type, props, key) => {
    expect(endKey(type, props)).toBe(key);
  });

  it.each([
    ['deps kept, bad and repeated entries dropped, unknown kinds read as finish-start', { deps: [{ on: 'a', kind: 'start-start' }, 'b', { on: '' }, { on: 'a' }, { on: 'c', kind: 'later' }, { on: 7 }], dependsOn: 'z' }, [{ on: 'a', kind: 'start-start' }, { on: 'c', kind: 'finish-start' }]],
    ['dependsOn stands for one entry', { dependsOn: 'a', dependsOnKind: 'finish-finish' }, [{ on: 'a', kind: 'finish-finish' }]],
    ['dependsOn is ignored beside an array', { deps: [], dependsOn: 'a' }, []],
    ['a deps object is no list', { deps: { on: 'a' }, dependsOn: 'b' }, [{ on: 'b', kind: 'finish-start' }]],
    ['nothing', {}, []],
  ])('%s', (_, props, expected) => {
    expect(readDependencies(props)).toEqual(expected);
  });

  it('writes deps without the older members, and removes an empty list', () => {
    const schedule = Schedule.of([record('a', { due: '2026-03-02' }), record('b', { due: '2026-03-02' }), record('c', { due: '2026-03-09', dependsOn: 'a' })]);
    const added = schedule.addDependency('c', 'b', 'start-start');
    expect(added).toEqual({ kind: 'added', deps: [{ on: 'a', kind: 'finish-start' }, { on: 'b', kind: 'start-start' }] });
    expect(dependencyChanges(added.kind === 'added' ? added.deps : [])).toEqual({
      deps: [{ on: 'a', kind: 'finish-start' }, { on: 'b', kind: 'start-start' }],
      dependsOn: undefined,
      dependsOnKind: undefined,
    });
    expect(dependencyChanges([])).toEqual({ deps: undefined, dependsOn: undefined, dependsOnKind: undefined });
    expect(schedule.addDependency('c', 'a', 'start-start')).toEqual({ kind: 'present' });
  });
});

describe('earliest start, moves and refusals', () => {
  // P runs 2–5 March; the item lasts two days.
  const schedule = (kind: string) =>
    Schedule.of([record('p', { startDate: '2026-03-02', due: '2026-03-05' }), record('x', { startDate: '2026-03-10', due: '2026-03-12', deps: [{ on: 'p', kind }, { on: 'gone' }] })]);

  it.each([
    ['finish-start', '2026-03-05'],
    ['start-start', '2026-03-02'],
    ['finish-finish', '2026-03-03'],
    ['start-finish', '2026-02-28'],
  ])('%s allows a start from %s', (kind, expected) => {
    expect(dayText(schedule(kind).earliestStart('x', span('2026-03-10', '2026-03-12'))!)).toBe(expected);
  });

  it('has no bound without a dated predecessor, or through a dependency on itself', () => {
    const lone = Schedule.of([record('x', { due: '2026-03-02', deps: [{ on: 'x' }, { on: 'nowhere' }] }), record('n', { deps: [] })]);
    expect(lone.earliestStart('x', span('2026-03-02', '2026-03-03'))).toBeNull();
  });

  it.each([
    ['move', 2, ['2026-03-04', '2026-03-06']],
    ['move', -1, ['2026-03-01', '2026-03-03']],
    ['start', 3, ['2026-03-03', '2026-03-04']],
    ['start', -2, ['2026-02-28', '2026-03-04']],
    ['end', -5, ['2026-03-02', '2026-03-03']],
    ['end', 1, ['2026-03-02', '2026-03-05']],
  ] as const)('%s by %i days on a two-day bar', (mode, days, expected) => {
    expect(texts(shiftedRange(span('2026-03-02', '2026-03-04'), mode, days))).toEqual(expected);
  });

  it('turns pointer distances into whole days', () => {
    const month = 30 * DAY_MS;
    expect([dayShift(100, 600, month), dayShift(-7, 600, month), dayShift(8, 600, month), dayShift(50, 0, month)]).toEqual([5, 0, 0, 0]);
    expect(dayShift(-100, 600, month)).toBe(-5);
  });

  it('refuses a start before the predecessor ends and accepts a later one', () => {
    const fs = schedule('finish-start');
    const before = span('2026-03-10', '2026-03-12');
    const bound = fs.refusedStart('x', before, shiftedRange(before, 'move', -6));
    expect(dayText(bound!)).toBe('2026-03-05');
    expect(refusalText(fill, '', bound!)).toBe('"Untitled" cannot start before 2026-03-05 — one of its dependencies requires it.');
    expect(fs.refusedStart('x', before, shiftedRange(before, 'move', -5))).toBeNull();
    expect(fs.refusedStart('x', before, shiftedRange(before, 'end', -9))).toBeNull();
  });

  it('places a reordered item right before or after its target', () => {
    const target = span('2026-03-10', '2026-03-12');
    expect(texts(reorderedRange(span('2026-03-01', '2026-03-04'), target, 'before'))).toEqual(['2026-03-07', '2026-03-10']);
    expect(texts(reorderedRange(span('2026-03-01', '2026-03-04'), target, 'after'))).toEqual(['2026-03-12', '2026-03-15']);
  });
});

describe('cascade', () => {
  const moved = (changes: Map<string, Range>) => Object.fromEntries([...changes].map(([id, range]) => [id, texts(range)]));

  it('pushes a chain and leaves late-enough dependants alone', () => {
    const schedule = Schedule.of([
      record('a', { startDate: '2026-03-02', due: '2026-03-04' }),
      record('b', { startDate: '2026-03-04', due: '2026-03-06', deps: [{ on: 'a' }] }),
      record('c', { startDate: '2026-03-06', due: '2026-03-07', dependsOn: 'b' }),
      record('late', { startDate: '2026-03-20', due: '2026-03-21', deps: [{ on: 'a' }] }),
      record('m', { targetDate: '2026-03-07', deps: [{ on: 'c', kind: 'finish-finish' }] }, 'milestone'),
    ]);
    expect(moved(schedule.cascade('a', span('2026-03-04', '2026-03-06')))).toEqual({
      b: ['2026-03-06', '2026-03-08'],
      c: ['2026-03-08', '2026-03-09'],
      m: ['2026-03-08', '2026-03-09'],
    });
    expect(schedule.cascade('a', span('2026-02-20', '2026-02-22')).size).toBe(0);
  });

  it('settles a join after both of its paths', () => {
    // A before B and C, C before E, both B and E before D.
    const schedule = Schedule.of([
      record('a', { startDate: '2026-03-01', due: '2026-03-02' }),
      record('b', { startDate: '2026-03-02', due: '2026-03-03', deps: [{ on: 'a' }] }),
      record('c', { startDate: '2026-03-02', due: '2026-03-03', deps: [{ on: 'a' }] }),
      record('d', { startDate: '2026-03-06', due: '2026-03-07', deps: [{ on: 'b' }, { on: 'e' }] }),
      record('e', { startDate: '2026-03-03', due: '2026-03-06', deps: [{ on: 'c' }] }),
    ]);
    expect(moved(schedule.cascade('a', span('2026-03-03', '2026-03-04')))).toEqual({
      b: ['2026-03-04', '2026-03-05'],
      c: ['2026-03-04', '2026-03-05'],
      e: ['2026-03-05', '2026-03-08'],
      d: ['2026-03-08', '2026-03-09'],
    });
  });

  it('ends on stored loops with the placed item where the user put it', () => {
    const schedule = Schedule.of([
      record('a', { startDate: '2026-03-01', due: '2026-03-02', deps: [{ on: 'b' }] }),
      record('b', { startDate: '2026-03-02', due: '2026-03-03', deps: [{ on: 'a' }] }),
      record('c', { startDate: '2026-03-03', due: '2026-03-04', deps: [{ on: 'b' }, { on: 'd' }, { on: 'c' }] }),
      record('d', { startDate: '2026-03-04', due: '2026-03-05', deps: [{ on: 'c' }] }),
    ]);
    expect(moved(schedule.cascade('a', span('2026-03-05', '2026-03-06')))).toEqual({
      b: ['2026-03-06', '2026-03-07'],
      c: ['2026-03-07', '2026-03-08'],
      d: ['2026-03-08', '2026-03-09'],
    });
  });
});

describe('loops and candidates', () => {
  const schedule = Schedule.of([
    record('a', { due: '2026-03-02' }),
    record('b', { due: '2026-03-03', deps: [{ on: 'a' }] }),
    record('c', { due: '2026-03-04', deps: [{ on: 'b' }] }),
    record('d', { due: '2026-03-04' }),
    record('u', {}),
    record('x', { due: '2026-03-05', deps: [{ on: 'y' }] }),
    record('y', { due: '2026-03-06', deps: [{ on: 'x' }] }),
  ]);

  it.each([
    ['a', 'b', true],
    ['a', 'c', true],
    ['a', 'a', true],
    ['b', 'a', false],
    ['c', 'd', false],
    ['x', 'd', false],
  ])('making %s depend on %s is circular: %s', (id, on, circular) => {
    expect(schedule.addDependency(id, on, 'finish-start').kind === 'circular').toBe(circular);
  });

  it('offers dated items that neither precede nor follow it, also beside a stored loop', () => {
    expect(schedule.candidates('b').map((entry) => entry.id)).toEqual(['d', 'x', 'y']);
    expect(schedule.candidates('x').map((entry) => entry.id)).toEqual(['a', 'b', 'c', 'd']);
    expect(CIRCULAR_DEPENDENCY).toBe('That link would create a circular dependency.');
  });
});

describe('window and axis', () => {
  const locales = ['en-GB', 'pl-PL'];

  it.each([
    [{ start: day('2026-03-01'), end: day('2026-04-01') }, 'en-GB', 'March 2026'],
    [{ start: day('2026-03-01'), end: day('2026-05-01') }, 'en-GB', 'March – April 2026'],
    [{ start: day('2025-12-01'), end: day('2026-02-01') }, 'en-GB', 'December 2025 – January 2026'],
    [{ start: day('2026-03-01'), end: day('2026-05-01') }, 'pl-PL', 'marzec – kwiecień 2026'],
  ])('labels %j in %s as %s', (window, locale, label) => {
    expect(windowLabel(window, locale)).toBe(label);
  });

  it.each([
    ['day', ['2026-03-10', '2026-03-10'], ['2026-03-08', '2026-03-14']],
    ['week', ['2026-03-11', '2026-03-13'], ['2026-03-02', '2026-03-23']],
    ['month', ['2026-03-11', '2026-03-13'], ['2026-02-01', '2026-05-01']],
  ] as const)('an automatic %s window around a short span', (zoom, [from, to], expected) => {
    expect(texts(automaticWindow([span(from, to), { start: day(from), end: day(to) + DAY_MS }], zoom))).toEqual(expected);
  });

  it('widens a long span by 6 % on each side', () => {
    const window = automaticWindow([span('2026-03-01', '2026-03-21'), span('2026-03-05', '2026-04-10')], 'week')!;
    expect([window.start, window.end]).toEqual([day('2026-03-01') - 40 * DAY_MS * 0.06, day('2026-04-10') + 40 * DAY_MS * 0.06]);
    expect(automaticWindow([], 'day')).toBeNull();
  });

  it.each(
    (['day', 'week', 'month'] as Zoom[]).flatMap((zoom) =>
      [3, 21, 61, 400, 3000].map((days) => [zoom, days] as const),
    ),
  )('%s zoom over %i days keeps at most 60 lines and 12 labels, all inside', (zoom, days) => {
    const window = { start: day('2026-01-14') + 5 * 3_600_000, end: day('2026-01-14') + days * DAY_MS };
    for (const locale of locales) {
      const lines = gridlines(window, zoom, locale);
      expect(lines.length).toBeLessThanOrEqual(60);
      expect(lines.filter((line) => line.label !== null).length).toBeLessThanOrEqual(12);
      expect(lines.every((line) => line.time >= window.start && line.time <= window.end && line.time % DAY_MS === 0)).toBe(true);
      if (lines.length > 1 && lines.length < 60) {
        const step = lines[1].time - lines[0].time;
        expect(zoom === 'month' ? step >= 28 * DAY_MS : step).toBe(zoom === 'month' ? true : (zoom === 'week' ? 7 : 1) * DAY_MS);
      }
      if (zoom === 'week') {
        expect(lines.every((line) => new Date(line.time).getUTCDay() === 1)).toBe(true);
      }
    }
  });

  it('labels ticks by day and month, or month and year', () => {
    const window = { start: day('2026-01-01'), end: day('2026-12-31') };
    expect(gridlines(window, 'month', 'en-GB').map((line) => line.label).slice(0, 2)).toEqual(['Jan 26', 'Feb 26']);
    expect(gridlines(window, 'month', 'pl-PL')[0].label).toBe('sty 26');
    const days = gridlines({ start: day('2026-03-01'), end: day('2026-03-31') }, 'day', 'en-GB');
    expect(days.length).toBe(31);
    expect(days.filter((line) => line.label !== null).map((line) => line.label)).toEqual(['1 Mar', '4 Mar', '7 Mar', '10 Mar', '13 Mar', '16 Mar', '19 Mar', '22 Mar', '25 Mar', '28 Mar', '31 Mar']);
  });

  it('clamps bars into the track with a minimum width', () => {
    const window = { start: day('2026-03-01'), end: day('2026-03-11') };
    expect(barPlace(span('2026-03-02', '2026-03-04'), window)).toEqual({ left: 10, width: 20 });
    expect(barPlace(span('2026-02-01', '2026-02-03'), window)).toEqual({ left: 0, width: 1.2 });
    expect(barPlace(span('2026-03-09', '2026-04-30'), window)).toEqual({ left: 80, width: 20 });
  });
});

describe('look', () => {
  it.each([
    ['Done', 'is-done'],
    ['closed', 'is-done'],
    ['Waiting on review', 'is-blocked'],
    ['in-progress', 'is-in-progress'],
    ['Doing', 'is-in-progress'],
    ['in review', 'is-review'],
    ['review', 'is-review'],
    ['To do', 'is-todo'],
    ['todo later', null],
    ['backlog', null],
    [undefined, null],
  ])('status %s draws %s', (status, expected) => {
    expect(statusClass(status)).toBe(expected);
  });

  it.each([
    [null, 290],
    ['abc', 290],
    ['', 290],
    ['80', 120],
    ['900', 460],
    ['333.4', 333],
  ])('a stored width %j reads as %i', (stored, width) => {
    expect(readLabelWidth(stored)).toBe(width);
  });

  it.each([
    ['finish-start', 100, 50, [100, 10, 90, 10, 90, 50, 100, 50]],
    ['finish-start', 85, 50, [100, 10, 110, 10, 110, 30, 75, 30, 75, 50, 85, 50]],
    ['start-start', 80, 50, [100, 10, 70, 10, 70, 50, 80, 50]],
    ['finish-finish', 80, 50, [100, 10, 110, 10, 110, 50, 80, 50]],
    ['start-finish', 140, 50, [100, 10, 90, 10, 90, 30, 150, 30, 150, 50, 140, 50]],
    ['finish-start', 140, -30, [100, 10, 130, 10, 130, -30, 140, -30]],
  ] as const)('a %s arrow to x %i, y %i', (kind, x2, y2, flat) => {
    const points = arrowPoints(kind, kind === 'finish-start' && x2 === 100 ? 70 : 100, 10, x2, y2);
    const expected = kind === 'finish-start' && x2 === 100 ? [70, 10, 90, 10, 90, 50, 100, 50] : flat;
    expect(points.flatMap((point) => [point.x, point.y])).toEqual(expected);
    const head = arrowHead(kind, x2, y2);
    const right = kind === 'finish-start' || kind === 'start-start';
    expect(head).toEqual([{ x: x2, y: y2 }, { x: x2 + (right ? -7 : 7), y: y2 - 4 }, { x: x2 + (right ? -7 : 7), y: y2 + 4 }]);
  });

  it('starts and ends arrows at the ends each rule names', () => {
    const before = span('2026-03-01', '2026-03-03');
    const after = span('2026-03-05', '2026-03-08');
    expect(arrowEnds('finish-start', before, after)).toEqual({ from: before.end, to: after.start });
    expect(arrowEnds('start-finish', before, after)).toEqual({ from: before.start, to: after.end });
  });
});

describe('random schedules', () => {
  const seed = Number(process.env.CORVANE_SCHEDULE_SEED ?? Date.now() % 1_000_000);
  const rounds = Number(process.env.CORVANE_SCHEDULE_ROUNDS ?? 300);

  it(`cascades end, push only later and satisfy loop-free graphs (seed ${seed})`, () => {
    const random = seededRandom(seed);
    const pick = (count: number) => Math.floor(random() * count);
    for (let round = 0; round < rounds; round += 1) {
      const count = 1 + pick(40);
      const loops = random() < 0.5;
      const entries: ScheduleEntry[] = [];
      for (let index = 0; index < count; index += 1) {
        const deps = [];
        for (let other = 0; other < count; other += 1) {
          const allowed = loops ? other !== index : other < index;
          if (allowed && random() < 2.5 / count) {
            deps.push({ on: `i${other}`, kind: (['finish-start', 'start-start', 'finish-finish', 'start-finish'] as const)[pick(4)] });
          }
        }
        entries.push({ id: `i${index}`, range: random() < 0.1 ? null : { start: 0, end: (1 + pick(5)) * DAY_MS }, deps });
      }
      // A schedule where every dependency holds: each item at its bound plus slack, in order.
      let schedule = new Schedule(entries);
      const placed = entries.map((entry) => {
        if (entry.range === null || loops) {
          return entry.range === null ? entry : { ...entry, range: shiftedRange(entry.range, 'move', pick(60)) };
        }
        const bound = schedule.earliestStart(entry.id, entry.range) ?? 0;
        const start = Math.max(0, bound) + pick(3) * DAY_MS;
        const range = { start, end: start + entry.range.end };
        (entry as { range: Range }).range = range;
        return entry;
      });
      schedule = new Schedule(placed);
      const target = placed[pick(count)];
      if (target.range === null) {
        continue;
      }
      const next = shiftedRange(target.range, 'move', pick(21) - 10);
      const context = `seed ${seed}, round ${round}`;
      const changes = schedule.cascade(target.id, next);
      expect(changes.has(target.id), context).toBe(false);
      for (const [id, range] of changes) {
        const before = schedule.entry(id)!.range!;
        expect(range.start > before.start && range.end - range.start === before.end - before.start, context).toBe(true);
      }
      if (!loops) {
        const rangeOf = (id: string) => (id === target.id ? next : (changes.get(id) ?? schedule.entry(id)?.range ?? null));
        for (const entry of placed) {
          const range = rangeOf(entry.id);
          if (entry.id === target.id || range === null) {
            continue;
          }
          const bound = schedule.earliestStart(entry.id, range, rangeOf);
          expect(bound === null || range.start >= bound, `${context}, item ${entry.id}`).toBe(true);
        }
      }
    }
  });
});
