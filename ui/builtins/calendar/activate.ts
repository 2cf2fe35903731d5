// What the calendar built-in does while it is on: makes sure the
// `calendar_event` type has its fields, and checks reminders at once and
// every minute.
import type { PluginContext as PluginApi } from '../../plugins/corvane-plugin-api';
import type { PluginContext } from '../../plugins/types';
import { installModels, type TypesData } from '../work-models/install';
import { EVENT_MODEL } from './events';
import { REMINDER_PERIOD_MS, ReminderTicker, type ReminderData } from './reminders';

// The calendar_event fields over the stored schema; the stored icon and
// colour stay.
export function ensureEventType(data: TypesData): Promise<unknown> {
  return installModels(data, [EVENT_MODEL]);
}

export function dateTimeFormat(locale: string): Intl.DateTimeFormat {
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' });
}

export function activateCalendar(plugin: PluginContext): () => void {
  const context = plugin as unknown as PluginApi;
  void ensureEventType(context.data as unknown as TypesData).catch(() => undefined);
  const ticker = new ReminderTicker({
    data: context.data as unknown as ReminderData,
    notify: (title, body) => context.notifications.show({ title, body }),
    t: (text, values) => context.i18n.t(text, values),
    formatMoment: (moment) => dateTimeFormat(context.i18n.locale).format(moment),
    now: () => Date.now(),
  });
  const tick = () => void ticker.tick().catch(() => undefined);
  tick();
  const timer = setInterval(tick, REMINDER_PERIOD_MS);
  return () => clearInterval(timer);
}
