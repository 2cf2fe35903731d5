// The project dashboard's Timeline tab: a Gantt chart of the dated work and
// planning items. Bars move and resize by whole days under the pointer,
// rows reorder by their grip, a bar's handle drags out a dependency, and the
// row menu edits an item's predecessors. Every write goes through the
// dashboard's prop writer, which runs the cascade after a date change.
import { useEffect, useMemo, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from 'react';

import { statusLabel, typeLabel, type Translate } from '../../../common/work/labels';
import type { WorkRecord } from '../../../common/work/records';
import { Select } from '../../../shell/components';
import {
  arrowData,
  arrowEnds,
  automaticWindow,
  barPlace,
  CIRCULAR_DEPENDENCY,
  clampLabelWidth,
  DAY_MS,
  dateLabel,
  dayShift,
  dayText,
  DEPENDENCY_KINDS,
  dependencyChanges,
  durationOf,
  gridlines,
  LABEL_WIDTH_KEY,
  monthWindow,
  percentOf,
  readLabelWidth,
  reorderedRange,
  ROW_HEIGHT_PX,
  RULE_LABELS,
  Schedule,
  shiftedRange,
  statusClass,
  steppedWindow,
  timelineLocale,
  todayTime,
  windowLabel,
  type DependencyKind,
  type DragMode,
  type Range,
  type TimeWindow,
  type Zoom,
} from './schedule';
import { linkChanges, rangeChanges, refusalText } from './timeline_actions';
import './timeline.css';

export interface TimelineProps {
  // The project's work and planning items.
  items: readonly WorkRecord[];
  t: Translate;
  // The dashboard's prop writer: sets each member, removes those given as
  // undefined, moves dependants after a date change, reloads.
  writeProps(item: WorkRecord, changes: Record<string, unknown>): Promise<unknown>;
  openObject(id: string): void;
  // Shows a refusal in the dashboard's message line.
  report(message: string): void;
}

interface Row {
  record: WorkRecord;
  range: Range;
}

type Gesture =
  | { kind: 'bar'; id: string; mode: DragMode; x0: number; width: number; range: Range; days: number }
  | { kind: 'reorder'; id: string }
  | { kind: 'link'; id: string; x0: number; y0: number; x: number; y: number }
  | { kind: 'label'; x0: number; width0: number; width: number };

interface MenuState {
  id: string;
  x: number;
  y: number;
}

const ZOOM_HINTS: Readonly<Record<Zoom, string>> = { day: '1 gridline = 1 day', week: '1 gridline = 1 week (Mon)', month: '1 gridline = 1 month' };
const KEY_CLASSES: ReadonlyArray<readonly [string, string]> = [
  ['To do', 'is-todo'],
  ['In progress', 'is-in-progress'],
  ['In review', 'is-review'],
  ['Blocked', 'is-blocked'],
  ['Done', 'is-done'],
];
const ROW_MIDDLE_PX = ROW_HEIGHT_PX / 2;
const OVERSCAN_ROWS = 8;
// A tick's label is drawn only where this much of the axis is left after its gridline, so the
// last one is never cut at the axis's edge.
const TICK_LABEL_ROOM_PX = 44;
// The height assumed for the chart's view before it is laid out.
const FALLBACK_VIEW_PX = 900;

function readStoredWidth(): number {
  try {
    return readLabelWidth(localStorage.getItem(LABEL_WIDTH_KEY));
  } catch {
    return readLabelWidth(null);
  }
}

function storeWidth(width: number): void {
  try {
    localStorage.setItem(LABEL_WIDTH_KEY, String(width));
  } catch {
    // Storage may be unavailable; the width then lasts for this page only.
  }
}

// The timeline row under a point, and whether the point is in its upper half.
function rowAt(x: number, y: number): { id: string; upper: boolean } | null {
  const element = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(x, y) : null;
  const row = element?.closest<HTMLElement>('[data-timeline-row]') ?? null;
  if (row === null) {
    return null;
  }
  const rect = row.getBoundingClientRect();
  return { id: row.dataset.timelineRow ?? '', upper: y < rect.top + rect.height / 2 };
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export default function Timeline(props: TimelineProps) {
  const { t, items: records } = props;
  const schedule = useMemo(() => Schedule.of(records), [records]);
  const rows = useMemo<Row[]>(
    () =>
      records
        .map((record) => ({ record, range: schedule.entry(record.object.id)?.range ?? null }))
        .filter((row): row is Row => row.range !== null)
        .sort((left, right) => left.range.start - right.range.start),
    [records, schedule],
  );
  const [zoom, setZoom] = useState<Zoom>('week');
  const [manual, setManual] = useState<TimeWindow | null>(null);
  const [scope, setScope] = useState<'all' | 'selected'>('all');
  const [selected, setSelected] = useState<string | null>(null);
  const [labelWidth, setLabelWidth] = useState(readStoredWidth);
  const [gesture, setGestureState] = useState<Gesture | null>(null);
  const gestureRef = useRef<Gesture | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const layer = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const [trackWidth, setTrackWidth] = useState(0);
  const [view, setView] = useState({ top: 0, height: 0 });
  const locale = timelineLocale(typeof document === 'undefined' ? '' : document.documentElement.lang);
  const title = (record: WorkRecord | undefined) => (record?.object.title ? record.object.title : t('Untitled'));
  const byId = useMemo(() => new Map(records.map((record) => [record.object.id, record])), [records]);

  const setGesture = (next: Gesture | null) => {
    gestureRef.current = next;
    setGestureState(next);
  };

  useEffect(() => {
    const element = layer.current;
    if (element === null) {
      return;
    }
    const measure = () => {
      setTrackWidth(element.getBoundingClientRect().width);
      setView((current) => ({ ...current, height: scroller.current?.clientHeight ?? 0 }));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') {
      return;
    }
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    if (scroller.current !== null) {
      observer.observe(scroller.current);
    }
    return () => observer.disconnect();
  }, [rows.length > 0, labelWidth]);

  const window_ = manual ?? automaticWindow(rows.map((row) => row.range), zoom) ?? monthWindow(todayTime());
  const span = window_.end - window_.start;

  const write = (record: WorkRecord, changes: Record<string, unknown>) => {
    Promise.resolve(props.writeProps(record, changes)).catch((error: unknown) => props.report(error instanceof Error ? error.message : String(error)));
  };

  // Writes a new range unless it starts before what the item's dependencies allow.
  const place = (record: WorkRecord, previous: Range, next: Range) => {
    if (next.start === previous.start && next.end === previous.end) {
      return;
    }
    const bound = schedule.refusedStart(record.object.id, previous, next);
    if (bound !== null) {
      props.report(refusalText(t, record.object.title, bound));
      return;
    }
    write(record, rangeChanges(record, next));
  };

  const link = (id: string, on: string, kind: DependencyKind) => {
    const record = byId.get(id);
    if (record === undefined) {
      return;
    }
    const outcome = linkChanges(records, id, on, kind);
    if (outcome.kind === 'circular') {
      props.report(t(CIRCULAR_DEPENDENCY));
    } else if (outcome.kind === 'write') {
      write(record, outcome.changes);
    }
  };

  const finish = (done: Gesture, event: PointerEvent) => {
    switch (done.kind) {
      case 'bar': {
        const record = byId.get(done.id);
        if (done.days === 0 || record === undefined) {
          setSelected(done.id);
          return;
        }
        place(record, done.range, shiftedRange(done.range, done.mode, done.days));
        return;
      }
      case 'reorder': {
        const target = rowAt(event.clientX, event.clientY);
        const record = byId.get(done.id);
        const dragged = schedule.entry(done.id)?.range ?? null;
        const over = target === null ? null : (schedule.entry(target.id)?.range ?? null);
        if (target === null || target.id === done.id || record === undefined || dragged === null || over === null) {
          return;
        }
        place(record, dragged, reorderedRange(dragged, over, target.upper ? 'before' : 'after'));
        return;
      }
      case 'link': {
        const target = rowAt(event.clientX, event.clientY);
        if (target !== null && target.id !== done.id) {
          link(target.id, done.id, 'finish-start');
        }
        return;
      }
      case 'label':
        storeWidth(done.width);
        return;
    }
  };

  useEffect(() => {
    if (gesture === null) {
      return;
    }
    const move = (event: PointerEvent) => {
      const current = gestureRef.current;
      if (current === null) {
        return;
      }
      if (current.kind === 'bar') {
        const days = dayShift(event.clientX - current.x0, current.width, span);
        if (days !== current.days) {
          setGesture({ ...current, days });
        }
      } else if (current.kind === 'link') {
        setGesture({ ...current, x: event.clientX, y: event.clientY });
      } else if (current.kind === 'label') {
        const width = clampLabelWidth(current.width0 + event.clientX - current.x0);
        setLabelWidth(width);
        setGesture({ ...current, width });
      }
    };
    const up = (event: PointerEvent) => {
      const current = gestureRef.current;
      setGesture(null);
      if (current !== null) {
        finish(current, event);
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [gesture === null, span, schedule]);

  const press = (row: Row, mode: DragMode) => (event: ReactPointerEvent) => {
    if (event.button !== 0) {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    const width = layer.current?.getBoundingClientRect().width ?? 0;
    setGesture({ kind: 'bar', id: row.record.object.id, mode, x0: event.clientX, width, range: row.range, days: 0 });
  };

  const pressGrip = (row: Row) => (event: ReactPointerEvent) => {
    if (event.button === 0) {
      event.preventDefault();
      setGesture({ kind: 'reorder', id: row.record.object.id });
    }
  };

  const pressLink = (row: Row) => (event: ReactPointerEvent) => {
    if (event.button === 0) {
      event.preventDefault();
      event.stopPropagation();
      setGesture({ kind: 'link', id: row.record.object.id, x0: event.clientX, y0: event.clientY, x: event.clientX, y: event.clientY });
    }
  };

  const pressLabelEdge = (event: ReactPointerEvent) => {
    if (event.button === 0) {
      event.preventDefault();
      setGesture({ kind: 'label', x0: event.clientX, width0: labelWidth, width: labelWidth });
    }
  };

  // The range drawn for a row: the dragged bar follows the pointer.
  const shown = (row: Row): Range =>
    gesture?.kind === 'bar' && gesture.id === row.record.object.id ? shiftedRange(gesture.range, gesture.mode, gesture.days) : row.range;

  // Only the rows in view (and a few around them) are drawn, with the
  // arrows that cross them: a project may hold thousands of dated items.
  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT_PX) - OVERSCAN_ROWS);
  const last = Math.min(rows.length, Math.ceil((view.top + (view.height || FALLBACK_VIEW_PX)) / ROW_HEIGHT_PX) + OVERSCAN_ROWS);
  const rowIndex = new Map(rows.map((row, index) => [row.record.object.id, index]));
  const x = (time: number) => (percentOf(time, window_) / 100) * trackWidth;
  const arrows = rows.flatMap((row, index) =>
    (schedule.entry(row.record.object.id)?.deps ?? []).flatMap((dep) => {
      const from = rowIndex.get(dep.on);
      if (from === undefined || dep.on === row.record.object.id || Math.max(from, index) < first || Math.min(from, index) >= last) {
        return [];
      }
      if (scope === 'selected' && selected !== row.record.object.id && selected !== dep.on) {
        return [];
      }
      const ends = arrowEnds(dep.kind, shown(rows[from]), shown(row));
      const top = first * ROW_HEIGHT_PX;
      const data = arrowData(dep.kind, x(ends.from), from * ROW_HEIGHT_PX + ROW_MIDDLE_PX - top, x(ends.to), index * ROW_HEIGHT_PX + ROW_MIDDLE_PX - top);
      return [{ key: `${dep.on}>${row.record.object.id}`, ...data }];
    }),
  );

  const lines = gridlines(window_, zoom, locale);
  const today = todayTime();
  const showsIssue = rows.some((row) => row.record.object.type === 'issue');
  const selectedRow = rows.find((row) => row.record.object.id === selected) ?? null;
  const chartStyle = { '--core-gantt-label-width': `${labelWidth}px` } as CSSProperties;

  const toolbar = (
    <div className="core-gantt-toolbar">
      <button type="button" className="nb-button" aria-label={t('Previous month')} title={t('Previous month')} onClick={() => setManual(steppedWindow(window_, -1))}>
        ‹
      </button>
      <span className="core-gantt-window">{windowLabel(window_, locale)}</span>
      <button type="button" className="nb-button" aria-label={t('Next month')} title={t('Next month')} onClick={() => setManual(steppedWindow(window_, 1))}>
        ›
      </button>
      <button type="button" className="nb-button" onClick={() => setManual(monthWindow(todayTime()))}>
        {t('Today')}
      </button>
      <span className="core-gantt-zoom">
        {t('Zoom')}
        <Select
          ariaLabel={t('Zoom')}
          value={zoom}
          onChange={(value) => setZoom(value as Zoom)}
          options={[
            { value: 'day', label: t('Day') },
            { value: 'week', label: t('Week') },
            { value: 'month', label: t('Month') },
          ]}
        />
        <span className="core-gantt-hint">{t(ZOOM_HINTS[zoom])}</span>
      </span>
      <Select
        ariaLabel={t('Dependencies')}
        value={scope}
        onChange={(value) => setScope(value === 'selected' ? 'selected' : 'all')}
        options={[
          { value: 'all', label: t('Dependencies: All') },
          { value: 'selected', label: t('Dependencies: Selected') },
        ]}
      />
      <button type="button" className={manual === null ? 'nb-button is-active' : 'nb-button'} aria-pressed={manual === null} onClick={() => setManual(null)}>
        {t('Fit')}
      </button>
      <ul className="core-gantt-key">
        {KEY_CLASSES.map(([label, name]) => (
          <li key={name}>
            <span className={`core-gantt-swatch ${name}`} aria-hidden="true" />
            {t(label)}
          </li>
        ))}
        {showsIssue && (
          <li>
            <span className="core-gantt-swatch is-issue" aria-hidden="true" />
            {t('Issue')}
          </li>
        )}
      </ul>
    </div>
  );

  if (rows.length === 0) {
    return (
      <div className="core-gantt">
        {toolbar}
        <p className="core-gantt-empty">{t('No dated tasks, issues, milestones, cycles or releases to place on a timeline yet.')}</p>
      </div>
    );
  }

  const barTitle = (row: Row) => {
    const name = title(row.record);
    if (row.record.object.type === 'milestone') {
      return `${name} — ${dateLabel(row.range.start, locale)} — ${t('Drag to change date')}`;
    }
    return `${name} — ${dateLabel(row.range.start, locale)} – ${dateLabel(row.range.end, locale)} — ${t('Drag body to move, edges to resize')}`;
  };

  const bar = (row: Row) => {
    const object = row.record.object;
    const range = shown(row);
    const spot = barPlace(range, window_);
    const classes = [statusClass(row.record.props.status), object.type === 'issue' ? 'is-issue' : null, selected === object.id ? 'is-selected' : null].filter(Boolean).join(' ');
    const handle = <span className="core-gantt-link" title={t('Drag to link a dependency')} aria-label={t('Drag to link a dependency')} onPointerDown={pressLink(row)} />;
    if (object.type === 'milestone') {
      return (
        <div className={`core-gantt-diamond ${classes}`} style={{ left: `${spot.left}%` }} title={barTitle(row)} data-timeline-bar={object.id} onPointerDown={press(row, 'move')}>
          {handle}
        </div>
      );
    }
    return (
      <>
        <div className={`core-gantt-bar ${classes}`} style={{ left: `${spot.left}%`, width: `${spot.width}%` }} title={barTitle(row)} data-timeline-bar={object.id} onPointerDown={press(row, 'move')}>
          <span className="core-gantt-edge is-start" title={t('Drag to change the start date')} onPointerDown={press(row, 'start')} />
          <span className="core-gantt-bar-title">{title(row.record)}</span>
          <span className="core-gantt-edge is-end" title={t('Drag to change the end date')} onPointerDown={press(row, 'end')} />
          {handle}
        </div>
        {object.type === 'cycle' && <span className="core-gantt-flag" style={{ left: `${barPlace({ start: range.end, end: range.end }, window_).left}%` }} aria-hidden="true" />}
      </>
    );
  };

  return (
    <div className="core-gantt">
      {toolbar}
      <div className="core-gantt-frame">
        <div className="core-gantt-chart" style={chartStyle} ref={scroller} onScroll={(event) => setView({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight })}>
          <div className="core-gantt-head">
            <div className="core-gantt-name-head">
              <span
                className="core-gantt-label-edge"
                role="separator"
                aria-orientation="vertical"
                aria-label={t('Resize the name column')}
                title={t('Drag to resize the name column')}
                onPointerDown={pressLabelEdge}
              />
            </div>
            <div className="core-gantt-axis">
              {lines.map((line) => {
                const left = percentOf(line.time, window_);
                // The room the axis leaves after this gridline (unknown until measured).
                const room = trackWidth > 0 ? ((100 - left) / 100) * trackWidth : Infinity;
                return line.label === null || room < TICK_LABEL_ROOM_PX ? null : (
                  <span key={line.time} className="core-gantt-tick" style={{ left: `${left}%`, maxWidth: Number.isFinite(room) ? room : undefined }}>
                    {line.label}
                  </span>
                );
              })}
            </div>
          </div>
          <div className="core-gantt-body" style={{ height: rows.length * ROW_HEIGHT_PX }}>
            <div className="core-gantt-layer" ref={layer} style={{ top: first * ROW_HEIGHT_PX, height: (last - first) * ROW_HEIGHT_PX }}>
              {lines.map((line) => (
                <span key={line.time} className="core-gantt-gridline" data-day={dayText(line.time)} style={{ left: `${percentOf(line.time, window_)}%` }} />
              ))}
              {today >= window_.start && today <= window_.end && <span className="core-gantt-today" style={{ left: `${percentOf(today, window_)}%` }} />}
              <svg className="core-gantt-arrows" width={trackWidth} height={(last - first) * ROW_HEIGHT_PX} aria-hidden="true">
                {arrows.map((arrow) => (
                  <g key={arrow.key} data-arrow={arrow.key}>
                    <path d={arrow.line} className="core-gantt-arrow-line" />
                    <path d={arrow.head} className="core-gantt-arrow-head" />
                  </g>
                ))}
              </svg>
            </div>
            {rows.slice(first, last).map((row, offset) => {
              const object = row.record.object;
              const status = textOf(row.record.props.status);
              return (
                <div
                  key={object.id}
                  className={selected === object.id ? 'core-gantt-row is-selected' : 'core-gantt-row'}
                  style={{ top: (first + offset) * ROW_HEIGHT_PX }}
                  data-timeline-row={object.id}
                  onContextMenu={(event) => {
                    event.preventDefault();
                    setMenu({ id: object.id, x: event.clientX, y: event.clientY });
                  }}
                >
                  <div className="core-gantt-name">
                    <span className="core-gantt-grip" title={t('Drag to reorder')} aria-label={t('Drag to reorder')} onPointerDown={pressGrip(row)}>
                      ⋮⋮
                    </span>
                    <span className="core-gantt-title">{title(row.record)}</span>
                    <span className="core-gantt-type">{typeLabel(object.type, t)}</span>
                    {status !== '' && <span className="core-gantt-status">{statusLabel(status, t)}</span>}
                  </div>
                  <div className="core-gantt-track">{bar(row)}</div>
                </div>
              );
            })}
          </div>
        </div>
      </div>
      {gesture?.kind === 'link' && (
        <svg className="core-gantt-link-line" aria-hidden="true">
          <line x1={gesture.x0} y1={gesture.y0} x2={gesture.x} y2={gesture.y} />
        </svg>
      )}
      {selectedRow !== null && (
        <div className="core-gantt-selection">
          <strong>{title(selectedRow.record)}</strong>
          <span>{`${dateLabel(selectedRow.range.start, locale)} – ${dateLabel(selectedRow.range.end, locale)}`}</span>
          <span>{t('{count} days', { count: Math.max(1, Math.round(durationOf(selectedRow.range) / DAY_MS)) })}</span>
          <span>{t('{count} predecessor', { count: schedule.entry(selectedRow.record.object.id)?.deps.length ?? 0 })}</span>
          <span>{t('{count} successor', { count: schedule.dependantsOf(selectedRow.record.object.id).length })}</span>
          <button type="button" className="nb-button" onClick={() => props.openObject(selectedRow.record.object.id)}>
            {`${t('Open task')} →`}
          </button>
        </div>
      )}
      {menu !== null && byId.has(menu.id) && (
        <RowMenu
          menu={menu}
          t={t}
          schedule={schedule}
          titleOf={(id) => title(byId.get(id))}
          onClose={() => setMenu(null)}
          onKind={(on, kind) => {
            const record = byId.get(menu.id)!;
            const deps = schedule.entry(menu.id)?.deps ?? [];
            if (deps.some((dep) => dep.on === on && dep.kind !== kind)) {
              write(record, dependencyChanges(deps.map((dep) => (dep.on === on ? { on, kind } : dep))));
            }
          }}
          onRemove={(on) => {
            const deps = schedule.entry(menu.id)?.deps ?? [];
            write(byId.get(menu.id)!, dependencyChanges(deps.filter((dep) => dep.on !== on)));
          }}
          onAdd={(on, kind) => link(menu.id, on, kind)}
          onOpen={() => props.openObject(menu.id)}
        />
      )}
    </div>
  );
}

function RowMenu(props: {
  menu: MenuState;
  t: Translate;
  schedule: Schedule;
  titleOf(id: string): string;
  onClose(): void;
  onKind(on: string, kind: DependencyKind): void;
  onRemove(on: string): void;
  onAdd(on: string, kind: DependencyKind): void;
  onOpen(): void;
}) {
  const { menu, t, schedule, titleOf, onClose } = props;
  const [filter, setFilter] = useState('');
  const [flyout, setFlyout] = useState<string | null>(null);
  const element = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const press = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !element.current?.contains(event.target)) {
        onClose();
      }
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        onClose();
      }
    };
    window.addEventListener('pointerdown', press, true);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointerdown', press, true);
      window.removeEventListener('keydown', key);
    };
  }, [onClose]);
  const leftwards = menu.x > window.innerWidth / 2;
  const style: CSSProperties = leftwards ? { top: menu.y, right: window.innerWidth - menu.x } : { top: menu.y, left: menu.x };
  const deps = schedule.entry(menu.id)?.deps ?? [];
  const candidates = schedule.candidates(menu.id);
  const needle = filter.trim().toLowerCase();
  const matching = candidates.filter((entry) => titleOf(entry.id).toLowerCase().includes(needle));
  const act = (action: () => void) => () => {
    action();
    onClose();
  };
  const opener = (key: string, label: string) => (
    <button
      type="button"
      role="menuitem"
      className="core-gantt-menu-item"
      aria-haspopup="menu"
      aria-expanded={flyout === key}
      onClick={() => setFlyout(flyout === key ? null : key)}
      onMouseEnter={() => setFlyout(key)}
    >
      {label}
    </button>
  );
  return (
    <div ref={element} className={leftwards ? 'core-gantt-menu is-leftwards' : 'core-gantt-menu'} role="menu" aria-label={titleOf(menu.id)} style={style} onContextMenu={(event) => event.preventDefault()}>
      <div className="core-gantt-menu-title">{titleOf(menu.id)}</div>
      {deps.map((dep) => (
        <div key={dep.on} className="core-gantt-menu-dep core-gantt-menu-group">
          <span className="core-gantt-menu-name">{titleOf(dep.on)}</span>
          <span className="core-gantt-menu-rule">{t(RULE_LABELS[dep.kind])}</span>
          {opener(`rule:${dep.on}`, `${t('Rule')} ▸`)}
          {flyout === `rule:${dep.on}` && (
            <div className="core-gantt-flyout" role="menu">
              {DEPENDENCY_KINDS.map((kind) => (
                <button key={kind} type="button" role="menuitemradio" aria-checked={dep.kind === kind} className="core-gantt-menu-item" onClick={act(() => props.onKind(dep.on, kind))}>
                  {t(RULE_LABELS[kind])}
                </button>
              ))}
              <button type="button" role="menuitem" className="core-gantt-menu-item" aria-label={t('Remove dependency on {name}', { name: titleOf(dep.on) })} onClick={act(() => props.onRemove(dep.on))}>
                {t('Remove')}
              </button>
            </div>
          )}
        </div>
      ))}
      <div className="core-gantt-menu-hint">{deps.length > 0 ? t('Add another predecessor — pick a rule:') : t('Link a predecessor — pick a rule:')}</div>
      <input className="nb-input core-gantt-menu-filter" placeholder={t('Filter tasks…')} aria-label={t('Filter tasks…')} value={filter} onChange={(event) => setFilter(event.target.value)} />
      {DEPENDENCY_KINDS.map((kind) => (
        <div key={kind} className="core-gantt-menu-group">
          {opener(`add:${kind}`, `${t(RULE_LABELS[kind])} ▸`)}
          {flyout === `add:${kind}` && (
            <div className="core-gantt-flyout" role="menu">
              {matching.length === 0 ? (
                <p className="core-gantt-menu-empty">{candidates.length > 0 ? t('No match.') : t('Nothing else can go before this one.')}</p>
              ) : (
                matching.map((entry) => (
                  <button key={entry.id} type="button" role="menuitem" className="core-gantt-menu-item" data-candidate={entry.id} onClick={act(() => props.onAdd(entry.id, kind))}>
                    {titleOf(entry.id)}
                  </button>
                ))
              )}
            </div>
          )}
        </div>
      ))}
      <button type="button" role="menuitem" className="core-gantt-menu-item" onClick={act(props.onOpen)}>
        {t('Open note')}
      </button>
    </div>
  );
}
