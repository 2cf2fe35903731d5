// The finance CSV: one row per financial or time entry under fixed columns,
// guarded against formulas, LF line ends; and its import back into entry
// drafts. No DOM here.
import { csvCell, parseCsv } from '../../common/work/csv';
import type { WorkRecord } from '../../common/work/records';
import { isPlainNumber } from './money';

export const FINANCE_COLUMNS = [
  'record_type',
  'title',
  'kind',
  'amount',
  'currency',
  'date',
  'category',
  'vendor',
  'recurrence',
  'status',
  'person',
  'hours',
  'billable_rate',
  'cost_rate',
  'description',
  'billable',
] as const;
type Column = (typeof FINANCE_COLUMNS)[number];

export const FINANCIAL_ENTRY = 'financial_entry';
export const TIME_ENTRY = 'time_entry';
const LINE_END = '\n';

// A props value as a cell: text as written, a finite number in its
// shortest form, anything else empty.
function cellOf(value: unknown): string {
  if (typeof value === 'string') {
    return value;
  }
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : '';
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

function row(cells: Partial<Record<Column, string>>): string[] {
  return FINANCE_COLUMNS.map((column) => cells[column] ?? '');
}

function financialRow({ object, props }: WorkRecord): string[] {
  return row({
    record_type: FINANCIAL_ENTRY,
    title: object.title,
    kind: textOr(props.kind, 'cost'),
    amount: cellOf(props.amount),
    currency: cellOf(props.currency),
    date: cellOf(props.date),
    category: cellOf(props.category),
    vendor: cellOf(props.vendor),
    recurrence: textOr(props.recurrence, 'none'),
    status: textOr(props.status, 'planned'),
  });
}

function timeRow({ object, props }: WorkRecord): string[] {
  return row({
    record_type: TIME_ENTRY,
    title: object.title,
    currency: cellOf(props.currency),
    date: cellOf(props.date),
    person: cellOf(props.person),
    hours: cellOf(props.hours),
    billable_rate: cellOf(props.billableRate),
    cost_rate: cellOf(props.costRate),
    description: cellOf(props.description),
    billable: props.billable === true || props.billable === 'true' ? 'true' : 'false',
  });
}

// The header and one row per record (financial entries by their type,
// everything else as a time entry), as plain cell texts.
export function financeRows(records: readonly WorkRecord[]): string[][] {
  return [[...FINANCE_COLUMNS], ...records.map((record) => (record.object.type === FINANCIAL_ENTRY ? financialRow(record) : timeRow(record)))];
}

// The CSV text of `rows`: every cell guarded and quoted as needed, every
// line ending with LF.
export function financeCsv(rows: readonly (readonly string[])[]): string {
  return rows.map((cells) => cells.map(csvCell).join(',') + LINE_END).join('');
}

export function financeFileName(projectId: string, extension: '.csv' | '.xlsx'): string {
  return `finance-${projectId.slice(0, 8)}${extension}`;
}

export interface EntryDraft {
  type: typeof FINANCIAL_ENTRY | typeof TIME_ENTRY;
  title: string;
  props: Record<string, unknown>;
}

const PROP_NAMES: Readonly<Record<string, string>> = { billable_rate: 'billableRate', cost_rate: 'costRate' };
const NUMBER_PROPS: ReadonlySet<string> = new Set(['amount', 'hours', 'billableRate', 'costRate']);

function withoutGuard(text: string): string {
  return text.startsWith("'") ? text.slice(1) : text;
}

function propValue(name: string, cell: string): unknown {
  if (name === 'billable') {
    return cell.trim().toLowerCase() === 'true';
  }
  if (NUMBER_PROPS.has(name) && isPlainNumber(cell)) {
    return Number(cell.trim());
  }
  return withoutGuard(cell);
}

// The entries a finance CSV (or TSV) describes. A row's title is its
// "title" cell, else (absent or blank) its first non-blank cell; rows
// without one are skipped. Amounts, hours and rates that are not plain numbers stay text.
export function importDrafts(text: string): EntryDraft[] {
  const { header, rows } = parseCsv(text);
  const names = header.map((name) => name.trim().toLowerCase());
  const typeColumn = names.indexOf('record_type');
  const titleColumn = names.indexOf('title');
  const drafts: EntryDraft[] = [];
  for (const cells of rows) {
    const titleAt = titleColumn !== -1 && cells[titleColumn].trim() !== '' ? titleColumn : cells.findIndex((cell) => cell.trim() !== '');
    const title = titleAt === -1 ? '' : withoutGuard(cells[titleAt]).trim();
    if (title === '') {
      continue;
    }
    const props: Record<string, unknown> = {};
    cells.forEach((cell, index) => {
      if (index === typeColumn || index === titleColumn || index === titleAt || cell === '' || names[index] === '') {
        return;
      }
      const name = PROP_NAMES[names[index]] ?? names[index];
      props[name] = propValue(name, cell);
    });
    const type = typeColumn !== -1 && cells[typeColumn].trim() === TIME_ENTRY ? TIME_ENTRY : FINANCIAL_ENTRY;
    drafts.push({ type, title, props });
  }
  return drafts;
}
