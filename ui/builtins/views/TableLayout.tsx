// The table layout: sort, column filters and widths are table-core state,
// kept in the view (`columnSort`, `columnFilters`, `columnWidths`) and
// written 400 ms after the last change when they differ. Rows are
// virtualised at a fixed height.
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import {
  columnFilteringFeature,
  columnSizingFeature,
  constructTable,
  createFilteredRowModel,
  createSortedRowModel,
  functionalUpdate,
  rowSortingFeature,
  tableFeatures,
} from '@tanstack/table-core';
import { storeReactivityBindings } from '@tanstack/table-core/store-reactivity-bindings';

import { DateInput, Select } from '../../shell/components';
import { statusLabel, typeLabel, viewLabel, type Translate } from '../../common/work/labels';
import { statusOptions, withCurrentOption, type WorkType } from '../../common/work/status';
import type { ViewRecord } from '../../common/work/views';
import { visibleSlice } from '../../shell/tree/viewport';
import { dueLabel, stringProp, tagsOf, type ViewItem } from './parts';
import { hasStatusField } from './records_model';

export const TABLE_ROW_HEIGHT = 36;
export const TABLE_SAVE_DELAY_MS = 400;
const MIN_WIDTH = 60;
const VIEWPORT_FALLBACK_PX = 600;

type ColumnId = 'title' | 'type' | 'status' | 'priority' | 'due' | 'tags';
const WIDTHS: Readonly<Record<ColumnId, number>> = { title: 220, type: 110, status: 130, priority: 120, due: 140, tags: 160 };
const HEADERS: Readonly<Record<ColumnId, string>> = { title: 'Title', type: 'Type', status: 'Status', priority: 'Priority', due: 'Due', tags: 'Tags' };
const EXACT_FILTERS: ReadonlySet<string> = new Set(['status', 'priority']);

export interface TableState {
  sort: { id: string; desc: boolean } | null;
  widths: Record<string, number>;
  filters: Record<string, string>;
}

function storedTableState(view: ViewRecord | undefined): TableState {
  const sort = view?.columnSort as { id?: unknown; desc?: unknown } | undefined;
  const widths: Record<string, number> = {};
  const filters: Record<string, string> = {};
  if (typeof view?.columnWidths === 'object' && view.columnWidths !== null) {
    for (const [key, value] of Object.entries(view.columnWidths as Record<string, unknown>)) {
      if (typeof value === 'number' && Number.isFinite(value)) {
        widths[key] = value;
      }
    }
  }
  if (typeof view?.columnFilters === 'object' && view.columnFilters !== null) {
    for (const [key, value] of Object.entries(view.columnFilters as Record<string, unknown>)) {
      if (typeof value === 'string' && value !== '') {
        filters[key] = value;
      }
    }
  }
  return { sort: typeof sort?.id === 'string' ? { id: sort.id, desc: sort.desc === true } : null, widths, filters };
}

// The members of the view a table state writes.
export function tableStatePatch(state: TableState): Partial<ViewRecord> {
  return { columnSort: state.sort ?? undefined, columnWidths: state.widths, columnFilters: state.filters };
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

// The text a cell of a column is sorted and filtered by.
export function cellValue(record: ViewItem, column: string): string {
  switch (column) {
    case 'title':
      return record.object.title;
    case 'type':
      return record.object.type;
    case 'due':
      return dueLabel(record);
    case 'tags':
      return tagsOf(record).join(', ');
    default:
      return stringProp(record, column);
  }
}

const features = tableFeatures({
  coreReactivityFeature: storeReactivityBindings(),
  rowSortingFeature,
  columnFilteringFeature,
  columnSizingFeature,
  sortedRowModel: createSortedRowModel(),
  filteredRowModel: createFilteredRowModel(),
});

// Filters: status and priority match exactly (ignoring case), due matches its
// shown label, everything else "contains" ignoring case.
function matches(column: string, value: string, wanted: string): boolean {
  const left = value.toLowerCase();
  const right = wanted.toLowerCase();
  return EXACT_FILTERS.has(column) ? left === right : left.includes(right);
}

// The rows of the table for `state`, through table-core's row models.
export function tableRows(records: readonly ViewItem[], columns: readonly string[], state: TableState): ViewItem[] {
  const table = buildTable(records, columns, state, () => undefined);
  return table.getRowModel().rows.map((row) => row.original);
}

function buildTable(records: readonly ViewItem[], columns: readonly string[], state: TableState, onSort: (sort: TableState['sort']) => void) {
  const sorting = state.sort === null ? [] : [state.sort];
  return constructTable({
    features,
    data: records as ViewItem[],
    getRowId: (record: ViewItem) => record.object.id,
    columns: columns.map((id) => ({
      id,
      accessorFn: (record: ViewItem) => {
        const value = cellValue(record, id);
        return id === 'due' && value === '' ? undefined : value;
      },
      size: state.widths[id] ?? WIDTHS[id as ColumnId] ?? WIDTHS.title,
      sortUndefined: 'last' as const,
      sortFn: (a: { getValue(id: string): unknown }, b: { getValue(id: string): unknown }, columnId: string) => {
        const left = String(a.getValue(columnId) ?? '');
        const right = String(b.getValue(columnId) ?? '');
        return left.localeCompare(right);
      },
      filterFn: (row: { getValue(id: string): unknown }, columnId: string, wanted: unknown) => matches(columnId, String(row.getValue(columnId) ?? ''), String(wanted)),
    })),
    state: {
      sorting,
      columnFilters: Object.entries(state.filters).map(([id, value]) => ({ id, value })),
      columnSizing: state.widths,
    },
    onSortingChange: (updater: unknown) => {
      const next = functionalUpdate(updater as never, sorting) as Array<{ id: string; desc: boolean }>;
      onSort(next.length === 0 ? null : { id: next[0].id, desc: next[0].desc });
    },
    enableSortingRemoval: true,
  } as never) as unknown as {
    getRowModel(): { rows: Array<{ original: ViewItem }> };
    getColumn(id: string): { toggleSorting(desc?: boolean): void; getIsSorted(): false | 'asc' | 'desc'; getSize(): number } | undefined;
  };
}

export interface TableLayoutProps {
  records: ViewItem[];
  view: ViewRecord | undefined;
  types: readonly WorkType[];
  containerProps: Readonly<Record<string, unknown>> | null;
  priorities: readonly string[];
  t: Translate;
  onOpen(record: ViewItem, allowed: boolean): void;
  onUpdateProp(record: ViewItem, key: string, value: unknown): void;
  onPersistView?(patch: Partial<ViewRecord>): void;
  onContextMenu(record: ViewItem, x: number, y: number): void;
  renameId: string | null;
  renderRename(record: ViewItem): ReactNode;
  addRow?: ReactNode;
  onStateChange?(state: TableState): void;
}

export function TableLayout(props: TableLayoutProps) {
  const { t, records } = props;
  const [state, setState] = useState<TableState>(() => storedTableState(props.view));
  const viewId = props.view?.id;
  const stored = useRef(storedTableState(props.view));
  useEffect(() => {
    const next = storedTableState(props.view);
    stored.current = next;
    setState(next);
    // A new view (by id) brings its own table state; later rewrites of it are this table's own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [viewId]);
  const onPersist = props.onPersistView;
  const onStateChange = props.onStateChange;
  useEffect(() => {
    onStateChange?.(state);
    const timer = setTimeout(() => {
      const before = tableStatePatch(stored.current);
      const after = tableStatePatch(state);
      if (!sameJson(before, after)) {
        stored.current = state;
        onPersist?.(after);
      }
    }, TABLE_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [state, onPersist, onStateChange]);
  const showType = useMemo(() => new Set(records.map((record) => record.object.type)).size > 1, [records]);
  const columns: ColumnId[] = showType ? ['title', 'type', 'status', 'priority', 'due', 'tags'] : ['title', 'status', 'priority', 'due', 'tags'];
  const table = useMemo(
    () => buildTable(records, columns, state, (sort) => setState((current) => ({ ...current, sort }))),
    // `columns` follows from `records`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [records, showType, state],
  );
  const rows = useMemo(() => table.getRowModel().rows.map((row) => row.original), [table]);
  const scroller = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState({ top: 0, height: VIEWPORT_FALLBACK_PX });
  useEffect(() => {
    const element = scroller.current;
    if (element !== null && element.clientHeight > 0) {
      setScroll((current) => ({ ...current, height: element.clientHeight }));
    }
  }, [rows.length]);
  const slice = visibleSlice(scroll.top, scroll.height, TABLE_ROW_HEIGHT, rows.length);
  const widthOf = (id: string) => state.widths[id] ?? WIDTHS[id as ColumnId];
  const totalWidth = columns.reduce((sum, id) => sum + widthOf(id), 0);
  const startResize = (id: string) => (event: ReactPointerEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const startX = event.clientX;
    const startWidth = widthOf(id);
    const move = (moveEvent: PointerEvent) => {
      const width = Math.max(MIN_WIDTH, Math.round(startWidth + moveEvent.clientX - startX));
      setState((current) => ({ ...current, widths: { ...current.widths, [id]: width } }));
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  const setFilter = (id: string, value: string) =>
    setState((current) => {
      const filters = { ...current.filters };
      if (value === '') {
        delete filters[id];
      } else {
        filters[id] = value;
      }
      return { ...current, filters };
    });
  const statusChoices = useMemo(() => {
    const seen: string[] = [];
    for (const type of new Set(records.map((record) => record.object.type))) {
      for (const option of statusOptions(props.types, type, props.containerProps)) {
        if (!seen.includes(option)) {
          seen.push(option);
        }
      }
    }
    return seen;
  }, [records, props.types, props.containerProps]);
  const filterCell = (id: ColumnId) => {
    const value = state.filters[id] ?? '';
    if (id === 'status' || id === 'priority') {
      const options = id === 'status' ? statusChoices : props.priorities;
      return (
        <Select
          value={value}
          ariaLabel={t('Filter {column}', { column: t(HEADERS[id]) })}
          options={[{ value: '', label: t('Any') }, ...options.map((option) => ({ value: option, label: id === 'status' ? statusLabel(option, t) : viewLabel(option, t) }))]}
          onChange={(next) => setFilter(id, next)}
        />
      );
    }
    return (
      <input className="nb-input" placeholder={t('Filter…')} aria-label={t('Filter {column}', { column: t(HEADERS[id]) })} value={value} onChange={(event) => setFilter(id, event.target.value)} />
    );
  };
  const cell = (record: ViewItem, id: ColumnId): ReactNode => {
    switch (id) {
      case 'title':
        return props.renameId === record.object.id ? (
          props.renderRename(record)
        ) : (
          <a
            href="#"
            className="core-views-link"
            onClick={(event) => {
              event.preventDefault();
              props.onOpen(record, true);
            }}
          >
            {record.object.title || t('Untitled')}
          </a>
        );
      case 'type':
        return typeLabel(record.object.type, t);
      case 'status': {
        if (!hasStatusField(props.types, record.object.type)) {
          return stringProp(record, 'status');
        }
        const current = stringProp(record, 'status');
        const options = withCurrentOption(statusOptions(props.types, record.object.type, props.containerProps), current).filter((option) => option !== '');
        return (
          <Select
            value={current}
            ariaLabel={t('Status')}
            placeholder={t('No status')}
            options={options.map((option) => ({ value: option, label: statusLabel(option, t) }))}
            onChange={(value) => props.onUpdateProp(record, 'status', value)}
          />
        );
      }
      case 'priority': {
        const current = stringProp(record, 'priority');
        return (
          <Select
            value={current}
            ariaLabel={t('Priority')}
            placeholder={t('None')}
            options={withCurrentOption(props.priorities, current)
              .filter((option) => option !== '')
              .map((option) => ({ value: option, label: viewLabel(option, t) }))}
            onChange={(value) => props.onUpdateProp(record, 'priority', value)}
          />
        );
      }
      case 'due':
        return <DateInput value={stringProp(record, 'due').slice(0, 10)} ariaLabel={t('Due date')} onChange={(value) => props.onUpdateProp(record, 'due', value)} />;
      default:
        return tagsOf(record).join(', ');
    }
  };
  return (
    <div className="core-views-table" role="table" aria-rowcount={rows.length}>
      <div
        ref={scroller}
        className="core-views-table-scroll"
        onScroll={(event) => setScroll({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight || VIEWPORT_FALLBACK_PX })}
      >
        <div className="core-views-table-head" style={{ width: totalWidth }}>
          <div className="core-views-tr" role="row">
            {columns.map((id) => {
              const sorted = state.sort?.id === id ? (state.sort.desc ? 'desc' : 'asc') : false;
              return (
                <div
                  key={id}
                  role="columnheader"
                  aria-sort={sorted === 'asc' ? 'ascending' : sorted === 'desc' ? 'descending' : 'none'}
                  className="core-views-th"
                  style={{ width: widthOf(id) }}
                  data-column={id}
                  onClick={() => table.getColumn(id)?.toggleSorting()}
                >
                  <span>{t(HEADERS[id])}</span>
                  {sorted !== false && <span aria-hidden="true">{sorted === 'asc' ? ' ▲' : ' ▼'}</span>}
                  <span className="core-views-resize" aria-hidden="true" onPointerDown={startResize(id)} onClick={(event) => event.stopPropagation()} />
                </div>
              );
            })}
          </div>
          <div className="core-views-tr core-views-filter-row" role="row">
            {columns.map((id) => (
              <div key={id} className="core-views-td" style={{ width: widthOf(id) }}>
                {filterCell(id)}
              </div>
            ))}
          </div>
        </div>
        <div className="core-views-table-body" style={{ height: rows.length * TABLE_ROW_HEIGHT, width: totalWidth }}>
          {rows.slice(slice.start, slice.end).map((record, offset) => (
            <div
              key={record.object.id}
              role="row"
              className="core-views-tr core-views-table-row"
              data-record-id={record.object.id}
              style={{ top: (slice.start + offset) * TABLE_ROW_HEIGHT, height: TABLE_ROW_HEIGHT }}
              onContextMenu={(event) => {
                event.preventDefault();
                props.onContextMenu(record, event.clientX, event.clientY);
              }}
            >
              {columns.map((id) => (
                <div key={id} role="cell" className="core-views-td" data-column={id} style={{ width: widthOf(id) }}>
                  {cell(record, id)}
                </div>
              ))}
            </div>
          ))}
        </div>
      </div>
      {props.addRow}
    </div>
  );
}
