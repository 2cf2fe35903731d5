// The month grid of the Calendar tab and the days an event covers, over
// local calendar days ("YYYY-MM-DD"). Pure functions; no DOM.
import { addDaysToDay, isRealDay, localDayKey, localMidnight } from '../../common/dates';

const DAYS_IN_WEEK = 7;
const DAY_LENGTH = 10;
// The most days one event is drawn on.
export const MAX_EVENT_DAYS = 46;

export interface MonthGrid {
  // The first of the month, "YYYY-MM-01".
  month: string;
  // Every day of the grid, Monday first, whole weeks.
  days: string[];
}

function pad(value: number, width = 2): string {
  return String(value).padStart(width, '0');
}

// The month holding `moment`, as its first day.
export function monthOf(moment: Date): string {
  return `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1)}-01`;
}

// The first day of the month `count` months after `month` (a first day).
export function shiftMonth(month: string, count: number): string {
  const first = localMidnight(month) ?? new Date();
  return monthOf(new Date(first.getFullYear(), first.getMonth() + count, 1));
}

// The weeks from Monday that the month needs: the first day's weekday
// offset plus the month's days, rounded up to whole weeks.
export function monthGrid(month: string): MonthGrid {
  const first = localMidnight(month) ?? localMidnight(monthOf(new Date()))!;
  const offset = (first.getDay() + DAYS_IN_WEEK - 1) % DAYS_IN_WEEK;
  const length = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  const cells = Math.ceil((offset + length) / DAYS_IN_WEEK) * DAYS_IN_WEEK;
  const start = localDayKey(new Date(first.getFullYear(), first.getMonth(), 1 - offset));
  const days: string[] = [];
  for (let index = 0; index < cells; index += 1) {
    days.push(addDaysToDay(start, index) ?? start);
  }
  return { month: localDayKey(first), days };
}

function offsetText(moment: Date): string {
  const minutes = -moment.getTimezoneOffset();
  const sign = minutes < 0 ? '-' : '+';
  const magnitude = Math.abs(minutes);
  return `${sign}${pad(Math.floor(magnitude / 60))}:${pad(magnitude % 60)}`;
}

// A local date-time "YYYY-MM-DDTHH:MM:SS±HH:MM" with the offset that holds at
// that moment, so the two ends of a window across a daylight-saving change
// carry different offsets.
export function localDateTimeText(day: string, time: string): string {
  const [hours, minutes, seconds] = time.split(':').map(Number);
  const midnight = localMidnight(day) ?? new Date(Number.NaN);
  const moment = new Date(midnight.getFullYear(), midnight.getMonth(), midnight.getDate(), hours, minutes, seconds);
  return `${day}T${time}${offsetText(moment)}`;
}

// The fetch window of a grid: 00:00:00 of its first day to 23:59:59 of its last.
export function fetchWindow(grid: MonthGrid): { timeMin: string; timeMax: string } {
  return {
    timeMin: localDateTimeText(grid.days[0], '00:00:00'),
    timeMax: localDateTimeText(grid.days[grid.days.length - 1], '23:59:59'),
  };
}

// The local day a date text names: a valid "YYYY-MM-DD" as it is, a
// date-time as the local day of its moment; null for anything else.
export function dayOfText(text: unknown): string | null {
  if (typeof text !== 'string') {
    return null;
  }
  const trimmed = text.trim();
  if (trimmed.length === DAY_LENGTH) {
    return isRealDay(trimmed) ? trimmed : null;
  }
  const moment = parseMoment(trimmed, false);
  return moment === null ? null : localDayKey(moment);
}

// The moment a date text names: a day alone is local midnight (or 23:59:59
// with `endOfDay`); a date-time without offset is local time. Null when the
// text names no moment.
export function parseMoment(text: unknown, endOfDay: boolean): Date | null {
  if (typeof text !== 'string' || text.trim() === '') {
    return null;
  }
  const trimmed = text.trim();
  if (trimmed.length === DAY_LENGTH) {
    const midnight = localMidnight(trimmed);
    if (midnight === null) {
      return null;
    }
    if (endOfDay) {
      midnight.setHours(23, 59, 59);
    }
    return midnight;
  }
  if (!/^\d{4}-\d{2}-\d{2}T\d{1,2}:\d{2}/.test(trimmed)) {
    return null;
  }
  const moment = new Date(trimmed);
  return Number.isNaN(moment.getTime()) ? null : moment;
}

function isLocalMidnight(text: string): boolean {
  const moment = parseMoment(text, false);
  return moment !== null && moment.getHours() === 0 && moment.getMinutes() === 0 && moment.getSeconds() === 0 && moment.getMilliseconds() === 0;
}

// Whether an event's `allDay` member makes it all-day: anything but false.
export function isAllDay(value: unknown): boolean {
  return value !== false;
}

export interface EventSpan {
  start: unknown;
  end: unknown;
  allDay: boolean;
}

// The days an event covers, first to last: from its start day to its end
// day, where an all-day end and an end at exactly local midnight are
// exclusive. Clipped to `bounds` (first and last day) when given, and never
// more than 46 days. Empty when the start names no day.
export function daysCovered(event: EventSpan, bounds?: { first: string; last: string }): string[] {
  const startDay = dayOfText(event.start);
  if (startDay === null) {
    return [];
  }
  let lastDay = startDay;
  const endDay = dayOfText(event.end);
  if (endDay !== null && endDay > startDay) {
    const exclusive = event.allDay || isLocalMidnight(String(event.end));
    lastDay = exclusive ? (addDaysToDay(endDay, -1) ?? startDay) : endDay;
    if (lastDay < startDay) {
      lastDay = startDay;
    }
  }
  let day = bounds !== undefined && bounds.first > startDay ? bounds.first : startDay;
  const stop = bounds !== undefined && bounds.last < lastDay ? bounds.last : lastDay;
  const days: string[] = [];
  while (day <= stop && days.length < MAX_EVENT_DAYS) {
    days.push(day);
    const next = addDaysToDay(day, 1);
    if (next === null) {
      break;
    }
    day = next;
  }
  return days;
}

// The number of calendar days from `from` to `to` (negative when earlier).
export function dayDifference(from: string, to: string): number {
  const start = localMidnight(from);
  const end = localMidnight(to);
  if (start === null || end === null) {
    return 0;
  }
  const utcStart = Date.UTC(start.getFullYear(), start.getMonth(), start.getDate());
  const utcEnd = Date.UTC(end.getFullYear(), end.getMonth(), end.getDate());
  return Math.round((utcEnd - utcStart) / 86_400_000);
}

// A date text moved by `count` calendar days: its leading "YYYY-MM-DD" is
// replaced and the rest (time, seconds, offset) kept as written. Text that
// does not start with a real day is answered unchanged.
export function shiftDateText(text: unknown, count: number): unknown {
  if (typeof text !== 'string' || count === 0) {
    return text;
  }
  const day = text.slice(0, DAY_LENGTH);
  const moved = addDaysToDay(day, count);
  return moved === null ? text : moved + text.slice(DAY_LENGTH);
}
