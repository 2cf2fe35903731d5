import { describe, expect, it } from 'vitest';

import { readSchedule, scheduleGrid, setAllocation, type Allocation } from '../../../builtins/finance/allocations';
import { installFinanceModels, runFinanceCommand } from '../../../builtins/finance/models';
import { budgetTexts, budgetValue, newEntryCurrency, regionalLocale, shownBaseCurrency, writeProjectProps } from '../../../builtins/finance/project_props';
import { toWorkRecord } from '../../../common/work/records';
import { stored } from '../memory_data';
import { workData } from '../work_data';

const ids = () => {
  let next = 0;
  return () => `id-${(next += 1)}`;
};

describe('weekly capacity schedule', () => {
  const start: Allocation[] = [{ id: 'a', person: 'Ola', week: '2026-W12', hours: 10 }];

  it.each([
    ['updates the same person ignoring case', 'ola', '2026-W12', '12.5', [{ id: 'a', person: 'Ola', week: '2026-W12', hours: 12.5 }]],
    ['removes it with 0 hours', 'OLA', '2026-W12', '0', []],
    ['removes it with blank hours', 'Ola', '2026-W12', ' ', []],
    ['removes it with hours that are no number', 'Ola', '2026-W12', 'lots', []],
    ['adds another week', 'Ola', '2026-W13', '4', [...start, { id: 'id-1', person: 'Ola', week: '2026-W13', hours: 4 }]],
    ['adds nothing when removing what is not there', 'Jan', '2026-W12', '0', start],
  ])('%s', (_, person, week, hours, expected) => {
    expect(setAllocation(start, person, week, hours, ids())).toEqual(expected);
  });

  it('reads only well-formed members and draws weeks, people and totals', () => {
    const schedule = readSchedule([...start, { id: 'b', person: 'jan', week: '2026-W10', hours: 0.1 }, { id: 'c', person: 'Jan', week: '2026-W12', hours: 0.2 }, { person: 3, week: 'x' }, 'junk']);
    expect(schedule).toHaveLength(3);
    const time = [toWorkRecord(stored('t', { type: 'time_entry', props: JSON.stringify({ person: 'Zoe' }) }))];
    expect(scheduleGrid(schedule, time, 'en')).toEqual({
      weeks: ['2026-W10', '2026-W12'],
      rows: [
        { person: 'jan', cells: [0.1, 0.2], total: 0.3 },
        { person: 'Ola', cells: [null, 10], total: 10 },
        { person: 'Zoe', cells: [null, null], total: 0 },
      ],
    });
  });
});

describe('budget fields', () => {
  it.each([
    ['baseCurrency', ' eur ', 'eur'],
    ['plannedBudget', '1200.50', 1200.5],
    ['approvedBudget', '', undefined],
    ['openingCash', '1,000', undefined],
    ['budgetAlertThreshold', '', 80],
    ['budgetAlertThreshold', '0', 80],
    ['budgetAlertThreshold', '150', 100],
    ['budgetAlertThreshold', '0.5', 1],
    ['budgetAlertThreshold', '75', 75],
  ] as const)('%s "%s" is saved as %s', (field, text, expected) => {
    expect(budgetValue(field, text)).toBe(expected);
  });

  it('shows the stored members and 80 for a missing threshold', () => {
    expect(budgetTexts({ baseCurrency: 'EUR', plannedBudget: 10, openingCash: null })).toEqual({
      baseCurrency: 'EUR',
      plannedBudget: '10',
      approvedBudget: '',
      openingCash: '',
      budgetAlertThreshold: '80',
    });
  });

  const currencies = (...codes: unknown[]) => codes.map((currency) => ({ props: { currency } }));
  it.each([
    ['the stored base, trimmed and upper-cased', { baseCurrency: ' eur ' }, currencies('USD'), 'en', 'EUR'],
    ["the entries' one currency", {}, currencies(undefined, ' gbp', 'GBP'), 'pl', 'GBP'],
    ['none when the entries mix currencies', { baseCurrency: ' ' }, currencies('EUR', 'USD'), 'en', ''],
    ["the Polish locale's", {}, currencies(''), 'pl-PL', 'PLN'],
    ["the British locale's", {}, [], 'en-GB', 'GBP'],
    ["the English locale's", {}, [], 'en', 'USD'],
    ['dollars for a tag that is no locale', {}, [], 'not a locale!', 'USD'],
  ])('the base currency shown is %s', (_, props, entries, locale, expected) => {
    expect(shownBaseCurrency(props, entries, locale)).toBe(expected);
  });

  // Entries as the Finance tab holds them, added in this order (created_at ascending unless given).
  const added = (...entries: [string | undefined, number?][]) =>
    entries.map(([currency, at], index) => ({ object: { created_at: at ?? 1_000 + index }, props: currency === undefined ? {} : { currency } }));
  it.each([
    ['the stored base over everything', { baseCurrency: 'eur' }, added(['USD'], ['USD']), 'EUR'],
    ["the entries' one currency (the reporting currency)", {}, added(['EUR'], [undefined], ['eur']), 'EUR'],
    ['the last entry added when EUR and USD are mixed without a base', {}, added(['EUR'], ['USD'], ['EUR'], ['USD'], [undefined]), 'USD'],
    ['the last by creation time, not by list order', {}, added(['USD', 5_000], ['EUR', 9_000], ['USD', 7_000]), 'EUR'],
    ["the locale's when there are no entries", {}, [], 'PLN'],
  ])("a new entry's currency is %s", (_, props, entries, expected) => {
    expect(newEntryCurrency(props, entries, 'pl-PL')).toBe(expected);
  });

  it('takes a system language tag for the currency only when it names a region', () => {
    expect([regionalLocale('en-US'), regionalLocale('pl'), regionalLocale(''), regionalLocale(undefined)]).toEqual(['en-US', undefined, undefined, undefined]);
  });

  it('writes over the fresh props with the fresh version, removing emptied members', async () => {
    const data = workData([stored('p', { type: 'project', updated_at: 7, props: JSON.stringify({ plannedBudget: 5, status: 'active' }) })]);
    await writeProjectProps(data, 'p', { plannedBudget: undefined, baseCurrency: 'EUR' });
    expect(JSON.parse(data.store.get('p')!.props)).toEqual({ status: 'active', baseCurrency: 'EUR' });
    await expect(writeProjectProps(data, 'gone', {})).rejects.toThrow('Project not found: gone');
  });
});

describe('finance status command', () => {
  it('installs the three types, keeping added fields, when given no parentId', async () => {
    const data = workData([], [{ name: 'vendor', schema: JSON.stringify({ fields: { iban: { type: 'text' } } }), icon: 'V', color: null }]);
    expect(await runFinanceCommand(data, {})).toEqual({ pluginId: 'corvane.finance', typeCount: 3, types: ['financial_entry', 'time_entry', 'vendor'] });
    expect(JSON.parse(data.storedType('vendor')!.schema).fields).toMatchObject({ iban: { type: 'text' }, taxId: { type: 'text' } });
    expect(data.storedType('vendor')!.icon).toBe('V');
    expect(data.storedType('financial_entry')).toMatchObject({ icon: '¤', color: '#6f8f78' });
    expect(await installFinanceModels(data)).toMatchObject({ typeCount: 3 });
  });

  it('answers the summary of a container with its parentId, and refuses a blank one', async () => {
    const data = workData([
      stored('p', { type: 'project' }),
      stored('e', { type: 'financial_entry', parent_id: 'p', props: JSON.stringify({ amount: 0.1, status: 'paid' }) }),
      stored('f', { type: 'financial_entry', parent_id: 'p', props: JSON.stringify({ amount: 0.2, status: 'paid' }) }),
    ]);
    expect(await runFinanceCommand(data, { parentId: 'p' })).toMatchObject({ pluginId: 'corvane.finance', entryCount: 2, actualCost: 0.3 });
    await expect(runFinanceCommand(data, { parentId: '' })).rejects.toThrow('parentId is required');
  });
});
