// The daily writing record, the streak, the heat map and the evening streak
// check. Every date is a local calendar day "YYYY-MM-DD" of the clock's time
// zone, so words written at 21:00 in New York count for that evening.
import { addDaysToDay, localMidnight, mondayOfWeek } from '../../common/dates';
import { isRecord, UNTITLED_MANUSCRIPT } from './model';

// Where "now" and the local time zone come from.
export interface Clock {
  now(): Date;
  timeZone(): string;
}

export const systemClock: Clock = {
  now: () => new Date(),
  timeZone: () => Intl.DateTimeFormat().resolvedOptions().timeZone,
};

export const DAILY_PREFIX = 'tw.daily.';
export const NOTIFIED_PREFIX = 'tw.streakNotified.';
export const RECORD_DAYS = 365;
export const HEAT_WEEKS = 10;
const DAYS_IN_WEEK = 7;
export const STREAK_CHECK_HOUR = 20;
export const STREAK_CHECK_INTERVAL_MS = 15 * 60 * 1000;
const LOW_WORDS = 300;
const MID_WORDS = 800;

export type DailyRecord = Record<string, number>;

export function dailyKey(manuscriptId: string): string {
  return `${DAILY_PREFIX}${manuscriptId}`;
}

// One formatter per time zone: making one costs about a millisecond, and the
// day is read on every count.
const dayFormats = new Map<string, Intl.DateTimeFormat>();

function dayFormat(timeZone: string): Intl.DateTimeFormat {
  let format = dayFormats.get(timeZone);
  if (format === undefined) {
    format = new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', hourCycle: 'h23' });
    dayFormats.set(timeZone, format);
  }
  return format;
}

// The local day and hour of the clock's moment.
export function localNow(clock: Clock): { day: string; hour: number } {
  const parts = dayFormat(clock.timeZone()).formatToParts(clock.now());
  const part = (type: string) => parts.find((entry) => entry.type === type)?.value ?? '';
  return { day: `${part('year')}-${part('month')}-${part('day')}`, hour: Number(part('hour')) };
}

function dayBefore(day: string): string {
  return addDaysToDay(day, -1) ?? day;
}

// A stored record: date keys with finite numbers; anything else is dropped.
export function readRecord(value: unknown): DailyRecord {
  const record: DailyRecord = {};
  if (!isRecord(value)) {
    return record;
  }
  for (const [day, words] of Object.entries(value)) {
    if (typeof words === 'number' && Number.isFinite(words)) {
      record[day] = words;
    }
  }
  return record;
}

// The record after counting `total` words today, and whether it must be
// stored (today's or yesterday's value changed). The first counted day
// records yesterday as 0, so the whole text counts as written today.
export function recordTotal(record: DailyRecord, total: number, today: string): { record: DailyRecord; changed: boolean } {
  const yesterday = dayBefore(today);
  const next: DailyRecord = { ...record, [today]: total };
  if (Object.keys(record).length <= 1 && !(yesterday in record)) {
    next[yesterday] = 0;
  }
  const days = Object.keys(next).sort();
  for (const day of days.slice(0, Math.max(0, days.length - RECORD_DAYS))) {
    delete next[day];
  }
  const changed = record[today] !== next[today] || record[yesterday] !== next[yesterday];
  return { record: next, changed };
}

// Words written on `day`: its total minus the day before's; null when either is missing.
export function wordsWritten(record: DailyRecord, day: string): number | null {
  const before = record[dayBefore(day)];
  const total = record[day];
  return total === undefined || before === undefined ? null : total - before;
}

// Consecutive days ending with `day` on which words were written.
export function streakEnding(record: DailyRecord, day: string): number {
  let count = 0;
  for (let current = day; (wordsWritten(record, current) ?? 0) > 0; current = dayBefore(current)) {
    count += 1;
  }
  return count;
}

export interface StreakState {
  days: number;
  today: number;
}

// The streak as the Progress tab shows it: it runs through today once
// something was written today, and until then it still holds from
// yesterday (so the day can keep it going).
export function streakState(record: DailyRecord, today: string): StreakState {
  const written = wordsWritten(record, today) ?? 0;
  return { days: written > 0 ? streakEnding(record, today) : streakEnding(record, dayBefore(today)), today: Math.max(0, written) };
}

export type HeatLevel = 'none' | 'zero' | 'low' | 'mid' | 'high';

export interface HeatCell {
  day: string;
  words: number | null;
  level: HeatLevel;
}

export function heatLevel(words: number | null): HeatLevel {
  if (words === null) {
    return 'none';
  }
  if (words <= 0) {
    return 'zero';
  }
  return words < LOW_WORDS ? 'low' : words < MID_WORDS ? 'mid' : 'high';
}

// Ten weeks of seven days, Monday first; the last week holds today.
export function heatMap(record: DailyRecord, today: string): HeatCell[][] {
  const midnight = localMidnight(today);
  const lastMonday = midnight === null ? today : mondayOfWeek(midnight);
  const first = addDaysToDay(lastMonday, -DAYS_IN_WEEK * (HEAT_WEEKS - 1)) ?? lastMonday;
  const weeks: HeatCell[][] = [];
  for (let week = 0; week < HEAT_WEEKS; week++) {
    const cells: HeatCell[] = [];
    for (let weekday = 0; weekday < DAYS_IN_WEEK; weekday++) {
      const day = addDaysToDay(first, week * DAYS_IN_WEEK + weekday) ?? first;
      const words = day > today ? null : wordsWritten(record, day);
      cells.push({ day, words, level: heatLevel(words) });
    }
    weeks.push(cells);
  }
  return weeks;
}

// Words a day still needed to reach `target` by `deadline`: "reached" when
// the target is met or no whole day is left; null without a positive
// target and a deadline.
export function wordsPerDay(target: number, total: number, deadline: string, today: string): number | 'reached' | null {
  const end = localMidnight(deadline);
  const start = localMidnight(today);
  if (!(target > 0) || end === null || start === null) {
    return null;
  }
  const days = Math.round((end.getTime() - start.getTime()) / 86_400_000);
  const remaining = target - total;
  if (remaining <= 0 || days <= 0) {
    return 'reached';
  }
  return Math.ceil(remaining / days);
}

export interface StreakCheckApi {
  permissions: { has(permission: string): boolean };
  storage: { get(key: string): unknown; set(key: string, value: unknown): void; keys(): string[] };
  data: { objects: { get(id: string): Promise<{ title: string; trashed_at: number | null } | null> } };
  notifications: { show(notification: { title: string; body?: string }): Promise<void> };
  i18n: { t(text: string, values?: Record<string, unknown>): string };
}

// The evening check: from 20:00 local time, once a day, one notification
// naming every manuscript whose streak (up to yesterday) has nothing
// written today. Answers the titles it named.
export async function checkStreaks(api: StreakCheckApi, clock: Clock): Promise<string[]> {
  if (!api.permissions.has('notifications')) {
    return [];
  }
  const { day: today, hour } = localNow(clock);
  if (hour < STREAK_CHECK_HOUR) {
    return [];
  }
  const titles: string[] = [];
  for (const key of api.storage.keys()) {
    if (!key.startsWith(DAILY_PREFIX)) {
      continue;
    }
    const id = key.slice(DAILY_PREFIX.length);
    const record = readRecord(api.storage.get(key));
    if (api.storage.get(`${NOTIFIED_PREFIX}${id}`) === today || (wordsWritten(record, today) ?? 0) > 0 || streakEnding(record, dayBefore(today)) === 0) {
      continue;
    }
    const manuscript = await api.data.objects.get(id);
    if (manuscript === null || manuscript.trashed_at !== null) {
      continue;
    }
    titles.push(manuscript.title.trim() === '' ? api.i18n.t(UNTITLED_MANUSCRIPT) : manuscript.title);
    api.storage.set(`${NOTIFIED_PREFIX}${id}`, today);
  }
  if (titles.length === 0) {
    return titles;
  }
  const body =
    titles.length === 1
      ? api.i18n.t('Write something in "{title}" today to keep your streak going.', { title: titles[0] })
      : api.i18n.t('Write something today to keep your streak going in: {titles}.', { titles: titles.join(', ') });
  await api.notifications.show({ title: api.i18n.t('Your writing streak is at risk'), body });
  return titles;
}
