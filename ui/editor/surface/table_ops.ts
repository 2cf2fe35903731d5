// Row and column edits on a table's markdown (header line, separator line,
// body lines). Cells keep their escaped source text.

export type TableOp = 'row-above' | 'row-below' | 'delete-row' | 'column-left' | 'column-right' | 'delete-column';

export function splitRow(line: string): string[] {
  const inner = line.trim().slice(1, -1);
  const cells: string[] = [];
  let cell = '';
  for (let i = 0; i < inner.length; i++) {
    const c = inner[i];
    if (c === '\\' && i + 1 < inner.length) {
      cell += c + inner[i + 1];
      i += 1;
    } else if (c === '|') {
      cells.push(cell.trim());
      cell = '';
    } else {
      cell += c;
    }
  }
  cells.push(cell.trim());
  return cells;
}

function joinRow(cells: readonly string[]): string {
  return '| ' + cells.join(' | ') + ' |';
}

// `row` counts the header as 0 and body rows from 1; `column` from 0.
// Returns the new markdown, or null when the operation is not allowed.
export function editTable(md: string, op: TableOp, row: number, column: number): string | null {
  const lines = md.split('\n');
  const rows = [lines[0], ...lines.slice(2)].map(splitRow);
  const columns = rows[0].length;
  switch (op) {
    case 'row-above':
    case 'row-below': {
      // Nothing goes above the header: a row "above" it goes first in the body.
      const at = Math.max(1, op === 'row-above' ? row : row + 1);
      rows.splice(at, 0, new Array<string>(columns).fill(''));
      break;
    }
    case 'delete-row':
      if (rows.length <= 2 || row === 0) {
        return null;
      }
      rows.splice(row, 1);
      break;
    case 'column-left':
    case 'column-right': {
      const at = op === 'column-left' ? column : column + 1;
      for (const r of rows) {
        r.splice(Math.min(at, r.length), 0, '');
      }
      break;
    }
    case 'delete-column':
      if (columns <= 1) {
        return null;
      }
      for (const r of rows) {
        r.splice(column, 1);
      }
      break;
  }
  const width = rows[0].length;
  const separator = '|' + ' --- |'.repeat(width);
  return [joinRow(rows[0]), separator, ...rows.slice(1).map(joinRow)].join('\n');
}
