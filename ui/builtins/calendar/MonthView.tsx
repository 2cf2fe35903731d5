// The month grid: weekday names, one cell per day with its local events
// (buttons that open the edit form and can be dragged to another day) and
// the fetched events (read-only, opening a card). Titles and locations are
// drawn as text, never as markup: fetched ones come from other people.
import { memo, useEffect, useMemo, useRef, useState } from 'react';

import { addDaysToDay } from '../../common/dates';
import { isAllDay, daysCovered, dayDifference, parseMoment, type MonthGrid } from './month';
import { PROVIDER_NAMES, type FetchedEvent, type LocalEvent } from './tab_data';

type Translate = (text: string, values?: Record<string, unknown>) => string;
const DRAG_THRESHOLD_PX = 5;
const DAYS_IN_WEEK = 7;
// Events a cell lists before "+N more"; a cell holding one more lists it.
const SHOWN_PER_DAY = 3;
// A Monday, to name the weekdays from.
const SOME_MONDAY = new Date(2024, 0, 1, 12);

export interface ExternalCard {
  event: FetchedEvent;
}

interface MonthViewProps {
  t: Translate;
  locale: string;
  grid: MonthGrid;
  today: string;
  events: LocalEvent[];
  external: FetchedEvent[];
  onNew(day: string, at?: { x: number; y: number }): void;
  onEdit(event: LocalEvent, day: string): void;
  onMove(event: LocalEvent, days: number): void;
  onOpenExternal(card: ExternalCard): void;
  card: ExternalCard | null;
  onCloseCard(): void;
}

function byDay<T>(entries: readonly T[], span: (entry: T) => string[]): Map<string, T[]> {
  const map = new Map<string, T[]>();
  for (const entry of entries) {
    for (const day of span(entry)) {
      const list = map.get(day) ?? [];
      list.push(entry);
      map.set(day, list);
    }
  }
  return map;
}

// The time line of a fetched event: an all-day one is its start date, or
// its start and the day before its end; a timed one is its start and end.
export function timeLine(event: FetchedEvent, locale: string): string {
  if (event.allDay) {
    const last = addDaysToDay(event.end.slice(0, 10), -1);
    return last !== null && last > event.start.slice(0, 10) ? `${event.start.slice(0, 10)} – ${last}` : event.start.slice(0, 10);
  }
  const format = new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' });
  const moment = (text: string) => {
    const parsed = parseMoment(text, false);
    return parsed === null ? text : format.format(parsed);
  };
  return event.end === '' ? moment(event.start) : `${moment(event.start)} – ${moment(event.end)}`;
}

function titleOf(event: FetchedEvent, t: Translate): string {
  return event.title === null || event.title.trim() === '' ? t('Untitled') : event.title;
}

// The events of one day in the order drawn: earlier starts first (a date
// alone is its midnight), local events before fetched ones.
type DayEntry = { kind: 'local'; event: LocalEvent; start: number } | { kind: 'external'; event: FetchedEvent; start: number };

function startOf(text: unknown): number {
  return parseMoment(text, false)?.getTime() ?? Number.POSITIVE_INFINITY;
}

function dayEntries(local: readonly LocalEvent[], fetched: readonly FetchedEvent[]): DayEntry[] {
  const byStart = (left: DayEntry, right: DayEntry) => left.start - right.start;
  return [
    ...local.map((event): DayEntry => ({ kind: 'local', event, start: startOf(event.props.start) })).sort(byStart),
    ...fetched.map((event): DayEntry => ({ kind: 'external', event, start: startOf(event.start) })).sort(byStart),
  ];
}

// What a cell calls back; one object for the whole grid, so unchanged
// cells are not drawn again.
interface CellActions {
  t: Translate;
  onNew(day: string, at?: { x: number; y: number }): void;
  onEdit(event: LocalEvent, day: string): void;
  onOpenExternal(card: ExternalCard): void;
  startDrag(event: LocalEvent, day: string, x: number, y: number): void;
  clickSuppressed(): boolean;
  expand(day: string): void;
}

interface DayCellProps {
  day: string;
  className: string;
  entries: readonly DayEntry[];
  expanded: boolean;
  actions: CellActions;
}

const DayCell = memo(function DayCell({ day, className, entries, expanded, actions }: DayCellProps) {
  const { t } = actions;
  const shown = expanded || entries.length <= SHOWN_PER_DAY + 1 ? entries : entries.slice(0, SHOWN_PER_DAY);
  const hidden = entries.length - shown.length;
  return (
    <div
      role="gridcell"
      data-day={day}
      className={className}
      onDoubleClick={(mouse) => {
        if (mouse.target === mouse.currentTarget) {
          actions.onNew(day, { x: mouse.clientX, y: mouse.clientY });
        }
      }}
    >
      <button type="button" className="core-calendar-day-number" title={t('New event on {date}', { date: day })} onClick={() => actions.onNew(day)}>
        {Number(day.slice(8))}
      </button>
      {shown.map((entry) =>
        entry.kind === 'local' ? (
          <button
            key={entry.event.object.id}
            type="button"
            className="core-calendar-event is-local"
            data-event-id={entry.event.object.id}
            onPointerDown={(pointer) => {
              if (pointer.button === 0) {
                actions.startDrag(entry.event, day, pointer.clientX, pointer.clientY);
              }
            }}
            onClick={() => {
              if (!actions.clickSuppressed()) {
                actions.onEdit(entry.event, day);
              }
            }}
          >
            {entry.event.object.title}
          </button>
        ) : (
          <button
            key={`${entry.event.provider}:${entry.event.calendarId}:${entry.event.id}`}
            type="button"
            className={`core-calendar-event is-external is-${entry.event.provider}`}
            title={t('{provider} · read-only', { provider: PROVIDER_NAMES[entry.event.provider] })}
            onClick={() => actions.onOpenExternal({ event: entry.event })}
          >
            {titleOf(entry.event, t)}
          </button>
        ),
      )}
      {hidden > 0 && (
        <button type="button" className="core-calendar-more" onClick={() => actions.expand(day)}>
          {t('+{count} more', { count: hidden })}
        </button>
      )}
    </div>
  );
});

export function MonthView(props: MonthViewProps) {
  const { t, grid } = props;
  const bounds = useMemo(() => ({ first: grid.days[0], last: grid.days[grid.days.length - 1] }), [grid]);
  const local = useMemo(
    () => byDay(props.events, (event) => daysCovered({ start: event.props.start, end: event.props.end, allDay: isAllDay(event.props.allDay) }, bounds)),
    [props.events, bounds],
  );
  const fetched = useMemo(() => byDay(props.external, (event) => daysCovered(event, bounds)), [props.external, bounds]);
  const entries = useMemo(() => new Map(grid.days.map((day) => [day, dayEntries(local.get(day) ?? [], fetched.get(day) ?? [])])), [grid, local, fetched]);
  const weekdays = useMemo(() => {
    const format = new Intl.DateTimeFormat(props.locale, { weekday: 'short' });
    return Array.from({ length: DAYS_IN_WEEK }, (_, index) => format.format(new Date(SOME_MONDAY.getTime() + index * 86_400_000)));
  }, [props.locale]);
  const [expanded, setExpanded] = useState<string | null>(null);
  const drag = useRef<{ event: LocalEvent; day: string; x: number; y: number; moved: boolean } | null>(null);
  const suppressClick = useRef(false);
  const latest = useRef(props);
  latest.current = props;

  const actions = useMemo<CellActions>(
    () => ({
      t,
      onNew: (day, at) => latest.current.onNew(day, at),
      onEdit: (event, day) => latest.current.onEdit(event, day),
      onOpenExternal: (card) => latest.current.onOpenExternal(card),
      startDrag: (event, day, x, y) => {
        drag.current = { event, day, x, y, moved: false };
      },
      clickSuppressed: () => suppressClick.current,
      expand: setExpanded,
    }),
    [t],
  );

  useEffect(() => {
    const move = (pointer: PointerEvent) => {
      const current = drag.current;
      if (current !== null && !current.moved && Math.hypot(pointer.clientX - current.x, pointer.clientY - current.y) >= DRAG_THRESHOLD_PX) {
        current.moved = true;
        document.body.classList.add('core-calendar-dragging');
      }
    };
    const up = (pointer: PointerEvent) => {
      const current = drag.current;
      drag.current = null;
      document.body.classList.remove('core-calendar-dragging');
      if (current === null || !current.moved) {
        return;
      }
      suppressClick.current = true;
      setTimeout(() => {
        suppressClick.current = false;
      }, 0);
      const cell = document.elementFromPoint(pointer.clientX, pointer.clientY)?.closest<HTMLElement>('[data-day]');
      const day = cell?.dataset.day;
      if (day !== undefined && day !== current.day) {
        latest.current.onMove(current.event, dayDifference(current.day, day));
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, []);

  const month = grid.month.slice(0, 7);
  return (
    <div className="core-calendar-grid" role="grid">
      {weekdays.map((name) => (
        <div key={name} className="core-calendar-weekday" role="columnheader">
          {name}
        </div>
      ))}
      {grid.days.map((day) => (
        <DayCell
          key={day}
          day={day}
          className={['core-calendar-cell', day.startsWith(month) ? '' : 'is-outside', day === props.today ? 'is-today' : ''].filter(Boolean).join(' ')}
          entries={entries.get(day) ?? []}
          expanded={expanded === day}
          actions={actions}
        />
      ))}
      {props.card !== null && (
        <div className="core-calendar-card" role="dialog" aria-label={titleOf(props.card.event, t)}>
          <h4>{titleOf(props.card.event, t)}</h4>
          <p>{timeLine(props.card.event, props.locale)}</p>
          {props.card.event.location !== null && props.card.event.location !== '' && <p>{props.card.event.location}</p>}
          <p className="core-calendar-card-source">{t('Read-only · from {provider}', { provider: PROVIDER_NAMES[props.card.event.provider] })}</p>
          <button type="button" onClick={props.onCloseCard}>
            {t('Close')}
          </button>
        </div>
      )}
    </div>
  );
}
