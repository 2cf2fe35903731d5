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

// A financial entry as the summary reads it, parsed once.
interface Financial {
  currency: string;
  income: boolean;
  actual: boolean;
  moment: number | null;
  amount: Decimal;
  recurrence: string;
}

// A time entry as the summary reads it, parsed once.
interface Time {
  currency: string;
  moment: number | null;
  hours: Decimal;
  costRate: Decimal;
  billableRate: Decimal;
  billable: boolean;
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

function readFinancial(props: EntryProps, now: number, momentOf: (value: unknown) => number | null): Financial {
  const status = lowerText(props.status);
  const moment = momentOf(props.date);
  return {
    currency: currencyCode(props.currency),
    income: lowerText(props.kind) === 'income',
    actual: status === 'paid' || status === 'approved' || (moment !== null && moment <= now),
    moment,
    amount: decimalOf(props.amount),
    recurrence: lowerText(props.recurrence),
  };
}

function readTime(props: EntryProps, momentOf: (value: unknown) => number | null): Time {
  return {
    currency: currencyCode(props.currency),
    moment: momentOf(props.date),
    hours: decimalOf(props.hours),
    costRate: decimalOf(props.costRate),
    billableRate: decimalOf(props.billableRate),
    billable: props.billable === true || props.billable === 'true',
  };
}

function positive(value: Decimal): boolean {
  return value.gt(ZERO);
}

function sortedTexts(values: Iterable<string>): string[] {
  return [...values].sort((left, right) => (left < right ? -1 : left > right ? 1 : 0));
}

function breakdown(financial: readonly Financial[], reporting: string): CurrencyTotals[] {
  const totals = new Map<string, { cost: Decimal; income: Decimal }>();
  for (const entry of financial) {
    if (!entry.actual) {
      continue;
    }
    const currency = entry.currency || reporting || NO_CURRENCY;
    const current = totals.get(currency) ?? { cost: ZERO, income: ZERO };
    totals.set(currency, entry.income ? { ...current, income: current.income.plus(entry.amount) } : { ...current, cost: current.cost.plus(entry.amount) });
  }
  return sortedTexts(totals.keys()).map((currency) => {
    const { cost, income } = totals.get(currency)!;
    return { currency, actualCost: toNumber(cost), actualIncome: toNumber(income) };
  });
}

function monthsElapsed(moments: Iterable<number | null>, now: number): Decimal {
  let earliest = now;
  for (const moment of moments) {
    if (moment !== null && moment < earliest) {
      earliest = moment;
    }
  }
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
  const momentOf = momentReader();
  const live = financial.filter((props) => lowerText(props.status) !== 'cancelled').map((props) => readFinancial(props, now, momentOf));
  const hours = time.map((props) => readTime(props, momentOf));
  const currencies = sortedTexts(new Set([...live, ...hours].map((entry) => entry.currency).filter((code) => code !== '')));
  const reporting = base !== '' ? base : currencies.length <= 1 ? (currencies[0] ?? '') : '';
  const available = base !== '' || currencies.length <= 1;
  const counts = (entry: { currency: string }) => entry.currency === '' || reporting === '' || entry.currency === reporting;
  const countedFinancial = live.filter(counts);
  const countedTime = hours.filter(counts);
  const excluded = reporting === '' ? [] : currencies.filter((currency) => currency !== reporting);

  const actual = countedFinancial.filter((entry) => entry.actual);
  const actualCost = sum(actual.filter((entry) => !entry.income).map((entry) => entry.amount));
  const actualIncome = sum(actual.filter((entry) => entry.income).map((entry) => entry.amount));
  const timeCost = sum(countedTime.map((entry) => entry.hours.times(entry.costRate)));
  const billableRevenue = sum(countedTime.filter((entry) => entry.billable).map((entry) => entry.hours.times(entry.billableRate)));
  const totalCost = actualCost.plus(timeCost);
  const totalRevenue = actualIncome.plus(billableRevenue);
  const margin = totalRevenue.minus(totalCost);
  const burnRate = totalCost.div(monthsElapsed([...actual, ...countedTime].map((entry) => entry.moment), now));
  const openingCash = decimalOf(containerProps.openingCash);
  const runway = positive(openingCash) && positive(burnRate) ? openingCash.div(burnRate) : null;

  const forecastCost = sum(
    countedFinancial
      .filter((entry) => !entry.income)
      .map((entry) => {
        if (entry.recurrence !== '' && entry.recurrence !== 'none') {
          return entry.amount.times(RECURRENCE_FACTORS[entry.recurrence] ?? 1);
        }
        return entry.actual ? ZERO : entry.amount;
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
    currencyBreakdown: breakdown(live, reporting),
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
