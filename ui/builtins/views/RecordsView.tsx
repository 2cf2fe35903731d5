// The drawing component of views: a record list in one of the five layouts,
// with in-place edits, drags and the context menu. It holds no data of its
// own; the views surface and the project dashboard pass records and callbacks.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type WheelEvent } from 'react';

import { addDaysToDay, localMidnight, mondayOfWeek, today as localToday } from '../../common/dates';
import { statusLabel, viewLabel, type Translate } from '../../common/work/labels';
import type { WorkType } from '../../common/work/status';
import type { ViewLayout, ViewRecord } from '../../common/work/views';
import {
  CommitInput,
  DragGhost,
  MenuItem,
  dueLabel,
  isDoneRecord,
  MetaLine,
  priorityArrow,
  RecordMenu,
  StatusPill,
  stringProp,
  tagsOf,
  usePointerDrag,
  useToggleSet,
  type DropTarget,
  type MenuState,
  type ViewItem,
} from './parts';
import { TreeIcon, treeIconName } from '../../shell/tree/icons';
import { excerpt, NO_STATUS, recordsByColumn, statusColumns } from './records_model';
import { TableLayout, type TableState } from './TableLayout';
import './views.css';

export type { ViewItem };

export interface RecordsViewProps {
  layout: ViewLayout;
  records: ViewItem[];
  view?: ViewRecord;
  types: readonly WorkType[];
  typeIcons: Readonly<Record<string, string>>;
  containerProps: Readonly<Record<string, unknown>> | null;
  statuses: readonly string[];
  priorities: readonly string[];
  showEmptyColumns: boolean;
  t: Translate;
  onOpen(record: ViewItem): void;
  onUpdateProp(record: ViewItem, key: string, value: unknown): void;
  onCreate?(preset: { status?: string; due?: string }): void;
  onPersistView?(patch: Partial<ViewRecord>): void;
  onRename?(record: ViewItem, title: string): void;
  onTrash?(record: ViewItem): void;
  onQuickCreate?(day: string, title: string): void;
  renderAddRow?(): ReactNode;
  renderAddToColumn?(status: string): ReactNode;
  onTableState?(state: TableState): void;
}

const SCROLL_STEP_PX = 272;
const DAY_CHIPS = 3;
const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
const DAYS_IN_WEEK = 7;
const DAY_LENGTH = 10;

function columnLabel(status: string, t: Translate): string {
  return status === NO_STATUS ? t('No status') : statusLabel(status, t);
}

function EmptyState({ t, onCreate }: { t: Translate; onCreate?: () => void }) {
  return (
    <div className="core-views-empty">
      <p>{t('Nothing here yet.')}</p>
      {onCreate !== undefined && (
        <button type="button" className="nb-button" onClick={onCreate}>
          {t('Add the first one')}
        </button>
      )}
    </div>
  );
}

// The sidebar's line icon of the record's type (the type's own icon picks it
// when it names one), so that it draws without an emoji font.
function TypeIcon({ record, icons }: { record: ViewItem; icons: Readonly<Record<string, string>> }) {
  return (
    <span className="core-views-icon" aria-hidden="true">
      <TreeIcon name={treeIconName(record.object.type, icons[record.object.type])} />
    </span>
  );
}

export function RecordsView(props: RecordsViewProps) {
  const { t, records, layout } = props;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [renameId, setRenameId] = useState<string | null>(null);
  const onDrop = useCallback(
    (record: ViewItem, target: DropTarget) => {
      if (target.kind === 'status') {
        props.onUpdateProp(record, 'status', target.status === NO_STATUS ? '' : target.status);
      } else if (target.day !== '') {
        props.onUpdateProp(record, 'due', target.day);
      }
    },
    // Reads the latest callbacks at drop time.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [props.onUpdateProp],
  );
  const { drag, press, clickAllowed } = usePointerDrag(onDrop);
  const open = (record: ViewItem) => {
    if (clickAllowed()) {
      props.onOpen(record);
    }
  };
  const openMenu = (record: ViewItem, x: number, y: number) => setMenu({ record, x, y });
  const contextMenu = (record: ViewItem) => (event: React.MouseEvent) => {
    event.preventDefault();
    openMenu(record, event.clientX, event.clientY);
  };
  const renderRename = (record: ViewItem) => (
    <CommitInput
      initial={record.object.title}
      ariaLabel={t('Rename')}
      className="core-views-rename"
      onCommit={(value) => {
        setRenameId(null);
        props.onRename?.(record, value);
      }}
      onCancel={() => setRenameId(null)}
    />
  );
  const title = (record: ViewItem) =>
    renameId === record.object.id ? renderRename(record) : <span className="core-views-title">{record.object.title || t('Untitled')}</span>;
  const common = { t, records, props, open, press, contextMenu, title, openMenu };
  let body: ReactNode;
  if (records.length === 0 && layout !== 'kanban' && (layout === 'gallery' || props.renderAddRow === undefined)) {
    body = <EmptyState t={t} onCreate={props.onCreate === undefined ? undefined : () => props.onCreate?.({})} />;
  } else if (layout === 'table') {
    body = (
      <TableLayout
        records={records}
        view={props.view}
        types={props.types}
        containerProps={props.containerProps}
        priorities={props.priorities}
        t={t}
        onOpen={(record) => props.onOpen(record)}
        onUpdateProp={props.onUpdateProp}
        onPersistView={props.onPersistView}
        onContextMenu={openMenu}
        renameId={renameId}
        renderRename={renderRename}
        addRow={props.renderAddRow?.()}
        onStateChange={props.onTableState}
      />
    );
  } else if (layout === 'list') {
    body = <ListLayout {...common} />;
  } else if (layout === 'kanban') {
    body = <KanbanLayout {...common} dragging={drag?.active === true} />;
  } else if (layout === 'calendar') {
    body = <CalendarLayout {...common} />;
  } else {
    body = <GalleryLayout {...common} />;
  }
  return (
    <div className={`core-views-layout core-views-${layout}`}>
      {body}
      <DragGhost drag={drag} />
      {menu !== null && (
        <RecordMenu
          menu={menu}
          types={props.types}
          containerProps={props.containerProps}
          priorities={props.priorities}
          t={t}
          onClose={() => setMenu(null)}
          onOpen={(record) => props.onOpen(record)}
          onRename={props.onRename === undefined ? undefined : (record) => setRenameId(record.object.id)}
          onUpdateProp={props.onUpdateProp}
          onTrash={props.onTrash}
        />
      )}
    </div>
  );
}

interface LayoutProps {
  t: Translate;
  records: ViewItem[];
  props: RecordsViewProps;
  open(record: ViewItem): void;
  press: ReturnType<typeof usePointerDrag>['press'];
  contextMenu(record: ViewItem): (event: React.MouseEvent) => void;
  title(record: ViewItem): ReactNode;
  openMenu(record: ViewItem, x: number, y: number): void;
}

function GalleryLayout({ t, records, props, open, contextMenu, title }: LayoutProps) {
  return (
    <div className="core-views-gallery-grid">
      {records.map((record) => (
        <div key={record.object.id} className="core-views-card" role="button" tabIndex={0} data-record-id={record.object.id} onClick={() => open(record)} onContextMenu={contextMenu(record)}>
          <div className="core-views-card-head">
            <TypeIcon record={record} icons={props.typeIcons} />
            {title(record)}
          </div>
          <p className="core-views-excerpt">{excerpt(record.object.content)}</p>
          <MetaLine record={record} t={t} />
        </div>
      ))}
    </div>
  );
}

function ListLayout({ t, records, props, open, contextMenu, title, openMenu }: LayoutProps) {
  const [collapsed, toggle] = useToggleSet();
  const columns = statusColumns(records, props.statuses, 'list');
  const groups = recordsByColumn(records, props.statuses);
  return (
    <div className="core-views-list-body">
      <div className="core-views-list-header" role="row">
        <span>{t('Task')}</span>
        <span>{t('Status')}</span>
        <span>{t('Priority')}</span>
        <span>{t('Due date')}</span>
      </div>
      {columns.map((column) => {
        const items = groups.get(column) ?? [];
        if (items.length === 0) {
          return null;
        }
        const isCollapsed = collapsed.has(column);
        return (
          <section key={column} className="core-views-list-group" data-drop-status={column}>
            <button type="button" className="core-views-group-head" aria-expanded={!isCollapsed} onClick={() => toggle(column)}>
              {isCollapsed ? '▸' : '▾'} {columnLabel(column, t)} <span className="core-views-count">{items.length}</span>
            </button>
            {!isCollapsed &&
              items.map((record) => {
                const priority = stringProp(record, 'priority');
                return (
                  <div key={record.object.id} className="core-views-list-row" data-record-id={record.object.id} onClick={() => open(record)} onContextMenu={contextMenu(record)}>
                    <span className="core-views-list-main">
                      <TypeIcon record={record} icons={props.typeIcons} />
                      {title(record)}
                      <span className="core-views-excerpt">{excerpt(record.object.content)}</span>
                    </span>
                    <StatusPill status={stringProp(record, 'status')} t={t} />
                    <span>
                      {priorityArrow(priority)} {priority !== '' ? viewLabel(priority, t) : ''}
                    </span>
                    <span>{dueLabel(record)}</span>
                    <button
                      type="button"
                      className="nb-button core-views-row-menu"
                      aria-label={t('Row actions')}
                      onClick={(event) => {
                        event.stopPropagation();
                        const box = event.currentTarget.getBoundingClientRect();
                        openMenu(record, box.left, box.bottom);
                      }}
                    >
                      ⋯
                    </button>
                  </div>
                );
              })}
          </section>
        );
      })}
      {props.renderAddRow?.()}
    </div>
  );
}

function KanbanLayout({ t, records, props, open, press, contextMenu, title, dragging }: LayoutProps & { dragging: boolean }) {
  const [collapsed, toggle] = useToggleSet();
  const [columnMenu, setColumnMenu] = useState<string | null>(null);
  const board = useRef<HTMLDivElement>(null);
  const [overflows, setOverflows] = useState(false);
  const all = statusColumns(records, props.statuses, 'kanban');
  const groups = recordsByColumn(records, props.statuses);
  const columns = props.showEmptyColumns || dragging ? all : all.filter((column) => (groups.get(column)?.length ?? 0) > 0);
  useEffect(() => {
    const element = board.current;
    if (element !== null) {
      setOverflows(element.scrollWidth > element.clientWidth);
    }
  });
  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    const sideways = event.deltaX !== 0 ? event.deltaX : event.shiftKey ? event.deltaY : 0;
    if (sideways !== 0) {
      event.currentTarget.scrollLeft += sideways;
    }
  };
  const panFrom = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.target !== event.currentTarget) {
      return;
    }
    const element = event.currentTarget;
    const startX = event.clientX;
    const startLeft = element.scrollLeft;
    const move = (moveEvent: PointerEvent) => {
      element.scrollLeft = startLeft - (moveEvent.clientX - startX);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  const scrollBy = (step: number) => board.current?.scrollBy({ left: step, behavior: 'smooth' });
  return (
    <div className="core-views-kanban-wrap">
      {overflows && (
        <div className="core-views-board-scroll">
          <button type="button" className="nb-button" aria-label={t('Scroll board left')} onClick={() => scrollBy(-SCROLL_STEP_PX)}>
            ‹
          </button>
          <button type="button" className="nb-button" aria-label={t('Scroll board right')} onClick={() => scrollBy(SCROLL_STEP_PX)}>
            ›
          </button>
        </div>
      )}
      <div ref={board} className="core-views-board" onWheel={onWheel} onPointerDown={panFrom}>
        {columns.map((column) => {
          const items = groups.get(column) ?? [];
          const isCollapsed = collapsed.has(column);
          const label = columnLabel(column, t);
          return (
            <section key={column} className={['core-views-column', isCollapsed ? 'is-collapsed' : ''].filter(Boolean).join(' ')} data-drop-status={column} aria-label={label}>
              <header className="core-views-column-head" title={column === 'triage' ? t('New work nobody has sorted yet') : undefined}>
                <span className="core-views-column-title">{label}</span>
                <span className="core-views-count">{items.length}</span>
                {props.onCreate !== undefined && (
                  <button type="button" className="nb-button core-views-icon-button" aria-label={t('Add to {column}', { column: label })} onClick={() => props.onCreate?.({ status: column })}>
                    +
                  </button>
                )}
                <button type="button" className="nb-button core-views-icon-button" aria-label={t('Column actions')} onClick={() => setColumnMenu(columnMenu === column ? null : column)}>
                  ⋯
                </button>
                {columnMenu === column && (
                  <div className="core-views-column-menu" role="menu">
                    <MenuItem
                      label={isCollapsed ? t('Expand column') : t('Collapse column')}
                      onSelect={() => {
                        toggle(column);
                        setColumnMenu(null);
                      }}
                    />
                  </div>
                )}
              </header>
              {!isCollapsed && (
                <div className="core-views-column-cards">
                  {items.map((record) => {
                    const priority = stringProp(record, 'priority');
                    const lower = priority.toLowerCase();
                    const status = stringProp(record, 'status').toLowerCase();
                    const due = dueLabel(record);
                    return (
                      <div
                        key={record.object.id}
                        className={['core-views-card', isDoneRecord(record) ? 'is-done' : ''].filter(Boolean).join(' ')}
                        data-record-id={record.object.id}
                        role="button"
                        tabIndex={0}
                        onPointerDown={press(record)}
                        onClick={() => open(record)}
                        onContextMenu={contextMenu(record)}
                      >
                        <div className="core-views-card-head">
                          <TypeIcon record={record} icons={props.typeIcons} />
                          {title(record)}
                          {(status === 'done' || status === 'complete' || status === 'completed') && (
                            <span className="core-views-done-mark" aria-label={t('Done')}>
                              ✓
                            </span>
                          )}
                        </div>
                        <div className="core-views-meta">
                          {priority !== '' && lower !== 'none' && (
                            <span className={['core-views-chip', lower === 'urgent' || lower === 'high' ? 'is-strong' : ''].filter(Boolean).join(' ')}>{viewLabel(priority, t)}</span>
                          )}
                          {due !== '' && <span className="core-views-chip">{due}</span>}
                          {tagsOf(record).map((tag) => (
                            <span key={tag} className="core-views-tag">
                              {tag}
                            </span>
                          ))}
                        </div>
                      </div>
                    );
                  })}
                  {props.renderAddToColumn?.(column)}
                </div>
              )}
            </section>
          );
        })}
      </div>
    </div>
  );
}

interface Month {
  year: number;
  month: number;
}

function monthOfDay(day: string): Month {
  const [year, month] = day.split('-').map(Number);
  return { year, month };
}

function shiftMonth({ year, month }: Month, step: number): Month {
  const index = year * 12 + (month - 1) + step;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}

// The days the month grid shows: whole weeks from the Monday on or before
// the 1st to the Sunday on or after the month's last day.
export function monthGrid({ year, month }: Month): string[] {
  const first = `${year}-${String(month).padStart(2, '0')}-01`;
  const start = mondayOfWeek(localMidnight(first) ?? new Date(year, month - 1, 1));
  const next = shiftMonth({ year, month }, 1);
  const last = addDaysToDay(`${next.year}-${String(next.month).padStart(2, '0')}-01`, -1) ?? first;
  const days: string[] = [];
  let day = start;
  while (day <= last || days.length % DAYS_IN_WEEK !== 0) {
    days.push(day);
    day = addDaysToDay(day, 1) ?? day;
  }
  return days;
}

function CalendarLayout({ t, records, props, open, press, contextMenu, title }: LayoutProps) {
  const [month, setMonth] = useState<Month>(() => monthOfDay(localToday()));
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [quickDay, setQuickDay] = useState<string | null>(null);
  const days = useMemo(() => monthGrid(month), [month]);
  const byDay = useMemo(() => {
    const map = new Map<string, ViewItem[]>();
    for (const record of records) {
      const day = dueLabel(record).slice(0, DAY_LENGTH);
      if (day !== '') {
        map.set(day, [...(map.get(day) ?? []), record]);
      }
    }
    return map;
  }, [records]);
  const undated = records.filter((record) => dueLabel(record) === '');
  const monthName = new Date(month.year, month.month - 1, 1).toLocaleDateString(undefined, { month: 'long', year: 'numeric' });
  const chip = (record: ViewItem) => (
    <div key={record.object.id} className="core-views-chip core-views-day-chip" data-record-id={record.object.id} onPointerDown={press(record)} onClick={() => open(record)} onContextMenu={contextMenu(record)}>
      {title(record)}
    </div>
  );
  return (
    <div className="core-views-calendar-body">
      <div className="core-views-calendar-nav">
        <button type="button" className="nb-button" aria-label={t('Previous month')} onClick={() => setMonth(shiftMonth(month, -1))}>
          ‹
        </button>
        <strong>{monthName}</strong>
        <button type="button" className="nb-button" aria-label={t('Next month')} onClick={() => setMonth(shiftMonth(month, 1))}>
          ›
        </button>
        <button type="button" className="nb-button" onClick={() => setMonth(monthOfDay(localToday()))}>
          {t('Today')}
        </button>
      </div>
      <div className="core-views-month">
        {WEEKDAYS.map((weekday) => (
          <div key={weekday} className="core-views-weekday">
            {t(weekday)}
          </div>
        ))}
        {days.map((day) => {
          const items = byDay.get(day) ?? [];
          const showAll = expanded.has(day);
          const shown = showAll ? items : items.slice(0, DAY_CHIPS);
          const outside = monthOfDay(day).month !== month.month;
          return (
            <div
              key={day}
              className={['core-views-day', outside ? 'is-outside' : '', day === localToday() ? 'is-today' : ''].filter(Boolean).join(' ')}
              data-drop-day={day}
              data-day={day}
              title={t('Double-click to add a task on this day')}
              onDoubleClick={() => props.onQuickCreate !== undefined && setQuickDay(day)}
            >
              <span className="core-views-day-number">{Number(day.slice(8, 10))}</span>
              {shown.map(chip)}
              {items.length > DAY_CHIPS && (
                <button
                  type="button"
                  className="core-views-more"
                  onClick={() =>
                    setExpanded((current) => {
                      const next = new Set(current);
                      if (showAll) {
                        next.delete(day);
                      } else {
                        next.add(day);
                      }
                      return next;
                    })
                  }
                >
                  {showAll ? t('Show less') : t('+{n} more', { n: items.length - DAY_CHIPS })}
                </button>
              )}
              {quickDay === day && (
                <CommitInput
                  ariaLabel={t('New task on {date}', { date: day })}
                  placeholder={t('New task…')}
                  onCommit={(value) => {
                    setQuickDay(null);
                    if (value.trim() !== '') {
                      props.onQuickCreate?.(day, value.trim());
                    }
                  }}
                  onCancel={() => setQuickDay(null)}
                />
              )}
            </div>
          );
        })}
      </div>
      <section className="core-views-undated">
        <h4>
          {t('No date')} ({undated.length})
        </h4>
        {undated.map(chip)}
      </section>
    </div>
  );
}

