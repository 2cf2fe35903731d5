// The finance summary of a container: costs, income, margin, burn, runway
// and forecast against the budget, with alerts. Computed in decimal from the
// container's props and its direct financial and time entries; no DOM here.
import { localMidnight } from '../../common/dates';
import { isRecordObject } from '../../common/work/records';
import { decimalOf, sum, toNumber, ZERO, type Decimal } from './money';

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

function isActual(props: EntryProps, now: number): boolean {
  const status = lowerText(props.status);
  if (status === 'paid' || status === 'approved') {
    return true;
  }
  const moment = entryMoment(props.date);
  return moment !== null && moment <= now;
}

function isIncome(props: EntryProps): boolean {
  return lowerText(props.kind) === 'income';
}

function isBillable(value: unknown): boolean {
  return value === true || value === 'true';
}

function recurrenceOf(props: EntryProps): string {
  return lowerText(props.recurrence);
}

function positive(value: Decimal): boolean {
  return value.gt(ZERO);
}

function sortedTexts(values: Iterable<string>): string[] {
  return [...values].sort((left, right) => (left < right ? -1 : left > right ? 1 : 0));
}

interface Counted {
  financial: EntryProps[];
  time: EntryProps[];
}

function breakdown(financial: readonly EntryProps[], reporting: string, now: number): CurrencyTotals[] {
  const totals = new Map<string, { cost: Decimal; income: Decimal }>();
  for (const props of financial) {
    if (!isActual(props, now)) {
      continue;
    }
    const currency = currencyCode(props.currency) || reporting || NO_CURRENCY;
    const current = totals.get(currency) ?? { cost: ZERO, income: ZERO };
    const amount = decimalOf(props.amount);
    totals.set(currency, isIncome(props) ? { ...current, income: current.income.plus(amount) } : { ...current, cost: current.cost.plus(amount) });
  }
  return sortedTexts(totals.keys()).map((currency) => {
    const { cost, income } = totals.get(currency)!;
    return { currency, actualCost: toNumber(cost), actualIncome: toNumber(income) };
  });
}

function monthsElapsed(counted: Counted, now: number): Decimal {
  let earliest = now;
  const consider = (props: EntryProps) => {
    const moment = entryMoment(props.date);
    if (moment !== null && moment < earliest) {
      earliest = moment;
    }
  };
  counted.financial.filter((props) => isActual(props, now)).forEach(consider);
  counted.time.forEach(consider);
  const months = decimalOf(now - earliest).div(decimalOf(MS_PER_DAY).times(DAYS_PER_MONTH));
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
  const base = currencyCode(containerProps.baseCurrency);
  const live = financial.filter((props) => lowerText(props.status) !== 'cancelled');
  const currencies = sortedTexts(new Set([...live, ...time].map((props) => currencyCode(props.currency)).filter((code) => code !== '')));
  const reporting = base !== '' ? base : currencies.length <= 1 ? (currencies[0] ?? '') : '';
  const available = base !== '' || currencies.length <= 1;
  const counts = (props: EntryProps) => {
    const currency = currencyCode(props.currency);
    return currency === '' || reporting === '' || currency === reporting;
  };
  const counted: Counted = { financial: live.filter(counts), time: time.filter(counts) };
  const excluded = reporting === '' ? [] : currencies.filter((currency) => currency !== reporting);

  const actual = counted.financial.filter((props) => isActual(props, now));
  const actualCost = sum(actual.filter((props) => !isIncome(props)).map((props) => decimalOf(props.amount)));
  const actualIncome = sum(actual.filter(isIncome).map((props) => decimalOf(props.amount)));
  const timeCost = sum(counted.time.map((props) => decimalOf(props.hours).times(decimalOf(props.costRate))));
  const billableRevenue = sum(counted.time.filter((props) => isBillable(props.billable)).map((props) => decimalOf(props.hours).times(decimalOf(props.billableRate))));
  const totalCost = actualCost.plus(timeCost);
  const totalRevenue = actualIncome.plus(billableRevenue);
  const margin = totalRevenue.minus(totalCost);
  const burnRate = totalCost.div(monthsElapsed(counted, now));
  const openingCash = decimalOf(containerProps.openingCash);
  const runway = positive(openingCash) && positive(burnRate) ? openingCash.div(burnRate) : null;

  const costEntries = counted.financial.filter((props) => !isIncome(props));
  const forecastCost = sum(
    costEntries.map((props) => {
      const recurrence = recurrenceOf(props);
      if (recurrence !== '' && recurrence !== 'none') {
        return decimalOf(props.amount).times(RECURRENCE_FACTORS[recurrence] ?? 1);
      }
      return isActual(props, now) ? ZERO : decimalOf(props.amount);
    }),
  );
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
    entryCount: financial.length,
    timeEntryCount: time.length,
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
    currencyBreakdown: breakdown(live, reporting, now),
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

// Reads the container and its entries, and answers their summary.
export async function loadFinanceSummary(data: SummaryData, containerId: string, now: number = Date.now()): Promise<FinanceSummary> {
  const [container, financial, time] = await Promise.all([
    data.objects.get(containerId),
    data.objects.query({ parentId: containerId, type: 'financial_entry', limit: ENTRY_QUERY_LIMIT }),
    data.objects.query({ parentId: containerId, type: 'time_entry', limit: ENTRY_QUERY_LIMIT }),
  ]);
  if (container === null || container === undefined) {
    throw new Error(`Container not found: ${containerId}`);
  }
  return financeSummary(
    propsOf(container.props),
    financial.map((entry) => propsOf(entry.props)),
    time.map((entry) => propsOf(entry.props)),
    now,
  );
}
