import { describe, expect, it } from 'vitest';

import { importRows, initialMapping, normalizeHeader, SKIP_TARGET, TITLE_TARGET, unguardCell } from '../../../builtins/views/csv_import';
import { tableRows } from '../../../builtins/views/TableLayout';
import { buildCsv, parseCsv } from '../../../common/work/csv';
import { record, titles } from './fixtures';

describe('CSV import', () => {
  it.each([
    ['  Due Date! ', 'due_date'],
    ['Tytuł', 'tytuł'],
    ['', 'value'],
    ['__', 'value'],
    ['Estimate (h)', 'estimate_h'],
  ])('normalises the header %j to %j', (header, expected) => {
    expect(normalizeHeader(header)).toBe(expected);
  });

  it('maps the first title-like header to the title and the rest by name', () => {
    expect(initialMapping(['Tytuł', 'Name', 'Due Date!', ''])).toEqual([TITLE_TARGET, 'name', 'due_date', 'value']);
  });

  it('takes the title cell, else the first non-blank cell; skips blank rows; a later column of a name wins', () => {
    const parsed = parseCsv('Title,Owner,owner,Note\r\nWrite, ann , bob ,\r\n  ,carl,,x\r\n,,,\r\n, , ,\r\n');
    const mapping = initialMapping(parsed.header);
    expect(importRows(parsed, mapping)).toEqual([
      { title: 'Write', props: { owner: 'bob' } },
      { title: 'carl', props: { owner: 'carl', note: 'x' } },
    ]);
    expect(importRows(parsed, [TITLE_TARGET, SKIP_TARGET, SKIP_TARGET, 'note'])).toEqual([
      { title: 'Write', props: {} },
      { title: 'carl', props: { note: 'x' } },
    ]);
  });

  it.each([
    ["'=SUM(A1)", '=SUM(A1)'],
    ["'+1+2", '+1+2'],
    ["''abc", "'abc"],
    ["'abc", "'abc"],
    ["'12", "'12"],
    ['plain', 'plain'],
  ])('takes the export guard off %j', (cell, expected) => {
    expect(unguardCell(cell)).toBe(expected);
  });

  it('gives back the titles of an exported list', () => {
    const records = [record('=SUM(A1)'), record("'quoted"), record('-minus, "quoted"'), record('plain')];
    const parsed = parseCsv(buildCsv(records));
    expect(importRows(parsed, initialMapping(parsed.header)).map((row) => row.title)).toEqual(titles(records));
  });
});

describe('table rows', () => {
  const rows = [
    record('Alpha', { due: '2026-03-01', status: 'todo', priority: 'high' }),
    record('beta', { status: 'in-progress', priority: 'higher' }),
    record('Gamma', { due: '2026-01-15T10:00', status: 'todo' }),
    record('delta', { date: '2026-02-01', status: 'Todo' }),
  ];
  const columns = ['title', 'status', 'priority', 'due', 'tags'];
  const shown = (state: Partial<Parameters<typeof tableRows>[2]>) => titles(tableRows(rows, columns, { sort: null, widths: {}, filters: {}, ...state }));
  it.each([
    ['Due ascending, empty dates last', { sort: { id: 'due', desc: false } }, ['Gamma', 'delta', 'Alpha', 'beta']],
    ['Due descending, empty dates still last', { sort: { id: 'due', desc: true } }, ['Alpha', 'delta', 'Gamma', 'beta']],
    ['status filter matches exactly, ignoring case', { filters: { status: 'todo' } }, ['Alpha', 'Gamma', 'delta']],
    ['priority filter matches exactly', { filters: { priority: 'high' } }, ['Alpha']],
    ['Due filter matches the shown label', { filters: { due: '2026-01-15' } }, ['Gamma']],
    ['other filters contain, ignoring case', { filters: { title: 'ETA' } }, ['beta']],
  ] as const)('%s', (_, state, expected) => {
    expect(shown(state)).toEqual(expected);
  });
});
