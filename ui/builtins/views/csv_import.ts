// "Import CSV" of the views surface: header names, the column mapping the
// dialog starts with, and the records a parsed file turns into.
import type { ParsedCsv } from '../../common/work/csv';

export const TITLE_TARGET = '__title__';
export const SKIP_TARGET = '__skip__';
const TITLE_NAMES: ReadonlySet<string> = new Set(['title', 'name', 'summary', 'nazwa', 'tytul', 'tytuł']);

// A header as a props key: trimmed, every run of characters that are not
// letters or digits turned into "_", "_" trimmed off the ends, lower-cased;
// "value" when nothing is left.
export function normalizeHeader(header: string): string {
  const name = header
    .trim()
    .replace(/[^\p{L}\p{N}]+/gu, '_')
    .replace(/^_+|_+$/g, '')
    .toLowerCase();
  return name === '' ? 'value' : name;
}

// Each column's target: the first header naming a title maps to the title,
// every other to its normalised name.
export function initialMapping(header: readonly string[]): string[] {
  let titleTaken = false;
  return header.map((cell) => {
    const name = normalizeHeader(cell);
    if (!titleTaken && TITLE_NAMES.has(name)) {
      titleTaken = true;
      return TITLE_TARGET;
    }
    return name;
  });
}

const GUARDED_START = /^['=+\-@\t\r]/;
const PLAIN_NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

// Takes off the "'" the export put before a cell a spreadsheet would have
// run as a formula: only when the rest would itself have been guarded, so
// "'abc" stays as it is.
export function unguardCell(text: string): string {
  if (!text.startsWith("'")) {
    return text;
  }
  const rest = text.slice(1);
  return GUARDED_START.test(rest) && !PLAIN_NUMBER.test(rest) ? rest : text;
}

export interface ImportRow {
  title: string;
  props: Record<string, string>;
}

// The records of a parsed file under `mapping`: the title cell, else the
// first non-blank cell, trimmed (rows without one are skipped); props hold
// every mapped non-empty trimmed cell under its column's name, a later
// column of a name winning over an earlier one.
export function importRows(parsed: ParsedCsv, mapping: readonly string[]): ImportRow[] {
  const titleColumn = mapping.indexOf(TITLE_TARGET);
  const rows: ImportRow[] = [];
  for (const row of parsed.rows) {
    const cells = row.map((cell) => unguardCell(cell.trim()).trim());
    const title = (titleColumn !== -1 ? cells[titleColumn] : '') || cells.find((cell) => cell !== '') || '';
    if (title === '') {
      continue;
    }
    const props: Record<string, string> = {};
    mapping.forEach((target, index) => {
      const cell = cells[index] ?? '';
      if (target !== TITLE_TARGET && target !== SKIP_TARGET && cell !== '') {
        props[target] = cell;
      }
    });
    rows.push({ title, props });
  }
  return rows;
}
