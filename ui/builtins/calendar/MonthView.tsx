// The month grid: weekday names, one cell per day with its local events
// (buttons that open the edit form and can be dragged to another day) and
// the fetched events (read-only, opening a card). Titles and locations are
// drawn as text, never as markup: fetched ones come from other people.
import { useEffect, useMemo, useRef } from 'react';

import { addDaysToDay } from '../../common/dates';
import { isAllDay, daysCovered, dayDifference, parseMoment, type MonthGrid } from './month';
import { PROVIDER_NAMES, type FetchedEvent, type LocalEvent } from './tab_data';

type Translate = (text: string, values?: Record<string, unknown>) => string;
const DRAG_THRESHOLD_PX = 5;
const DAYS_IN_WEEK = 7;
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

export function MonthView(props: MonthViewProps) {
  const { t, grid } = props;
  const bounds = useMemo(() => ({ first: grid.days[0], last: grid.days[grid.days.length - 1] }), [grid]);
  const local = useMemo(
    () => byDay(props.events, (event) => daysCovered({ start: event.props.start, end: event.props.end, allDay: isAllDay(event.props.allDay) }, bounds)),
    [props.events, bounds],
  );
  const fetched = useMemo(() => byDay(props.external, (event) => daysCovered(event, bounds)), [props.external, bounds]);
  const weekdays = useMemo(() => {
    const format = new Intl.DateTimeFormat(props.locale, { weekday: 'short' });
    return Array.from({ length: DAYS_IN_WEEK }, (_, index) => format.format(new Date(SOME_MONDAY.getTime() + index * 86_400_000)));
  }, [props.locale]);
  const drag = useRef<{ event: LocalEvent; day: string; x: number; y: number; moved: boolean } | null>(null);
  const suppressClick = useRef(false);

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
        props.onMove(current.event, dayDifference(current.day, day));
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [props]);

  const month = grid.month.slice(0, 7);
  return (
    <div className="core-calendar-grid" role="grid">
      {weekdays.map((name) => (
        <div key={name} className="core-calendar-weekday" role="columnheader">
          {name}
        </div>
      ))}
      {grid.days.map((day) => (
        <div
          key={day}
          role="gridcell"
          data-day={day}
          className={['core-calendar-cell', day.startsWith(month) ? '' : 'is-outside', day === props.today ? 'is-today' : ''].filter(Boolean).join(' ')}
          onDoubleClick={(mouse) => {
            if (mouse.target === mouse.currentTarget) {
              props.onNew(day, { x: mouse.clientX, y: mouse.clientY });
            }
          }}
        >
          <button type="button" className="core-calendar-day-number" title={t('New event on {date}', { date: day })} onClick={() => props.onNew(day)}>
            {Number(day.slice(8))}
          </button>
          {(local.get(day) ?? []).map((event) => (
            <button
              key={event.object.id}
              type="button"
              className="core-calendar-event is-local"
              data-event-id={event.object.id}
              onPointerDown={(pointer) => {
                if (pointer.button === 0) {
                  drag.current = { event, day, x: pointer.clientX, y: pointer.clientY, moved: false };
                }
              }}
              onClick={() => {
                if (!suppressClick.current) {
                  props.onEdit(event, day);
                }
              }}
            >
              {event.object.title}
            </button>
          ))}
          {(fetched.get(day) ?? []).map((event) => (
            <button
              key={`${event.provider}:${event.calendarId}:${event.id}`}
              type="button"
              className={`core-calendar-event is-external is-${event.provider}`}
              title={t('{provider} · read-only', { provider: PROVIDER_NAMES[event.provider] })}
              onClick={() => props.onOpenExternal({ event })}
            >
              {titleOf(event, t)}
            </button>
          ))}
        </div>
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
