// How the Finance tab writes figures: money with two decimals (a
// three-letter upper-case currency in currency style with its code, other
// currency text after the number), percentages with at most two decimals,
// and the alert lines. No DOM here.
import type { Translate } from '../../common/work/labels';
import { formatDay } from '../../i18n/format';
import { decimalOf, isPlainNumber, toNumber } from './money';
import { ALERT_KEYS, currencyCode, type FinanceAlert } from './summary';

const ISO_CURRENCY = /^[A-Z]{3}$/;
const MONEY_DIGITS = { minimumFractionDigits: 2, maximumFractionDigits: 2 } as const;

// Number formats are costly to build: each is made once per locale and kind.
const formats = new Map<string, Intl.NumberFormat | null>();

function numberFormat(key: string, make: () => Intl.NumberFormat): Intl.NumberFormat | null {
  if (!formats.has(key)) {
    try {
      formats.set(key, make());
    } catch {
      formats.set(key, null);
    }
  }
  return formats.get(key)!;
}

export function formatMoney(value: number, currency: string, locale?: string): string {
  if (ISO_CURRENCY.test(currency)) {
    // A code the platform does not know is written like any other text.
    const format = numberFormat(`${locale}|${currency}`, () => new Intl.NumberFormat(locale, { style: 'currency', currency, currencyDisplay: 'code', ...MONEY_DIGITS }));
    if (format !== null) {
      return format.format(value);
    }
  }
  const number = numberFormat(`${locale}|`, () => new Intl.NumberFormat(locale, MONEY_DIGITS))!.format(value);
  return currency === '' ? number : `${number} ${currency}`;
}

export function formatPercent(value: number, locale?: string): string {
  return numberFormat(`${locale}|%`, () => new Intl.NumberFormat(locale, { style: 'percent', maximumFractionDigits: 2 }))!.format(value / 100);
}

const ALERT_TEXTS: Readonly<Record<string, string>> = {
  [ALERT_KEYS.budgetThreshold]: 'Budget threshold reached',
  [ALERT_KEYS.forecastExceedsBudget]: 'Forecast exceeds the approved budget',
  [ALERT_KEYS.runwayLow]: 'Runway is below three months',
  [ALERT_KEYS.marginNegative]: 'Project margin is negative',
  [ALERT_KEYS.currencyExcluded]: 'Excluded {currencies} entries — totals are shown in {base}',
  [ALERT_KEYS.currencyMixedNoBase]: 'Totals unavailable: entries use {currencies}. Set a base currency.',
};

export function alertText(alert: FinanceAlert, t: Translate): string {
  const text = ALERT_TEXTS[alert.key];
  return text === undefined ? alert.key : t(text, alert.params);
}

function hasNumber(value: unknown): boolean {
  return (typeof value === 'number' && Number.isFinite(value)) || (typeof value === 'string' && isPlainNumber(value));
}

// What tells one row of the entries list from another, after its title: a
// financial entry's amount in its currency (an income with "+"; an entry
// without a currency counts in `currency`, the tab's), a time entry's hours,
// then the entry's day and its kind. Parts that are not set are left out.
export function entryDetails(type: 'financial' | 'time', props: Readonly<Record<string, unknown>>, currency: string, locale: string | undefined, t: Translate): string[] {
  const parts: string[] = [];
  if (type === 'financial') {
    if (hasNumber(props.amount)) {
      const income = typeof props.kind === 'string' && props.kind.trim().toLowerCase() === 'income';
      const money = formatMoney(toNumber(decimalOf(props.amount)), currencyCode(props.currency) || currency, locale);
      parts.push(income ? `+${money}` : money);
    }
  } else if (hasNumber(props.hours)) {
    const hours = numberFormat(`${locale}|h`, () => new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }))!.format(toNumber(decimalOf(props.hours)));
    parts.push(`${hours} h`);
  }
  const day = typeof props.date === 'string' ? formatDay(props.date, locale) : '';
  if (day !== '') {
    parts.push(day);
  }
  parts.push(t(type === 'financial' ? 'Financial entry' : 'Time entry'));
  return parts;
}
