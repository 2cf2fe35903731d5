// Wrappers of the calendar commands (sign-in, listing, event fetch and the
// calendar-sharing setting). Undefined keys are left out.
import { invoke } from './index';

// The calendar wrappers reach the back end through this one function.
function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) {
      sent[key] = value;
    }
  }
  return invoke<T>(cmd, sent);
}

export type CalendarProvider = 'google' | 'outlook';

export function calendarSharingStatus(): Promise<boolean> {
  return call('calendar_sharing_status', {});
}

// Answers the setting's value after the call (turning it on asks the user).
export function setCalendarSharing(allowed: boolean): Promise<boolean> {
  return call('set_calendar_sharing', { allowed });
}

export function calendarOauthStatus(provider: CalendarProvider): Promise<unknown> {
  return call('calendar_oauth_status', { provider });
}

export function calendarConnect(provider: CalendarProvider): Promise<unknown> {
  return call('calendar_connect', { provider });
}

export function calendarDisconnect(provider: CalendarProvider): Promise<unknown> {
  return call('calendar_disconnect', { provider });
}

export function calendarListSources(provider: CalendarProvider): Promise<unknown[]> {
  return call('calendar_list_sources', { provider });
}

// The events of the given source keys between `timeMin` and `timeMax`.
export function calendarSyncProject(
  provider: CalendarProvider,
  calendarIds: string[],
  timeMin: string,
  timeMax: string,
): Promise<unknown> {
  return call('calendar_sync_project', { provider, calendarIds, timeMin, timeMax });
}
