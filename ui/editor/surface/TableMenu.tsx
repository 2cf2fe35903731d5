// The context menu of a table cell.

import { useEffect, useRef } from 'react';

import { t } from '../../i18n';
import type { EditorEngine } from './engine';
import { editTable, type TableOp } from './table_ops';

export interface TableMenuState {
  cell: HTMLTableCellElement;
  x: number;
  y: number;
}

export function TableMenu(props: { state: TableMenuState; engine: EditorEngine | null; onClose: () => void }) {
  const { cell, x, y } = props.state;
  const ref = useRef<HTMLDivElement>(null);
  const table = cell.closest('table');
  const row = cell.parentElement as HTMLTableRowElement;
  const rowIndex = table === null ? 0 : Array.from(table.querySelectorAll('tr')).indexOf(row);
  const column = Array.from(row.children).indexOf(cell);
  const rowCount = table?.querySelectorAll('tr').length ?? 0;
  const columnCount = row.children.length;

  useEffect(() => {
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent ? e.key === 'Escape' : !ref.current?.contains(e.target as Node)) {
        props.onClose();
      }
    };
    document.addEventListener('mousedown', close, true);
    document.addEventListener('keydown', close, true);
    return () => {
      document.removeEventListener('mousedown', close, true);
      document.removeEventListener('keydown', close, true);
    };
  }, [props.onClose]);

  const run = (op: TableOp) => {
    const engine = props.engine;
    props.onClose();
    if (engine === null || table === null) {
      return;
    }
    const from = engine.region.blockStart(table);
    const md = engine.region.blockText(table);
    const next = editTable(md, op, rowIndex, column);
    if (next !== null) {
      engine.apply({ text: engine.text.slice(0, from) + next + engine.text.slice(from + md.length), caret: from + 2 }, true);
    }
  };

  const items: { op: TableOp; label: string; enabled: boolean }[] = [
    { op: 'row-above', label: t('Insert row above'), enabled: true },
    { op: 'row-below', label: t('Insert row below'), enabled: true },
    { op: 'delete-row', label: t('Delete row'), enabled: rowCount > 2 && rowIndex > 0 },
    { op: 'column-left', label: t('Insert column left'), enabled: true },
    { op: 'column-right', label: t('Insert column right'), enabled: true },
    { op: 'delete-column', label: t('Delete column'), enabled: columnCount > 1 },
  ];
  return (
    <div ref={ref} className="core-table-context-menu" role="menu" style={{ position: 'fixed', left: x, top: y }}>
      {items.map((item) => (
        <button key={item.op} type="button" role="menuitem" disabled={!item.enabled} onClick={() => run(item.op)}>
          {item.label}
        </button>
      ))}
    </div>
  );
}
