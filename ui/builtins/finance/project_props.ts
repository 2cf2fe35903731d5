// The project members the Finance tab edits: the budget fields and the
// schedule. A save re-reads the project, sets or removes the members and
// writes them with the fresh `updated_at`. No DOM here.
import { parseProps } from '../../common/work/records';
import { applyChanges, type PropChanges } from '../planning/dashboard/write';
import { decimalOf, isPlainNumber, toNumber } from './money';
import { currencyCode, DEFAULT_ALERT_THRESHOLD } from './summary';

export const BUDGET_FIELDS = ['baseCurrency', 'plannedBudget', 'approvedBudget', 'openingCash', 'budgetAlertThreshold'] as const;
export type BudgetField = (typeof BUDGET_FIELDS)[number];
const THRESHOLD_MIN = 1;
const THRESHOLD_MAX = 100;

// The texts the budget fields show for the project's props.
export function budgetTexts(props: Readonly<Record<string, unknown>>): Record<BudgetField, string> {
  const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : '');
  const threshold = text(props.budgetAlertThreshold);
  return {
    baseCurrency: text(props.baseCurrency),
    plannedBudget: text(props.plannedBudget),
    approvedBudget: text(props.approvedBudget),
    openingCash: text(props.openingCash),
    budgetAlertThreshold: threshold === '' ? String(DEFAULT_ALERT_THRESHOLD) : threshold,
  };
}

// The member a field's text stands for: the currency trimmed, amounts as
// numbers (empty or not a number removes the member), the alert threshold
// a number from 1 to 100, 80 when empty or zero.
export function budgetValue(field: BudgetField, text: string): unknown {
  if (field === 'baseCurrency') {
    return text.trim();
  }
  if (field === 'budgetAlertThreshold') {
    const threshold = toNumber(decimalOf(text));
    return threshold === 0 ? DEFAULT_ALERT_THRESHOLD : Math.min(THRESHOLD_MAX, Math.max(THRESHOLD_MIN, threshold));
  }
  return isPlainNumber(text) ? Number(text.trim()) : undefined;
}

export interface ProjectData {
  objects: {
    get(id: string): Promise<{ props: string; updated_at: number } | null>;
    update(id: string, changes: { props?: string }, expectedUpdatedAt?: number): Promise<unknown>;
  };
}

// Writes `changes` over the project's current props (an empty value
// removes its member).
export async function writeProjectProps(data: ProjectData, projectId: string, changes: PropChanges): Promise<void> {
  const project = await data.objects.get(projectId);
  if (project === null || project === undefined) {
    throw new Error(`Project not found: ${projectId}`);
  }
  const next = applyChanges(parseProps(project.props), changes);
  await data.objects.update(projectId, { props: JSON.stringify(next) }, project.updated_at);
}

// Currencies of the countries whose locales the interface is most often
// run in; any other region gets US dollars.
const REGION_CURRENCIES: Readonly<Record<string, string>> = {
  PL: 'PLN',
  GB: 'GBP',
  US: 'USD',
  CA: 'CAD',
  AU: 'AUD',
  NZ: 'NZD',
  CH: 'CHF',
  CZ: 'CZK',
  SE: 'SEK',
  NO: 'NOK',
  DK: 'DKK',
  JP: 'JPY',
  ...Object.fromEntries(['AT', 'BE', 'CY', 'DE', 'EE', 'ES', 'FI', 'FR', 'GR', 'HR', 'IE', 'IT', 'LT', 'LU', 'LV', 'MT', 'NL', 'PT', 'SI', 'SK'].map((region) => [region, 'EUR'])),
};

// The currency of a locale's region ("pl" → PLN, "en-GB" → GBP).
export function localeCurrency(locale: string | undefined): string {
  let region: string | undefined;
  try {
    region = new Intl.Locale(locale ?? 'en').maximize().region;
  } catch {
    region = undefined;
  }
  return REGION_CURRENCIES[region ?? ''] ?? 'USD';
}

// The system's language tag when it names a region ("en-US", not "en").
export function regionalLocale(tag: string | undefined = globalThis.navigator?.language): string | undefined {
  try {
    return tag !== undefined && new Intl.Locale(tag).region !== undefined ? tag : undefined;
  } catch {
    return undefined;
  }
}

// The base currency the tab shows and new entries start with: the stored
// one; else the currency of the first entry that has one, when the entries
// share it; else the locale's. Entries in several currencies without a base
// give none, since the user has to choose which one the totals are in.
export function shownBaseCurrency(props: Readonly<Record<string, unknown>>, entries: readonly { readonly props: Readonly<Record<string, unknown>> }[], locale: string | undefined): string {
  const stored = currencyCode(props.baseCurrency);
  if (stored !== '') {
    return stored;
  }
  const used = [...new Set(entries.map((entry) => currencyCode(entry.props.currency)).filter((code) => code !== ''))];
  if (used.length > 1) {
    return '';
  }
  return used[0] ?? localeCurrency(locale);
}

// The currency a new entry starts with: the base currency the tab shows
// (stored, or the one currency the entries share, or the locale's when there
// are none); with entries in several currencies and no base, the currency of
// the entry added last, so the next entry continues where the user left off.
export function newEntryCurrency(
  props: Readonly<Record<string, unknown>>,
  entries: readonly { readonly object: { readonly created_at: number }; readonly props: Readonly<Record<string, unknown>> }[],
  locale: string | undefined,
): string {
  const shown = shownBaseCurrency(props, entries, locale);
  if (shown !== '') {
    return shown;
  }
  let last: { at: number; code: string } | null = null;
  for (const entry of entries) {
    const code = currencyCode(entry.props.currency);
    if (code !== '' && (last === null || entry.object.created_at >= last.at)) {
      last = { at: entry.object.created_at, code };
    }
  }
  return last?.code ?? '';
}
