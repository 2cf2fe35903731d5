// Local calendar events: the `calendar_event` type, the event form's values
// and the props a save writes. Pure functions; "today" and the stored event
// are parameters. No DOM here.
import { isRealDay, localDayKey } from '../../common/dates';
import type { WorkModel } from '../../common/work/models';
import { isAllDay, parseMoment } from './month';

export const EVENT_TYPE = 'calendar_event';
export const REMINDERS = ['none', 'at-time', '5-min-before', '30-min-before', '1-day-before'] as const;
export type Reminder = (typeof REMINDERS)[number];
export const REMINDER_LABELS: Readonly<Record<Reminder, string>> = {
  none: 'No reminder',
  'at-time': 'At start time',
  '5-min-before': '5 minutes before',
  '30-min-before': '30 minutes before',
  '1-day-before': '1 day before',
};

// The fields every load of the tab makes sure the type has.
export const EVENT_MODEL: WorkModel = {
  name: EVENT_TYPE,
  icon: '📅',
  color: '#5b8def',
  fields: {
    start: { type: 'date' },
    end: { type: 'date' },
    allDay: { type: 'bool' },
    reminder: { type: 'select', options: [...REMINDERS] },
    linkedObjectId: { type: 'text' },
  },
};

export const TITLE_REQUIRED = 'Title is required.';
export const INVALID_TIME = 'Enter a valid time between 00:00 and 23:59.';
export const END_BEFORE_START = 'The end must be on or after the start.';
const DEFAULT_START_TIME = '09:00';
const DEFAULT_END_TIME = '10:00';
const DAY_LENGTH = 10;
const TIME_PATTERN = /^(\d{1,2}):(\d{2})$/;
const LAST_HOUR = 23;
const LAST_MINUTE = 59;

// What the event form edits.
export interface EventForm {
  title: string;
  allDay: boolean;
  startDay: string;
  startTime: string;
  endDay: string;
  endTime: string;
  reminder: Reminder;
  linkedObjectId: string;
}

interface DateParts {
  day: string;
  time: string;
}

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

// The day and time the form shows for a stored date text: a day alone has
// no time; a date-time shows its local day and time.
function partsOf(text: unknown, fallbackDay: string, fallbackTime: string): DateParts {
  if (typeof text === 'string' && text.trim().length === DAY_LENGTH && isRealDay(text.trim())) {
    return { day: text.trim(), time: fallbackTime };
  }
  const moment = parseMoment(text, false);
  if (moment === null) {
    return { day: fallbackDay, time: fallbackTime };
  }
  return { day: localDayKey(moment), time: `${pad(moment.getHours())}:${pad(moment.getMinutes())}` };
}

export function reminderOf(value: unknown): Reminder {
  return (REMINDERS as readonly unknown[]).includes(value) ? (value as Reminder) : 'none';
}

// A new event's form on `day`.
export function newEventForm(day: string): EventForm {
  return { title: '', allDay: true, startDay: day, startTime: DEFAULT_START_TIME, endDay: day, endTime: DEFAULT_END_TIME, reminder: 'none', linkedObjectId: '' };
}

// The form of a stored event.
export function editEventForm(title: string, props: Readonly<Record<string, unknown>>, fallbackDay: string): EventForm {
  const start = partsOf(props.start, fallbackDay, DEFAULT_START_TIME);
  const end = partsOf(props.end, start.day, DEFAULT_END_TIME);
  return {
    title,
    allDay: isAllDay(props.allDay),
    startDay: start.day,
    startTime: start.time,
    endDay: end.day < start.day ? start.day : end.day,
    endTime: end.time,
    reminder: reminderOf(props.reminder),
    linkedObjectId: typeof props.linkedObjectId === 'string' ? props.linkedObjectId : '',
  };
}

// "H:MM" or "HH:MM" within 00:00-23:59, as "HH:MM"; null otherwise.
export function normaliseTime(text: string): string | null {
  const match = TIME_PATTERN.exec(text.trim());
  if (match === null) {
    return null;
  }
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  return hours <= LAST_HOUR && minutes <= LAST_MINUTE ? `${pad(hours)}:${pad(minutes)}` : null;
}

export type SaveResult = { ok: true; title: string; props: Record<string, unknown> } | { ok: false; error: string };

// The text to store for one end: the stored text when its day and time (and
// the all-day state) are what the form shows unchanged, else a fresh one.
function endText(stored: Readonly<Record<string, unknown>> | null, key: 'start' | 'end', form: EventForm, day: string, time: string | null): string | null {
  if (!isRealDay(day)) {
    return null;
  }
  if (stored !== null && typeof stored[key] === 'string' && isAllDay(stored.allDay) === form.allDay) {
    const parts = partsOf(stored[key], '', '');
    if (parts.day === day && (form.allDay || parts.time === time)) {
      return stored[key] as string;
    }
  }
  return form.allDay ? day : `${day}T${time}`;
}

// What saving the form writes: the trimmed title and the event's props
// (every other stored member, then start, end, allDay, reminder and the
// link when one is chosen), or the text that refuses it. `stored` is the
// event's props when editing, null for a new event.
export function saveEvent(form: EventForm, stored: Readonly<Record<string, unknown>> | null): SaveResult {
  const title = form.title.trim();
  if (title === '') {
    return { ok: false, error: TITLE_REQUIRED };
  }
  const startTime = form.allDay ? '' : normaliseTime(form.startTime);
  const endTime = form.allDay ? '' : normaliseTime(form.endTime);
  if (startTime === null || endTime === null) {
    return { ok: false, error: INVALID_TIME };
  }
  const start = endText(stored, 'start', form, form.startDay, startTime);
  const end = endText(stored, 'end', form, form.endDay, endTime);
  if (start === null || end === null) {
    return { ok: false, error: INVALID_TIME };
  }
  const startMoment = parseMoment(start, false);
  const endMoment = parseMoment(end, form.allDay);
  if (startMoment === null || endMoment === null) {
    return { ok: false, error: INVALID_TIME };
  }
  if (endMoment.getTime() < startMoment.getTime()) {
    return { ok: false, error: END_BEFORE_START };
  }
  const props: Record<string, unknown> = { ...(stored ?? {}) };
  for (const key of ['start', 'end', 'allDay', 'reminder', 'linkedObjectId']) {
    delete props[key];
  }
  Object.assign(props, { start, end, allDay: form.allDay, reminder: form.reminder });
  if (form.linkedObjectId !== '') {
    props.linkedObjectId = form.linkedObjectId;
  }
  return { ok: true, title, props };
}
