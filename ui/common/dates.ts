// Local calendar days. A day is text "YYYY-MM-DD" read in the machine's own
// time zone: never through `new Date("YYYY-MM-DD")`, which is UTC midnight.
// Pure functions over date-fns; `now` is a parameter wherever "today" matters.
import { addDays, format, startOfWeek } from 'date-fns';

const DAY_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;
const DAY_FORMAT = 'yyyy-MM-dd';
const MONDAY = 1;
const MONTHS_IN_YEAR = 12;

// The local calendar day of a moment, as "YYYY-MM-DD".
export function localDayKey(moment: Date | number): string {
  return format(moment, DAY_FORMAT);
}

// Today's local day.
export function today(now: Date = new Date()): string {
  return localDayKey(now);
}

// Whether `text` is "YYYY-MM-DD" naming a day that exists (2026-02-30 does not).
export function isRealDay(text: string): boolean {
  const match = DAY_PATTERN.exec(text);
  if (match === null) {
    return false;
  }
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (month < 1 || month > MONTHS_IN_YEAR || day < 1) {
    return false;
  }
  return day <= daysInMonth(year, month);
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

// Days in `month` (1 to 12) of `year` in the Gregorian calendar. Worked out
// without Date objects: views and boards check thousands of days per drawing.
function daysInMonth(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return month === 2 && leap ? 29 : MONTH_DAYS[month - 1];
}

// Local midnight of a "YYYY-MM-DD" day, or null when the text is not a real day.
export function localMidnight(day: string): Date | null {
  if (!isRealDay(day)) {
    return null;
  }
  const [year, month, date] = day.split('-').map(Number);
  return new Date(year, month - 1, date);
}

// The day `count` calendar days after `day` (before it when negative); null
// when `day` is not a real day. Daylight-saving changes do not shift it.
export function addDaysToDay(day: string, count: number): string | null {
  const midnight = localMidnight(day);
  return midnight === null ? null : localDayKey(addDays(midnight, count));
}

// The Monday of the week that holds `moment`, as a local day.
export function mondayOfWeek(moment: Date | number): string {
  return localDayKey(startOfWeek(moment, { weekStartsOn: MONDAY }));
}
