import { describe, expect, it } from 'vitest';

import { FINANCE_COLUMNS, financeCsv, financeFileName, financeRows, importDrafts } from '../../../builtins/finance/csv';
import { toWorkRecord } from '../../../common/work/records';
import { stored } from '../memory_data';

const record = (id: string, type: string, title: string, props: Record<string, unknown>) => toWorkRecord(stored(id, { type, title, props: JSON.stringify(props) }));

describe('finance CSV', () => {
  const records = [
    record('a', 'financial_entry', '=SUM(A1)', { amount: -12.5, currency: 'EUR', date: '2026-03-01', vendor: 'Acme, Inc.', category: '@home' }),
    record('b', 'time_entry', 'Design review', { person: 'Ola', hours: 1.5, billableRate: 100, costRate: 40, billable: true, description: 'said "fine"\nthen left' }),
    record('c', 'financial_entry', 'Invoice', { kind: 'income', amount: '1,234.50', recurrence: 'monthly', status: 'paid' }),
  ];

  it('writes the fixed columns, the defaults, the formula guard, quoting and LF line ends', () => {
    const text = financeCsv(financeRows(records));
    const lines = text.split('\n');
    expect(lines[0]).toBe(FINANCE_COLUMNS.join(','));
    expect(lines[1]).toBe(`financial_entry,'=SUM(A1),cost,-12.5,EUR,2026-03-01,'@home,"Acme, Inc.",none,planned,,,,,,`);
    expect(lines.slice(2, 4).join('\n')).toBe('time_entry,Design review,,,,,,,,,Ola,1.5,100,40,"said ""fine""\nthen left",true');
    expect(lines[4]).toBe('financial_entry,Invoice,income,"1,234.50",,,,,monthly,paid,,,,,,');
    expect(text.endsWith('\n')).toBe(true);
    expect(text).not.toContain('\r');
    expect(lines).toHaveLength(6);
  });

  it('imports its own export back: the formula restored, numbers as numbers, text that is no number kept', () => {
    const drafts = importDrafts(financeCsv(financeRows(records)));
    expect(drafts).toEqual([
      {
        type: 'financial_entry',
        title: '=SUM(A1)',
        props: { kind: 'cost', amount: -12.5, currency: 'EUR', date: '2026-03-01', category: '@home', vendor: 'Acme, Inc.', recurrence: 'none', status: 'planned' },
      },
      {
        type: 'time_entry',
        title: 'Design review',
        props: { person: 'Ola', hours: 1.5, billableRate: 100, costRate: 40, description: 'said "fine"\nthen left', billable: true },
      },
      { type: 'financial_entry', title: 'Invoice', props: { kind: 'income', amount: '1,234.50', recurrence: 'monthly', status: 'paid' } },
    ]);
  });

  it('takes the first non-blank cell as title without a title, skips untitled rows and reads TSV', () => {
    const tsv = 'record_type\ttitle\tbillable\tnote\r\ntime_entry\t  \tTRUE\tfirst\r\n\t\t\t\r\nother\t Fee \tno\t\r\n';
    expect(importDrafts(tsv)).toEqual([
      { type: 'time_entry', title: 'time_entry', props: { billable: true, note: 'first' } },
      { type: 'financial_entry', title: 'Fee', props: { billable: false } },
    ]);
  });

  it('names the files after the project id', () => {
    expect(financeFileName('0123456789abcdef', '.csv')).toBe('finance-01234567.csv');
    expect(financeFileName('0123456789abcdef', '.xlsx')).toBe('finance-01234567.xlsx');
  });
});
