// The entries list tells entries apart by amount, currency, hours and day, in the interface's
// language: a project with EUR and USD costs, an income and a time entry.
import { describe, expect, it } from 'vitest';
import { entryDetails } from '../../../builtins/finance/format';
import { pl } from '../../../i18n/pl';
import { englishT } from '../english_t';

const polishT = (text: string) => (typeof pl[text] === 'string' ? (pl[text] as string) : text);
const line = (parts: string[]) => parts.join(' · ').replace(/\u00a0|\u202f/g, ' ');

describe('entry details', () => {
  it.each([
    ['a cost in euros', 'financial', { kind: 'cost', amount: 1249.5, currency: 'EUR', date: '2026-03-12' }, 'EUR 1,249.50 · 12 Mar 2026 · Financial entry'],
    ['a cost in dollars given as text', 'financial', { kind: 'cost', amount: '89.9', currency: 'usd', date: '2026-04-02' }, 'USD 89.90 · 2 Apr 2026 · Financial entry'],
    ['an income, marked with +', 'financial', { kind: 'income', amount: 4000, currency: 'EUR' }, '+EUR 4,000.00 · Financial entry'],
    ['an entry without a currency, in the tab\u2019s', 'financial', { amount: 12 }, 'GBP 12.00 · Financial entry'],
    ['an entry without an amount', 'financial', { currency: 'EUR', date: 'soon' }, 'Financial entry'],
    ['a time entry by its hours', 'time', { hours: 7.5, date: '2026-03-13', billableRate: 90 }, '7.5 h · 13 Mar 2026 · Time entry'],
  ] as const)('%s', (_, type, props, expected) => {
    expect(line(entryDetails(type, props, 'GBP', 'en-GB', englishT))).toBe(expected);
  });

  it('writes amounts, days and the kind in Polish', () => {
    expect(line(entryDetails('financial', { amount: 12490.5, currency: 'EUR', date: '2026-03-12' }, '', 'pl-PL', polishT))).toBe('12 490,50 EUR · 12 mar 2026 · Wpis finansowy');
    expect(line(entryDetails('time', { hours: '7.25', date: '2026-03-13' }, '', 'pl-PL', polishT))).toBe('7,25 h · 13 mar 2026 · Wpis czasu');
  });
});
