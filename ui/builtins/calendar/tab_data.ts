// What the Calendar tab reads: the container's events, its other items and
// its links; the state of each provider; the events fetched from linked
// calendars for a window. Calendar commands go through the bridge's
// wrappers, objects through the plugin data interface. No DOM here.
import {
  calendarListSources,
  calendarOauthStatus,
  calendarSharingStatus,
  calendarSyncProject,
  type CalendarProvider,
} from '../../bridge/calendar';
import { errorText } from '../../common/errors';
import { isRecordObject, parseProps } from '../../common/work/records';
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import type { TypesData } from '../work-models/install';
import { ensureEventType } from './activate';
import { EVENT_TYPE } from './events';
import { isVisible, PROVIDERS, projectNotFound, readProjectCalendars, type ListedCalendar, type ProjectCalendars, type ProviderName } from './links';

const CHILD_LIMIT = 500;
export const PROVIDER_NAMES: Readonly<Record<ProviderName, string>> = { google: 'Google', outlook: 'Outlook' };

export interface TabData extends TypesData {
  objects: {
    get(id: string): Promise<PluginObject | null>;
    query(query: { type?: string; parentId?: string; limit?: number }): Promise<PluginObject[]>;
  };
}

export interface LocalEvent {
  object: PluginObject;
  props: Record<string, unknown>;
}

export interface TabContents {
  events: LocalEvent[];
  // The container's items an event can link to.
  items: PluginObject[];
  links: ProjectCalendars;
}

// Ensures the event type, then reads the three lists side by side.
export async function loadTab(data: TabData, containerId: string): Promise<TabContents> {
  await ensureEventType(data);
  const [events, children, container] = await Promise.all([
    data.objects.query({ type: EVENT_TYPE, parentId: containerId, limit: CHILD_LIMIT }),
    data.objects.query({ parentId: containerId, limit: CHILD_LIMIT }),
    data.objects.get(containerId),
  ]);
  if (container === null || container === undefined) {
    throw projectNotFound(containerId);
  }
  return {
    events: events.map((object) => ({ object, props: parseProps(object.props) })),
    items: children.filter((object) => object.type !== EVENT_TYPE),
    links: readProjectCalendars(parseProps(container.props)),
  };
}

export type ProviderStatus = 'loading' | 'unconfigured' | 'disconnected' | 'connected';

export interface ProviderState {
  status: ProviderStatus;
  // The account's calendars once listed; null before.
  calendars: ListedCalendar[] | null;
}

export const UNKNOWN_PROVIDER: ProviderState = { status: 'loading', calendars: null };

export function listedCalendars(answer: unknown): ListedCalendar[] {
  if (!Array.isArray(answer)) {
    return [];
  }
  return answer.filter(isRecordObject).map((entry) => ({
    id: String(entry.id ?? ''),
    name: typeof entry.name === 'string' ? entry.name : '',
    color: typeof entry.color === 'string' ? entry.color : null,
    primary: entry.primary === true,
  }));
}

export async function sharingAllowed(): Promise<boolean> {
  return (await calendarSharingStatus()) === true;
}

// A provider's state: its sign-in status and, when connected, its calendars.
export async function providerState(provider: CalendarProvider): Promise<ProviderState> {
  const status = await calendarOauthStatus(provider);
  const record = isRecordObject(status) ? status : {};
  if (record.configured === false) {
    return { status: 'unconfigured', calendars: null };
  }
  if (record.connected !== true) {
    return { status: 'disconnected', calendars: null };
  }
  return { status: 'connected', calendars: listedCalendars(await calendarListSources(provider)) };
}

// An event fetched from a linked calendar.
export interface FetchedEvent {
  id: string;
  provider: ProviderName;
  calendarId: string;
  title: string | null;
  start: string;
  end: string;
  allDay: boolean;
  location: string | null;
}

function fetchedEvents(answer: unknown, provider: ProviderName): FetchedEvent[] {
  if (!Array.isArray(answer)) {
    return [];
  }
  return answer.filter(isRecordObject).map((entry) => ({
    id: String(entry.id ?? ''),
    provider,
    calendarId: String(entry.calendarId ?? ''),
    title: typeof entry.title === 'string' ? entry.title : null,
    start: typeof entry.start === 'string' ? entry.start : '',
    end: typeof entry.end === 'string' ? entry.end : '',
    allDay: entry.allDay === true,
    location: typeof entry.location === 'string' ? entry.location : null,
  }));
}

// The source keys of a provider's visible linked calendars.
export function fetchedCalendarIds(links: ProjectCalendars, provider: ProviderName): string[] {
  return links.connections
    .filter((connection) => connection.provider === provider && isVisible(connection) && typeof connection.calendarId === 'string' && connection.calendarId !== '')
    .map((connection) => connection.calendarId as string);
}

export interface FetchOutcome {
  events: FetchedEvent[];
  // "Google: {message}" for each provider that failed.
  failures: string[];
}

// Asks every connected provider whose calendars are listed for the events
// of its visible linked calendars in the window.
export async function fetchExternal(
  links: ProjectCalendars,
  providers: Readonly<Record<ProviderName, ProviderState>>,
  window: { timeMin: string; timeMax: string },
): Promise<FetchOutcome> {
  const outcomes = await Promise.all(
    PROVIDERS.map(async (provider): Promise<FetchOutcome> => {
      const state = providers[provider];
      const ids = fetchedCalendarIds(links, provider);
      if (state.status !== 'connected' || state.calendars === null || ids.length === 0) {
        return { events: [], failures: [] };
      }
      try {
        return { events: fetchedEvents(await calendarSyncProject(provider, ids, window.timeMin, window.timeMax), provider), failures: [] };
      } catch (failure) {
        return { events: [], failures: [`${PROVIDER_NAMES[provider]}: ${errorText(failure)}`] };
      }
    }),
  );
  return { events: outcomes.flatMap((outcome) => outcome.events), failures: outcomes.flatMap((outcome) => outcome.failures) };
}
