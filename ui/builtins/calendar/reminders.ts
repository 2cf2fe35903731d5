// Reminders of local calendar events, checked at activation and every
// minute. A reminder shows once for each reminder value and start text: the
// event keeps the last one shown in `_reminderFiredFor`, and this activation
// also remembers what it showed, so a refused write of that mark (the user
// edited the event meanwhile, or any other failure) neither shows it again
// nor makes another notification; the next tick writes the mark again on
// the fresh read it makes anyway. Ticks never overlap.
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { parseProps } from '../../common/work/records';
import { EVENT_TYPE, reminderOf, type Reminder } from './events';
import { parseMoment } from './month';

export const REMINDER_PERIOD_MS = 60_000;
export const FIRED_KEY = '_reminderFiredFor';
// How long after its time a reminder still shows.
export const REMINDER_WINDOW_MS = 86_400_000;
const WORKSPACE_EVENT_LIMIT = 5000;
const MINUTE_MS = 60_000;
const LEAD_MINUTES: Readonly<Record<Exclude<Reminder, 'none'>, number>> = {
  'at-time': 0,
  '5-min-before': 5,
  '30-min-before': 30,
  '1-day-before': 1440,
};

export interface ReminderData {
  objects: {
    query(query: { type: string; limit: number }): Promise<PluginObject[]>;
    create(draft: { type: string; title: string; props: string }): Promise<PluginObject>;
    update(id: string, changes: { props: string }, expectedUpdatedAt?: number): Promise<PluginObject>;
  };
}

export interface ReminderHost {
  data: ReminderData;
  notify(title: string, body: string): Promise<void> | void;
  t(text: string, values?: Record<string, unknown>): string;
  // The local date and time of a moment, as the notification shows it.
  formatMoment(moment: Date): string;
  now(): number;
}

// The moment the event's reminder is due, or null when it has none.
export function reminderTime(props: Readonly<Record<string, unknown>>): Date | null {
  const reminder = reminderOf(props.reminder);
  if (reminder === 'none') {
    return null;
  }
  const start = parseMoment(props.start, false);
  return start === null ? null : new Date(start.getTime() - LEAD_MINUTES[reminder] * MINUTE_MS);
}

export function firedMark(props: Readonly<Record<string, unknown>>): string {
  return `${String(props.reminder)}:${String(props.start)}`;
}

export class ReminderTicker {
  private running = false;
  // Event id → the marks shown during this activation.
  private readonly shown = new Map<string, Set<string>>();

  constructor(private readonly host: ReminderHost) {}

  // One pass over the workspace's events; a pass asked for while another
  // runs is skipped.
  async tick(): Promise<void> {
    if (this.running) {
      return;
    }
    this.running = true;
    try {
      await this.pass();
    } finally {
      this.running = false;
    }
  }

  private async pass(): Promise<void> {
    const { data } = this.host;
    const events = await data.objects.query({ type: EVENT_TYPE, limit: WORKSPACE_EVENT_LIMIT });
    const now = this.host.now();
    for (const event of events) {
      const props = parseProps(event.props);
      const due = reminderTime(props);
      if (due === null || typeof props.start !== 'string' || props.start === '') {
        continue;
      }
      const late = now - due.getTime();
      const mark = firedMark(props);
      if (late < 0 || late > REMINDER_WINDOW_MS || props[FIRED_KEY] === mark) {
        continue;
      }
      if (!this.wasShown(event.id, mark)) {
        this.remember(event.id, mark);
        await this.show(event, props, now);
      }
      try {
        await data.objects.update(event.id, { props: JSON.stringify({ ...props, [FIRED_KEY]: mark }) }, event.updated_at);
      } catch {
        // Written again on the next tick, from that tick's read.
      }
    }
  }

  private wasShown(id: string, mark: string): boolean {
    return this.shown.get(id)?.has(mark) === true;
  }

  private remember(id: string, mark: string): void {
    const marks = this.shown.get(id) ?? new Set<string>();
    marks.add(mark);
    this.shown.set(id, marks);
  }

  private async show(event: PluginObject, props: Record<string, unknown>, now: number): Promise<void> {
    const { host } = this;
    const title = event.title.trim() === '' ? host.t('Event reminder') : event.title;
    const when = host.formatMoment(parseMoment(props.start, false) ?? new Date(now));
    const body = props.reminder === 'at-time' ? host.t('Starting now — {when}', { when }) : host.t('Starts {when}', { when });
    try {
      await host.notify(title, body);
    } catch {
      // A notification that cannot show is not retried.
    }
    try {
      await host.data.objects.create({ type: 'notification', title, props: JSON.stringify({ body, read: false, at: now }) });
    } catch {
      // As above: the reminder counts as shown.
    }
  }
}
