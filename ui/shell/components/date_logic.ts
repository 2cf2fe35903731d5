// Dates of the date input: the stored form "yyyy-mm-dd" (with "Thh:mm" when
// a time is included), the display form of a locale, reading typed text, and
// the month grid.

export interface DateParts {
  year: number;
  month: number; // 1-12
  day: number;
}

export function isPolishLocale(locale: string): boolean {
  const lower = locale.toLowerCase();
  return lower === 'pl' || lower.startsWith('pl-');
}

// Slash dates are read day first in Polish locales and in en-GB.
function slashDayFirst(locale: string): boolean {
  return isPolishLocale(locale) || locale.toLowerCase() === 'en-gb';
}

export function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

export function daysInMonth(year: number, month: number): number {
  return [31, isLeapYear(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

function exists(parts: DateParts): boolean {
  return parts.month >= 1 && parts.month <= 12 && parts.day >= 1 && parts.day <= daysInMonth(parts.year, parts.month);
}

const pad2 = (n: number) => String(n).padStart(2, '0');
const pad4 = (n: number) => String(n).padStart(4, '0');

export function dateText(parts: DateParts): string {
  return `${pad4(parts.year)}-${pad2(parts.month)}-${pad2(parts.day)}`;
}

const STORED = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/;

// The parts of a stored value, or null for the empty text and for anything
// that is not an existing date (with a valid time when it has one).
export function splitValue(value: string): { date: DateParts; time: string | null } | null {
  const m = STORED.exec(value);
  if (m === null) {
    return null;
  }
  const date = { year: Number(m[1]), month: Number(m[2]), day: Number(m[3]) };
  if (!exists(date)) {
    return null;
  }
  if (m[4] === undefined) {
    return { date, time: null };
  }
  const time = validTime(Number(m[4]), Number(m[5]));
  return time === null ? null : { date, time };
}

function validTime(hour: number, minute: number): string | null {
  return hour <= 23 && minute <= 59 ? `${pad2(hour)}:${pad2(minute)}` : null;
}

export function formatDate(parts: DateParts, locale: string): string {
  return isPolishLocale(locale) ? `${pad2(parts.day)}.${pad2(parts.month)}.${pad4(parts.year)}` : dateText(parts);
}

// The date part of a stored value as the locale shows it; a value that is
// not a date is shown as it is.
export function displayValue(value: string, locale: string): string {
  const split = splitValue(value);
  return split === null ? value : formatDate(split.date, locale);
}

export function datePlaceholder(locale: string): string {
  return isPolishLocale(locale) ? 'dd.mm.rrrr' : 'yyyy-mm-dd';
}

export type TypedDate = { kind: 'empty' } | { kind: 'invalid' } | { kind: 'date'; date: DateParts; time: string | null };

const TYPED_ISO = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/;
const TYPED_DOTS = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/;
const TYPED_SLASHES = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/;

export function parseTypedDate(typed: string, locale: string): TypedDate {
  const text = typed.trim();
  if (text === '') {
    return { kind: 'empty' };
  }
  let date: DateParts | null = null;
  let time: string | null = null;
  let m: RegExpExecArray | null;
  if ((m = TYPED_ISO.exec(text)) !== null) {
    date = { year: Number(m[1]), month: Number(m[2]), day: Number(m[3]) };
    if (m[4] !== undefined) {
      time = validTime(Number(m[4]), Number(m[5]));
      if (time === null) {
        return { kind: 'invalid' };
      }
    }
  } else if ((m = TYPED_DOTS.exec(text)) !== null) {
    date = { year: Number(m[3]), month: Number(m[2]), day: Number(m[1]) };
  } else if ((m = TYPED_SLASHES.exec(text)) !== null) {
    const [first, second] = [Number(m[1]), Number(m[2])];
    date = slashDayFirst(locale)
      ? { year: Number(m[3]), month: second, day: first }
      : { year: Number(m[3]), month: first, day: second };
  }
  return date !== null && exists(date) ? { kind: 'date', date, time } : { kind: 'invalid' };
}

// Bounds are date texts; one that is not a date bounds nothing.
export interface DateBounds {
  min?: string;
  max?: string;
}

function boundDate(bound: string | undefined): string | null {
  if (bound === undefined) {
    return null;
  }
  const split = splitValue(bound.slice(0, 10));
  return split === null ? null : dateText(split.date);
}

// yyyy-mm-dd texts order as their dates do.
export function clampDate(date: string, bounds: DateBounds): string {
  const min = boundDate(bounds.min);
  const max = boundDate(bounds.max);
  if (min !== null && date < min) {
    return min;
  }
  if (max !== null && date > max) {
    return max;
  }
  return date;
}

export function isOutside(date: string, bounds: DateBounds): boolean {
  return clampDate(date, bounds) !== date;
}

function joinValue(date: string, time: string | null): string {
  return time === null ? date : `${date}T${time}`;
}

export interface CommitOptions extends DateBounds {
  locale: string;
  withTime: boolean;
}

export type Commit = { kind: 'invalid' } | { kind: 'unchanged' } | { kind: 'change'; value: string };

// What typed text does to the current value on blur or Enter: a valid date
// is clamped, keeps the time when the input has one (a typed time wins over
// the current one) and is reported only when it differs.
export function commitTypedDate(typed: string, current: string, options: CommitOptions): Commit {
  const parsed = parseTypedDate(typed, options.locale);
  if (parsed.kind === 'invalid') {
    return parsed;
  }
  let value = '';
  if (parsed.kind === 'date') {
    const time = options.withTime ? (parsed.time ?? splitValue(current)?.time ?? null) : null;
    value = joinValue(clampDate(dateText(parsed.date), options), time);
  }
  return value === current ? { kind: 'unchanged' } : { kind: 'change', value };
}

export type TypedTime = { kind: 'empty' } | { kind: 'invalid' } | { kind: 'time'; time: string };

export function parseTypedTime(typed: string): TypedTime {
  const text = typed.trim();
  if (text === '') {
    return { kind: 'empty' };
  }
  const m = /^(\d{1,2}):(\d{2})$/.exec(text);
  const time = m === null ? null : validTime(Number(m[1]), Number(m[2]));
  return time === null ? { kind: 'invalid' } : { kind: 'time', time };
}

// The value with its time replaced (or removed, for null).
export function withTimePart(value: string, time: string | null): string {
  const split = splitValue(value);
  return split === null ? value : joinValue(dateText(split.date), time);
}

// Today (from `now`, local time) clamped to the bounds, keeping the current
// value's time.
export function todayValue(now: Date, current: string, options: DateBounds & { withTime: boolean }): string {
  const today = dateText({ year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() });
  const time = options.withTime ? (splitValue(current)?.time ?? null) : null;
  return joinValue(clampDate(today, options), time);
}

// The 42 cells of a month, weeks starting on Monday: day numbers, with null
// for the blanks before the first and after the last day.
export function monthCells(year: number, month: number): (number | null)[] {
  const sundayFirst = new Date(year, month - 1, 1).getDay();
  const lead = (sundayFirst + 6) % 7;
  const cells: (number | null)[] = Array.from({ length: lead }, () => null);
  for (let day = 1; day <= daysInMonth(year, month); day += 1) {
    cells.push(day);
  }
  while (cells.length < 42) {
    cells.push(null);
  }
  return cells;
}

const WEEKDAYS_EN = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
const WEEKDAYS_PL = ['pon', 'wto', 'śro', 'czw', 'pią', 'sob', 'nie'];

export function weekdayNames(locale: string): readonly string[] {
  return isPolishLocale(locale) ? WEEKDAYS_PL : WEEKDAYS_EN;
}

export function footLabels(locale: string): { clear: string; today: string } {
  return isPolishLocale(locale) ? { clear: 'Wyczyść', today: 'Dzisiaj' } : { clear: 'Clear', today: 'Today' };
}

// "April 2024" in the locale's long form, or "2024-04" when the locale
// cannot format it.
export function monthTitle(year: number, month: number, locale: string): string {
  try {
    return new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric' }).format(new Date(year, month - 1, 1));
  } catch {
    return `${pad4(year)}-${pad2(month)}`;
  }
}

// One click of range mode: the first remembers a day, the second gives the
// pair in ascending order.
export function rangeClick(remembered: string | null, day: string): { remembered: string } | { pair: [string, string] } {
  if (remembered === null) {
    return { remembered: day };
  }
  return { pair: remembered <= day ? [remembered, day] : [day, remembered] };
}
