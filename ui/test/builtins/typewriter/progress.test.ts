// The daily record, streak, heat map and evening check, run in two time
// zones on either side of UTC with an injected clock.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  checkStreaks,
  heatMap,
  localNow,
  recordTotal,
  streakEnding,
  streakState,
  wordsPerDay,
  wordsWritten,
  type Clock,
  type DailyRecord,
  type StreakCheckApi,
} from '../../../builtins/typewriter/progress';

// A wall-clock time in `zone` as the instant it names.
function instant(zone: string, local: string): Date {
  const guess = new Date(`${local}Z`);
  const shown = new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
    .formatToParts(guess)
    .reduce<Record<string, string>>((parts, part) => ({ ...parts, [part.type]: part.value }), {});
  const asUtc = Date.UTC(Number(shown.year), Number(shown.month) - 1, Number(shown.day), Number(shown.hour), Number(shown.minute));
  return new Date(guess.getTime() - (asUtc - guess.getTime()));
}

function clockAt(zone: string, local: string): Clock {
  const now = instant(zone, local);
  return { now: () => now, timeZone: () => zone };
}

interface Shown {
  title: string;
  body?: string;
}

function checkApi(entries: Record<string, unknown>, titles: Record<string, string | null>, permitted = true) {
  const storage = new Map(Object.entries(entries));
  const shown: Shown[] = [];
  const api: StreakCheckApi = {
    permissions: { has: (permission) => permitted && permission === 'notifications' },
    storage: { get: (key) => storage.get(key) ?? null, set: (key, value) => void storage.set(key, value), keys: () => [...storage.keys()] },
    data: {
      objects: {
        get: async (id) => (titles[id] === undefined ? null : { title: titles[id] ?? '', trashed_at: titles[id] === null ? 5 : null }),
      },
    },
    notifications: { show: async (notification) => void shown.push(notification) },
    i18n: { t: (text, values) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values?.[name] ?? `{${name}}`)) },
  };
  return { api, shown, storage };
}

describe.each(['America/New_York', 'Asia/Tokyo'])('in %s', (zone) => {
  const previous = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = previous;
  });

  it('reads the local day and hour, whatever the UTC date', () => {
    expect(localNow(clockAt(zone, '2026-03-10T21:00:00'))).toEqual({ day: '2026-03-10', hour: 21 });
    expect(localNow(clockAt(zone, '2026-03-10T00:30:00'))).toEqual({ day: '2026-03-10', hour: 0 });
    expect(localNow(clockAt(zone, '2026-03-10T23:59:00'))).toEqual({ day: '2026-03-10', hour: 23 });
  });

  it('counts words written at 21:00 for that local day, and the first counted day whole', () => {
    const { day } = localNow(clockAt(zone, '2026-03-10T21:00:00'));
    const first = recordTotal({}, 1200, day);
    expect(first).toEqual({ record: { '2026-03-09': 0, '2026-03-10': 1200 }, changed: true });
    expect(wordsWritten(first.record, day)).toBe(1200);
    // Counting the same total again stores nothing.
    expect(recordTotal(first.record, 1200, day).changed).toBe(false);
    // A later day keeps yesterday as it was.
    const next = recordTotal(first.record, 1500, '2026-03-11');
    expect(next.record).toEqual({ '2026-03-09': 0, '2026-03-10': 1200, '2026-03-11': 1500 });
    expect(wordsWritten(next.record, '2026-03-11')).toBe(300);
  });

  it('keeps the newest 365 days', () => {
    const record: DailyRecord = {};
    for (let i = 0; i < 365; i++) {
      record[new Date(Date.UTC(2025, 0, 1 + i)).toISOString().slice(0, 10)] = i;
    }
    const next = recordTotal(record, 999, '2026-01-01').record;
    expect(Object.keys(next)).toHaveLength(365);
    expect(next['2025-01-01']).toBeUndefined();
    expect(next['2026-01-01']).toBe(999);
  });

  it('counts the streak through today, or up to yesterday until something is written', () => {
    const record: DailyRecord = { '2026-03-05': 0, '2026-03-06': 100, '2026-03-07': 250, '2026-03-08': 250, '2026-03-09': 400, '2026-03-10': 900 };
    expect(streakEnding(record, '2026-03-10')).toBe(2);
    expect(streakState(record, '2026-03-10')).toEqual({ days: 2, today: 500 });
    expect(streakState({ ...record, '2026-03-11': 900 }, '2026-03-11')).toEqual({ days: 2, today: 0 });
    expect(streakState({ '2026-03-09': 0, '2026-03-10': 40 }, '2026-03-10')).toEqual({ days: 1, today: 40 });
    expect(streakState({}, '2026-03-10')).toEqual({ days: 0, today: 0 });
  });

  it('draws ten weeks of Mondays to Sundays, the last holding today', () => {
    const record: DailyRecord = { '2026-03-05': 0, '2026-03-06': 0, '2026-03-07': 200, '2026-03-08': 700, '2026-03-09': 2000, '2026-03-10': 2000 };
    const weeks = heatMap(record, '2026-03-10');
    expect(weeks).toHaveLength(10);
    expect(weeks.every((week) => week.length === 7)).toBe(true);
    expect(weeks[0][0].day).toBe('2026-01-05');
    expect(weeks[9][0].day).toBe('2026-03-09');
    expect(weeks[9][6].day).toBe('2026-03-15');
    const levels = Object.fromEntries(weeks.flat().map((cell) => [cell.day, cell.level]));
    expect(levels).toMatchObject({
      '2026-03-05': 'none',
      '2026-03-06': 'zero',
      '2026-03-07': 'low',
      '2026-03-08': 'mid',
      '2026-03-09': 'high',
      '2026-03-10': 'zero',
      '2026-03-11': 'none',
    });
  });

  it('asks for the words a day still needed', () => {
    expect(wordsPerDay(50_000, 20_000, '2026-03-20', '2026-03-10')).toBe(3000);
    expect(wordsPerDay(50_000, 20_001, '2026-03-20', '2026-03-10')).toBe(3000);
    expect(wordsPerDay(50_000, 20_000, '2026-03-10', '2026-03-10')).toBe('reached');
    expect(wordsPerDay(50_000, 50_000, '2026-03-20', '2026-03-10')).toBe('reached');
    expect(wordsPerDay(0, 20_000, '2026-03-20', '2026-03-10')).toBeNull();
    expect(wordsPerDay(50_000, 20_000, '', '2026-03-10')).toBeNull();
  });

  describe('evening streak check', () => {
    // "a" and "b" wrote yesterday and not today; "c" wrote this morning;
    // "d" had no streak; "e" is in the Trash.
    const streaking = { '2026-03-08': 0, '2026-03-09': 500 };
    const entries = {
      'tw.daily.a': streaking,
      'tw.daily.b': streaking,
      'tw.daily.c': { ...streaking, '2026-03-10': 800 },
      'tw.daily.d': { '2026-03-08': 0, '2026-03-09': 0 },
      'tw.daily.e': streaking,
      'tw.other': 1,
    };
    const titles = { a: 'Novel', b: '', c: 'Diary', d: 'Idle', e: null };

    it('stays quiet before 20:00 local time and without the permission', async () => {
      const early = checkApi(entries, titles);
      expect(await checkStreaks(early.api, clockAt(zone, '2026-03-10T19:59:00'))).toEqual([]);
      expect(early.shown).toEqual([]);
      const denied = checkApi(entries, titles, false);
      expect(await checkStreaks(denied.api, clockAt(zone, '2026-03-10T21:00:00'))).toEqual([]);
      expect(denied.shown).toEqual([]);
    });

    it('at 20:00 names every manuscript at risk once, and not again that day', async () => {
      const { api, shown, storage } = checkApi(entries, titles);
      const evening = clockAt(zone, '2026-03-10T20:00:00');
      expect(await checkStreaks(api, evening)).toEqual(['Novel', 'Untitled manuscript']);
      expect(shown).toEqual([{ title: 'Your writing streak is at risk', body: 'Write something today to keep your streak going in: Novel, Untitled manuscript.' }]);
      expect(storage.get('tw.streakNotified.a')).toBe('2026-03-10');
      expect(await checkStreaks(api, clockAt(zone, '2026-03-10T23:45:00'))).toEqual([]);
      expect(shown).toHaveLength(1);
    });

    it('names one manuscript in its own sentence', async () => {
      const { api, shown } = checkApi({ 'tw.daily.a': streaking }, titles);
      await checkStreaks(api, clockAt(zone, '2026-03-10T22:00:00'));
      expect(shown).toEqual([{ title: 'Your writing streak is at risk', body: 'Write something in "Novel" today to keep your streak going.' }]);
    });
  });
});
