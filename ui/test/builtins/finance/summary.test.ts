import { afterEach, describe, expect, it } from 'vitest';

import { ALERT_KEYS, financeSummary, loadFinanceSummary, type EntryProps } from '../../../builtins/finance/summary';
import type { ObjectQuery } from '../../../plugins/corvane-plugin-api';
import { stored } from '../memory_data';
import { workData } from '../work_data';

const NOW = Date.UTC(2026, 5, 15, 12);
const cost = (amount: unknown, extra: EntryProps = {}): EntryProps => ({ kind: 'cost', amount, status: 'paid', ...extra });
const keys = (alerts: readonly { key: string }[]) => alerts.map((alert) => alert.key);

describe('finance summary', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it('reports nothing but zeros and the mixed-currency alert when EUR and USD meet without a base', () => {
    const summary = financeSummary({ openingCash: 1000, approvedBudget: 10 }, [cost(40, { currency: 'usd' }), cost(60, { currency: 'EUR ' })], [], NOW);
    expect(summary).toMatchObject({ actualCost: 0, totalCost: 0, burnRate: 0, budgetUsedPercent: 0, runwayMonths: null, reportingCurrency: '', monetaryTotalsAvailable: false });
    expect(summary.alerts).toEqual([{ key: ALERT_KEYS.currencyMixedNoBase, params: { currencies: 'EUR, USD' } }]);
    expect(summary.currencyBreakdown).toEqual([
      { currency: 'EUR', actualCost: 60, actualIncome: 0 },
      { currency: 'USD', actualCost: 40, actualIncome: 0 },
    ]);
  });

  it('counts only the base currency and names the excluded ones', () => {
    const summary = financeSummary({ baseCurrency: ' eur ' }, [cost(100, { currency: 'EUR' }), cost(7, { currency: 'USD' }), cost(5)], [], NOW);
    expect(summary).toMatchObject({ reportingCurrency: 'EUR', monetaryTotalsAvailable: true, actualCost: 105 });
    expect(summary.alerts).toEqual([{ key: ALERT_KEYS.currencyExcluded, params: { currencies: 'USD', base: 'EUR' } }]);
  });

  it('files entries without a currency under the base and leaves excluded entries out of the burn period', () => {
    process.env.TZ = 'UTC';
    const entries = [
      cost(100, { currency: 'EUR', date: '2026-03-15' }),
      cost(20, { date: '2026-05-15' }),
      cost(7, { currency: 'USD', date: '2025-01-01' }),
      { kind: 'income', amount: 50, status: 'approved' },
    ];
    const summary = financeSummary({ baseCurrency: 'EUR' }, entries, [{ hours: 2, costRate: 10, currency: 'eur', date: '2026-04-15' }], NOW);
    expect(summary).toMatchObject({ actualCost: 120, actualIncome: 50, timeCost: 20, totalCost: 140 });
    // From 15 March, 92.5 days before now: the USD entry of 2025 does not count.
    expect(summary.burnRate).toBeCloseTo(140 / (92.5 / 30.4375), 6);
    expect(summary.currencyBreakdown).toEqual([
      { currency: 'EUR', actualCost: 120, actualIncome: 50 },
      { currency: 'USD', actualCost: 7, actualIncome: 0 },
    ]);
  });

  it('forecasts recurring costs by their yearly count and future one-off costs once', () => {
    const entries = [
      cost(100, { status: 'planned', recurrence: 'monthly', date: '2027-01-01' }),
      cost(50, { status: 'planned', date: '2026-12-01' }),
      cost(30, { status: 'paid', date: '2026-12-01' }),
      cost(10, { status: 'planned', recurrence: 'weekly' }),
      cost(1, { status: 'planned', recurrence: 'quarterly' }),
      cost(2, { status: 'planned', recurrence: 'yearly' }),
      { kind: 'income', amount: 999, status: 'planned', recurrence: 'monthly' },
    ];
    const summary = financeSummary({ plannedBudget: 2000 }, entries, [], NOW);
    expect(summary.actualCost).toBe(30);
    expect(summary.forecastCost).toBe(1200 + 50 + 520 + 4 + 2);
    expect(summary.forecastAtCompletion).toBe(30 + 1776);
    expect(summary.variance).toBe(2000 - 1806);
  });

  it('leaves cancelled entries out of everything but the entry count', () => {
    const summary = financeSummary({}, [cost(10), cost(90, { status: 'cancelled', currency: 'GBP' })], [], NOW);
    expect(summary).toMatchObject({ entryCount: 2, actualCost: 10, reportingCurrency: '', monetaryTotalsAvailable: true });
    expect(summary.currencyBreakdown).toEqual([{ currency: '—', actualCost: 10, actualIncome: 0 }]);
  });

  it('adds in decimal: ten costs of 0.10 reach a budget of 1 and its 100 % threshold', () => {
    const entries = Array.from({ length: 10 }, () => cost(0.1));
    const summary = financeSummary({ approvedBudget: 1, budgetAlertThreshold: 100 }, entries, [{ hours: 0.1, costRate: 0.2 }], NOW);
    expect(summary.actualCost).toBe(1);
    expect(summary.timeCost).toBe(0.02);
    expect(financeSummary({ approvedBudget: 1, budgetAlertThreshold: 100 }, entries, [], NOW).budgetUsedPercent).toBe(100);
    expect(keys(financeSummary({ approvedBudget: 1, budgetAlertThreshold: 100 }, entries, [], NOW).alerts)).toContain(ALERT_KEYS.budgetThreshold);
    expect(financeSummary({}, [cost(0.1), cost(0.2)], [], NOW).actualCost).toBe(0.3);
  });

  it('adds values met many times, as numbers or as text, exactly as one by one', () => {
    const weekly = cost(0.1, { status: 'planned', recurrence: 'weekly' });
    const entries = [...Array.from({ length: 7 }, () => cost(0.1)), ...Array.from({ length: 3 }, () => cost('0.1')), cost(' 0.2 '), cost('x'), weekly, weekly];
    const time = [
      { hours: 1.5, costRate: 0.1 },
      { hours: 1.5, costRate: 0.2 },
      { hours: '1.5', costRate: 0.1 },
      { hours: 2, costRate: 0.1 },
    ];
    expect(financeSummary({}, entries, time, NOW)).toMatchObject({ actualCost: 1.2, forecastCost: 10.4, timeCost: 0.8 });
  });

  it('counts text that is not a number as 0 and reads time, margin, burn and runway', () => {
    const time = [
      { hours: 10, costRate: 20, billableRate: '50', billable: 'true', date: '2026-03-15T12:00:00Z' },
      { hours: 'two', costRate: 20, billableRate: 50, billable: true },
      { hours: 4, costRate: 5, billableRate: 100, billable: false },
    ];
    const summary = financeSummary({ openingCash: 300 }, [cost('1,234.50'), cost(NaN), { kind: 'income', amount: '80', status: 'approved' }], time, NOW);
    expect(summary).toMatchObject({ actualCost: 0, actualIncome: 80, timeCost: 220, billableRevenue: 500, totalCost: 220, totalRevenue: 580, margin: 360 });
    // 92 days from 15 March to 15 June, at 30.4375 days a month.
    expect(summary.burnRate).toBeCloseTo(220 / (92 / 30.4375), 10);
    expect(summary.runwayMonths).toBeCloseTo(300 / summary.burnRate, 10);
    expect(keys(summary.alerts)).toEqual([]);
  });

  it('raises the budget, forecast, runway and margin alerts from their conditions', () => {
    const summary = financeSummary(
      { plannedBudget: 100, approvedBudget: 0, budgetAlertThreshold: 0, openingCash: 10 },
      [cost(90), cost(50, { status: 'planned', date: '2099-01-01' }), { kind: 'income', amount: 20, status: 'paid' }],
      [],
      NOW,
    );
    expect(summary.budgetUsedPercent).toBe(90);
    expect(keys(summary.alerts)).toEqual([ALERT_KEYS.budgetThreshold, ALERT_KEYS.forecastExceedsBudget, ALERT_KEYS.runwayLow, ALERT_KEYS.marginNegative]);
    expect(financeSummary({ openingCash: 10 }, [], [], NOW).runwayMonths).toBeNull();
  });

  it('makes a plain date actual from local midnight, not UTC midnight', () => {
    process.env.TZ = 'America/New_York';
    // 19:30 on 15 June in New York is already 16 June in UTC.
    const evening = Date.UTC(2026, 5, 15, 23, 30);
    const tomorrow = cost(25, { status: 'planned', date: '2026-06-16' });
    expect(financeSummary({}, [tomorrow], [], evening)).toMatchObject({ actualCost: 0, forecastCost: 25 });
    const justAfterMidnight = Date.UTC(2026, 5, 16, 4, 1);
    expect(financeSummary({}, [tomorrow], [], justAfterMidnight)).toMatchObject({ actualCost: 25, forecastCost: 0 });
  });

  it('loads the container and its direct entries, and refuses a missing container', async () => {
    const data = workData([
      stored('p', { type: 'project', props: JSON.stringify({ baseCurrency: 'USD' }) }),
      stored('e1', { type: 'financial_entry', parent_id: 'p', props: JSON.stringify(cost(12)) }),
      stored('t1', { type: 'time_entry', parent_id: 'p', props: JSON.stringify({ hours: 2, costRate: 3 }) }),
      stored('n1', { type: 'note', parent_id: 'p', props: JSON.stringify(cost(1000)) }),
    ]);
    const asked: ObjectQuery[] = [];
    const query = data.objects.query;
    data.objects.query = (wanted: ObjectQuery = {}) => {
      asked.push(wanted);
      return query(wanted);
    };
    expect(await loadFinanceSummary(data, 'p', NOW)).toMatchObject({ entryCount: 1, timeEntryCount: 1, actualCost: 12, timeCost: 6, totalCost: 18 });
    expect(asked.map((wanted) => [wanted.parentId, wanted.type, wanted.limit])).toEqual([
      ['p', 'financial_entry', 5000],
      ['p', 'time_entry', 5000],
    ]);
    await expect(loadFinanceSummary(data, 'gone', NOW)).rejects.toThrow('Container not found: gone');
  });
});
