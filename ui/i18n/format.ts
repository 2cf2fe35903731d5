// How the interface shows a moment or a day: one formatter for every screen, in the date locale
// of the interface language ("16 Dec 2026, 12:18" in English, "16 gru 2026, 12:18" in Polish).
import { dateLocale } from './texts';

const MOMENT: Intl.DateTimeFormatOptions = { dateStyle: 'medium', timeStyle: 'short' };
const DAY: Intl.DateTimeFormatOptions = { dateStyle: 'medium' };
const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

const cache = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string, kind: 'moment' | 'day'): Intl.DateTimeFormat {
  const key = `${kind}|${locale}`;
  let found = cache.get(key);
  if (found === undefined) {
    found = new Intl.DateTimeFormat(locale, kind === 'moment' ? MOMENT : DAY);
    cache.set(key, found);
  }
  return found;
}

// A moment (milliseconds or a Date) with its date and time; '' for no valid moment.
export function formatMoment(moment: number | Date, locale: string = dateLocale()): string {
  const date = typeof moment === 'number' ? new Date(moment) : moment;
  return Number.isNaN(date.getTime()) ? '' : formatter(locale, 'moment').format(date);
}

// A day: a "YYYY-MM-DD" text (read as that local day), milliseconds or a Date; '' for none.
export function formatDay(day: string | number | Date, locale: string = dateLocale()): string {
  let date: Date;
  if (typeof day === 'string') {
    const match = DAY_TEXT.exec(day.slice(0, 10));
    if (match === null) {
      return '';
    }
    date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  } else {
    date = typeof day === 'number' ? new Date(day) : day;
  }
  return Number.isNaN(date.getTime()) ? '' : formatter(locale, 'day').format(date);
}
