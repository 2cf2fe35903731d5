// The CSV that views export and import. Export guards every cell against
// being read as a formula by spreadsheet programs; the parser is written by
// hand because a double quote opens a quoted stretch wherever it stands,
// which CSV libraries do not do.
import type { WorkRecord } from './records';

const LEADING_COLUMNS = ['title', 'type', 'status', 'priority', 'due', 'tags'] as const;
const LEFT_OUT: ReadonlySet<string> = new Set([...LEADING_COLUMNS, 'icon', 'color', 'favorite', '_views', '_customFields', 'trashed']);
const LINE_END = '\r\n';
const BYTE_ORDER_MARK = '\uFEFF';

// The header: the six leading columns, then every other props key of the
// records, sorted, except hidden ones (beginning "_") and display members.
export function csvColumns(records: readonly WorkRecord[]): string[] {
  const extra = new Set<string>();
  for (const record of records) {
    for (const key of Object.keys(record.props)) {
      if (!LEFT_OUT.has(key) && !key.startsWith('_')) {
        extra.add(key);
      }
    }
  }
  return [...LEADING_COLUMNS, ...[...extra].sort()];
}

// A value as cell text: strings as they are, anything else as JSON, absent
// as empty.
function cellText(value: unknown): string {
  if (value === undefined || value === null) {
    return '';
  }
  return typeof value === 'string' ? value : JSON.stringify(value);
}

const FORMULA_START = /^['=+\-@\t\r]/;
const PLAIN_NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

// A cell a spreadsheet program would run as a formula gets a leading "'";
// then a cell holding a quote, comma, LF or CR is quoted.
export function csvCell(text: string): string {
  const guarded = FORMULA_START.test(text) && !PLAIN_NUMBER.test(text) ? `'${text}` : text;
  return /["\n\r,]/.test(guarded) ? `"${guarded.replace(/"/g, '""')}"` : guarded;
}

function stringOr(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function recordCells(record: WorkRecord, columns: readonly string[]): string[] {
  const { props } = record;
  const tags = Array.isArray(props.tags) ? props.tags.filter((tag): tag is string => typeof tag === 'string').join('; ') : '';
  const leading = [record.object.title, record.object.type, stringOr(props.status), stringOr(props.priority), stringOr(props.due), tags];
  return [...leading, ...columns.slice(LEADING_COLUMNS.length).map((key) => cellText(props[key]))];
}

// The CSV text of a record list; every line ends with CR LF.
export function buildCsv(records: readonly WorkRecord[]): string {
  const columns = csvColumns(records);
  const lines = [columns, ...records.map((record) => recordCells(record, columns))];
  return lines.map((cells) => cells.map(csvCell).join(',') + LINE_END).join('');
}

// The export's file name: the view name (or "view") with every run of
// characters other than letters, digits, "_" and "-" replaced by "-".
export function csvFileName(viewName: string | null | undefined): string {
  const name = viewName !== undefined && viewName !== null && viewName !== '' ? viewName : 'view';
  return `${name.replace(/[^\p{L}\p{N}_-]+/gu, '-')}.csv`;
}

export interface ParsedCsv {
  header: string[];
  rows: string[][];
}

function delimiterOf(text: string): string {
  const end = text.search(/[\r\n]/);
  const first = end === -1 ? text : text.slice(0, end);
  const tabs = first.split('\t').length - 1;
  const commas = first.split(',').length - 1;
  return tabs > commas ? '\t' : ',';
}

function splitRows(text: string, delimiter: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  let pending = false;
  const endCell = () => {
    row.push(cell);
    cell = '';
  };
  const endRow = () => {
    endCell();
    rows.push(row);
    row = [];
    pending = false;
  };
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index];
    if (quoted) {
      if (char !== '"') {
        cell += char;
      } else if (text[index + 1] === '"') {
        cell += '"';
        index += 1;
      } else {
        quoted = false;
      }
      continue;
    }
    pending = true;
    if (char === '"') {
      quoted = true;
    } else if (char === delimiter) {
      endCell();
    } else if (char === '\r' || char === '\n') {
      if (char === '\r' && text[index + 1] === '\n') {
        index += 1;
      }
      endRow();
    } else {
      cell += char;
    }
  }
  if (pending || quoted) {
    endRow();
  }
  return rows;
}

// Parses CSV or TSV text (tab-separated when the first line holds more tabs
// than commas). A leading byte-order mark is dropped, trailing rows of empty
// cells too; every row is cut or filled to the header's length.
export function parseCsv(input: string): ParsedCsv {
  const text = input.startsWith(BYTE_ORDER_MARK) ? input.slice(BYTE_ORDER_MARK.length) : input;
  const rows = splitRows(text, delimiterOf(text));
  while (rows.length > 0 && rows[rows.length - 1].every((cell) => cell === '')) {
    rows.pop();
  }
  const [header = [], ...body] = rows;
  const width = header.length;
  return {
    header,
    rows: body.map((row) => (row.length >= width ? row.slice(0, width) : [...row, ...Array<string>(width - row.length).fill('')])),
  };
}
