// The finance summary of a container: costs, income, margin, burn, runway
// and forecast against the budget, with alerts. Computed in decimal from the
// container's props and its direct financial and time entries; no DOM here.
import { localMidnight } from '../../common/dates';
import { isRecordObject } from '../../common/work/records';
import { decimalOf, ProductTally, Tally, toNumber, ZERO, type Decimal } from './money';

export const DEFAULT_ALERT_THRESHOLD = 80;
const MS_PER_DAY = 86_400_000;
const DAYS_PER_MONTH = '30.4375';
const RUNWAY_LOW_MONTHS = 3;
const NO_CURRENCY = '—';
const RECURRENCE_FACTORS: Readonly<Record<string, number>> = { weekly: 52, monthly: 12, quarterly: 4 };

export const ALERT_KEYS = {
  budgetThreshold: 'finance.alert.budgetThreshold',
  forecastExceedsBudget: 'finance.alert.forecastExceedsBudget',
  runwayLow: 'finance.alert.runwayLow',
  marginNegative: 'finance.alert.marginNegative',
  currencyExcluded: 'finance.alert.currencyExcluded',
  currencyMixedNoBase: 'finance.alert.currencyMixedNoBase',
} as const;

export interface FinanceAlert {
  key: string;
  params?: Record<string, string>;
}

export interface CurrencyTotals {
  currency: string;
  actualCost: number;
  actualIncome: number;
}

export interface FinanceSummary {
  entryCount: number;
  timeEntryCount: number;
  actualCost: number;
  actualIncome: number;
  timeCost: number;
  billableRevenue: number;
  totalCost: number;
  totalRevenue: number;
  margin: number;
  burnRate: number;
  runwayMonths: number | null;
  forecastCost: number;
  forecastAtCompletion: number;
  variance: number;
  budgetUsedPercent: number;
  reportingCurrency: string;
  monetaryTotalsAvailable: boolean;
  currencyBreakdown: CurrencyTotals[];
  alerts: FinanceAlert[];
}

// An entry's parsed props.
export type EntryProps = Readonly<Record<string, unknown>>;

export function currencyCode(value: unknown): string {
  return typeof value === 'string' ? value.trim().toUpperCase() : '';
}

function lowerText(value: unknown): string {
  return typeof value === 'string' ? value.trim().toLowerCase() : '';
}

// The moment an entry's date stands for: a plain YYYY-MM-DD day from its
// local midnight, any other date text as the platform reads it; null when
// it does not parse.
export function entryMoment(value: unknown): number | null {
  if (typeof value !== 'string' || value.trim() === '') {
    return null;
  }
  const text = value.trim();
  if (/^\d{4}-\d{2}-\d{2}$/.test(text)) {
    return localMidnight(text)?.getTime() ?? null;
  }
  const parsed = Date.parse(text);
  return Number.isNaN(parsed) ? null : parsed;
}

// What the summary needs of the live (not cancelled) financial entries of
// one currency ('' for entries without one). Sums are exact, so adding them
// up group by group gives the same figures as adding entry by entry.
interface FinancialGroup {
  actualCost: Decimal;
  actualIncome: Decimal;
  actualCount: number;
  // The earliest date among the actual entries; null when none has one.
  earliestActual: number | null;
  forecastCost: Decimal;
}

// What the summary needs of the time entries of one currency.
interface TimeGroup {
  timeCost: Decimal;
  billableRevenue: Decimal;
  earliest: number | null;
}

// The financial entries of a container, grouped by currency.
export interface FinancialTotals {
  entryCount: number;
  groups: ReadonlyMap<string, FinancialGroup>;
}

// The time entries of a container, grouped by currency.
export interface TimeTotals {
  entryCount: number;
  groups: ReadonlyMap<string, TimeGroup>;
}

// Reads entry dates, each distinct text once.
function momentReader(): (value: unknown) => number | null {
  const seen = new Map<unknown, number | null>();
  return (value) => {
    if (!seen.has(value)) {
      seen.set(value, entryMoment(value));
    }
    return seen.get(value)!;
  };
}

function earlier(current: number | null, moment: number | null): number | null {
  return moment !== null && (current === null || moment < current) ? moment : current;
}

function groupOf<G>(groups: Map<string, G>, currency: string, empty: () => G): G {
  let group = groups.get(currency);
  if (group === undefined) {
    group = empty();
    groups.set(currency, group);
  }
  return group;
}

// Adds up the financial entries (their parsed props) as of `now`. An entry is
// actual when paid, approved or dated no later than now; cancelled entries
// count only in `entryCount`. Amounts are tallied per currency and made
// decimals once each.
export function financialTotals(financial: readonly EntryProps[], now: number): FinancialTotals {
  const momentOf = momentReader();
  const tallies = new Map<string, { cost: Tally; income: Tally; forecast: Tally; actualCount: number; earliestActual: number | null }>();
  for (const props of financial) {
    const status = lowerText(props.status);
    if (status === 'cancelled') {
      continue;
    }
    const moment = momentOf(props.date);
    const actual = status === 'paid' || status === 'approved' || (moment !== null && moment <= now);
    const income = lowerText(props.kind) === 'income';
    const tally = groupOf(tallies, currencyCode(props.currency), () => ({ cost: new Tally(), income: new Tally(), forecast: new Tally(), actualCount: 0, earliestActual: null }));
    if (actual) {
      tally.actualCount += 1;
      tally.earliestActual = earlier(tally.earliestActual, moment);
      (income ? tally.income : tally.cost).add(props.amount);
    }
    if (!income) {
      const recurrence = lowerText(props.recurrence);
      if (recurrence !== '' && recurrence !== 'none') {
        tally.forecast.add(props.amount, RECURRENCE_FACTORS[recurrence] ?? 1);
      } else if (!actual) {
        tally.forecast.add(props.amount);
      }
    }
  }
  const groups = new Map<string, FinancialGroup>();
  for (const [currency, tally] of tallies) {
    groups.set(currency, {
      actualCost: tally.cost.total(),
      actualIncome: tally.income.total(),
      actualCount: tally.actualCount,
      earliestActual: tally.earliestActual,
      forecastCost: tally.forecast.total(),
    });
  }
  return { entryCount: financial.length, groups };
}

// Adds up the time entries (their parsed props): hours × cost rate, and
// hours × billable rate of the billable ones.
export function timeTotals(time: readonly EntryProps[]): TimeTotals {
  const momentOf = momentReader();
  const tallies = new Map<string, { cost: ProductTally; revenue: ProductTally; earliest: number | null }>();
  for (const props of time) {
    const tally = groupOf(tallies, currencyCode(props.currency), () => ({ cost: new ProductTally(), revenue: new ProductTally(), earliest: null }));
    tally.earliest = earlier(tally.earliest, momentOf(props.date));
    tally.cost.add(props.hours, props.costRate);
    if (props.billable === true || props.billable === 'true') {
      tally.revenue.add(props.hours, props.billableRate);
    }
  }
  const groups = new Map<string, TimeGroup>();
  for (const [currency, tally] of tallies) {
    groups.set(currency, { timeCost: tally.cost.total(), billableRevenue: tally.revenue.total(), earliest: tally.earliest });
  }
  return { entryCount: time.length, groups };
}

function positive(value: Decimal): boolean {
  return value.gt(ZERO);
}

function sortedTexts(values: Iterable<string>): string[] {
  return [...values].sort((left, right) => (left < right ? -1 : left > right ? 1 : 0));
}

// Actual costs and incomes per currency; entries without one go under the
// reporting currency, else "—".
function breakdown(groups: ReadonlyMap<string, FinancialGroup>, reporting: string): CurrencyTotals[] {
  const totals = new Map<string, { cost: Decimal; income: Decimal }>();
  for (const [code, group] of groups) {
    if (group.actualCount === 0) {
      continue;
    }
    const currency = code || reporting || NO_CURRENCY;
    const current = totals.get(currency) ?? { cost: ZERO, income: ZERO };
    totals.set(currency, { cost: current.cost.plus(group.actualCost), income: current.income.plus(group.actualIncome) });
  }
  return sortedTexts(totals.keys()).map((currency) => {
    const { cost, income } = totals.get(currency)!;
    return { currency, actualCost: toNumber(cost), actualIncome: toNumber(income) };
  });
}

function monthsElapsed(earliest: number | null, now: number): Decimal {
  const from = earliest !== null && earliest < now ? earliest : now;
  const months = decimalOf(now - from).div(decimalOf(MS_PER_DAY).times(DAYS_PER_MONTH));
  return months.gt(1) ? months : decimalOf(1);
}

function thresholdOf(value: unknown): Decimal {
  const given = decimalOf(value);
  const threshold = given.eq(ZERO) ? decimalOf(DEFAULT_ALERT_THRESHOLD) : given;
  return threshold.gt(1) ? threshold : decimalOf(1);
}

// The summary of a container with props `containerProps` whose direct
// children are `financial` (financial_entry props) and `time` (time_entry
// props), at `now` (milliseconds).
export function financeSummary(containerProps: EntryProps, financial: readonly EntryProps[], time: readonly EntryProps[], now: number): FinanceSummary {
  return combineTotals(containerProps, financialTotals(financial, now), timeTotals(time), now);
}

// The summary from the container's props and its entries' totals (made with
// the same `now`).
export function combineTotals(containerProps: EntryProps, financial: FinancialTotals, time: TimeTotals, now: number): FinanceSummary {
  const base = currencyCode(containerProps.baseCurrency);
  const currencies = sortedTexts(new Set([...financial.groups.keys(), ...time.groups.keys()].filter((code) => code !== '')));
  const reporting = base !== '' ? base : currencies.length <= 1 ? (currencies[0] ?? '') : '';
  const available = base !== '' || currencies.length <= 1;
  const counts = (currency: string) => currency === '' || reporting === '' || currency === reporting;
  const excluded = reporting === '' ? [] : currencies.filter((currency) => currency !== reporting);

  let actualCost = ZERO;
  let actualIncome = ZERO;
  let forecastCost = ZERO;
  let earliest: number | null = null;
  for (const [currency, group] of financial.groups) {
    if (counts(currency)) {
      actualCost = actualCost.plus(group.actualCost);
      actualIncome = actualIncome.plus(group.actualIncome);
      forecastCost = forecastCost.plus(group.forecastCost);
      earliest = earlier(earliest, group.earliestActual);
    }
  }
  let timeCost = ZERO;
  let billableRevenue = ZERO;
  for (const [currency, group] of time.groups) {
    if (counts(currency)) {
      timeCost = timeCost.plus(group.timeCost);
      billableRevenue = billableRevenue.plus(group.billableRevenue);
      earliest = earlier(earliest, group.earliest);
    }
  }
  const totalCost = actualCost.plus(timeCost);
  const totalRevenue = actualIncome.plus(billableRevenue);
  const margin = totalRevenue.minus(totalCost);
  const burnRate = totalCost.div(monthsElapsed(earliest, now));
  const openingCash = decimalOf(containerProps.openingCash);
  const runway = positive(openingCash) && positive(burnRate) ? openingCash.div(burnRate) : null;

  const forecastAtCompletion = totalCost.plus(forecastCost);
  const approved = decimalOf(containerProps.approvedBudget);
  const budget = approved.eq(ZERO) ? decimalOf(containerProps.plannedBudget) : approved;
  const variance = budget.minus(forecastAtCompletion);
  const budgetUsed = positive(budget) ? totalCost.div(budget).times(100) : ZERO;

  const alerts: FinanceAlert[] = [];
  if (available) {
    if (positive(budget) && budgetUsed.gte(thresholdOf(containerProps.budgetAlertThreshold))) {
      alerts.push({ key: ALERT_KEYS.budgetThreshold });
    }
    if (positive(budget) && forecastAtCompletion.gt(budget)) {
      alerts.push({ key: ALERT_KEYS.forecastExceedsBudget });
    }
    if (runway !== null && runway.lt(RUNWAY_LOW_MONTHS)) {
      alerts.push({ key: ALERT_KEYS.runwayLow });
    }
    if (margin.lt(ZERO) && positive(totalRevenue)) {
      alerts.push({ key: ALERT_KEYS.marginNegative });
    }
  }
  if (excluded.length > 0) {
    alerts.push({ key: ALERT_KEYS.currencyExcluded, params: { currencies: excluded.join(', '), base: reporting } });
  }
  if (!available) {
    alerts.push({ key: ALERT_KEYS.currencyMixedNoBase, params: { currencies: currencies.join(', ') } });
  }

  const money = (value: Decimal) => (available ? toNumber(value) : 0);
  return {
    entryCount: financial.entryCount,
    timeEntryCount: time.entryCount,
    actualCost: money(actualCost),
    actualIncome: money(actualIncome),
    timeCost: money(timeCost),
    billableRevenue: money(billableRevenue),
    totalCost: money(totalCost),
    totalRevenue: money(totalRevenue),
    margin: money(margin),
    burnRate: money(burnRate),
    runwayMonths: available && runway !== null ? toNumber(runway) : null,
    forecastCost: money(forecastCost),
    forecastAtCompletion: money(forecastAtCompletion),
    variance: money(variance),
    budgetUsedPercent: money(budgetUsed),
    reportingCurrency: reporting,
    monetaryTotalsAvailable: available,
    currencyBreakdown: breakdown(financial.groups, reporting),
    alerts,
  };
}

// The part of `context.data` the summary reads.
export interface SummaryData {
  objects: {
    get(id: string): Promise<{ props: string } | null>;
    query(query: { parentId?: string; type?: string; limit?: number }): Promise<{ props: string }[]>;
  };
}

export const ENTRY_QUERY_LIMIT = 5000;

function propsOf(text: string | null | undefined): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(text ?? '');
    return isRecordObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

// Asks for a container's financial and time entries side by side and adds
// up each list as soon as it arrives, so the page works on one answer while
// the back end makes the next.
export function readEntryTotals(data: SummaryData, containerId: string, now: number): Promise<[FinancialTotals, TimeTotals]> {
  return Promise.all([
    data.objects
      .query({ parentId: containerId, type: 'financial_entry', limit: ENTRY_QUERY_LIMIT })
      .then((entries) => financialTotals(entries.map((entry) => propsOf(entry.props)), now)),
    data.objects.query({ parentId: containerId, type: 'time_entry', limit: ENTRY_QUERY_LIMIT }).then((entries) => timeTotals(entries.map((entry) => propsOf(entry.props)))),
  ]);
}

// The summary of the container `container` answers (null or undefined when
// it does not exist) from its entries' totals, made with the same `now`.
export async function containerSummary(
  containerId: string,
  container: Promise<{ props: string } | null | undefined>,
  totals: Promise<[FinancialTotals, TimeTotals]>,
  now: number,
): Promise<FinanceSummary> {
  const [found, [financial, time]] = await Promise.all([container, totals]);
  if (found === null || found === undefined) {
    throw new Error(`Container not found: ${containerId}`);
  }
  return combineTotals(propsOf(found.props), financial, time, now);
}

// Reads the container and its entries, and answers their summary.
export function loadFinanceSummary(data: SummaryData, containerId: string, now: number = Date.now()): Promise<FinanceSummary> {
  const totals = readEntryTotals(data, containerId, now);
  return containerSummary(containerId, data.objects.get(containerId), totals, now);
}
