// The container's linked calendars (props `_projectCalendars`): reading the
// stored value, the link, unlink and reconcile changes, and the writes that
// store them. Writes of one container run one after another, each on a
// fresh read of the container and with its `updated_at` as expected version,
// so two changes started together never drop one another. No DOM here.
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { isRecordObject, parseProps } from '../../common/work/records';

export const CALENDAR_PLUGIN_ID = 'corvane.calendar';
export const LINKS_KEY = '_projectCalendars';
const LINKS_VERSION = 1;

export type ProviderName = 'google' | 'outlook';
export const PROVIDERS: readonly ProviderName[] = ['google', 'outlook'];

export interface Connection {
  id: string;
  provider: ProviderName;
  calendarId?: string;
  calendarName?: string;
  color?: string;
  visible?: boolean;
  [member: string]: unknown;
}

export interface ProjectCalendars {
  version: number;
  connections: Connection[];
  assignments: unknown[];
}

// A calendar of the account, as `calendar_list_sources` answers it.
export interface ListedCalendar {
  id: string;
  name: string;
  color: string | null;
  primary?: boolean;
}

export interface LinksData {
  objects: {
    get(id: string): Promise<PluginObject | null>;
    update(id: string, changes: { props?: string }, expectedUpdatedAt?: number): Promise<PluginObject>;
  };
}

export function providerOf(value: unknown): ProviderName {
  return value === 'outlook' ? 'outlook' : 'google';
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

// The stored value as the tab reads it: anything but an object is version 1
// with both lists empty; a list that is not an array is empty.
export function readProjectCalendars(props: Readonly<Record<string, unknown>>): ProjectCalendars {
  const value = props[LINKS_KEY];
  if (!isRecordObject(value)) {
    return { version: LINKS_VERSION, connections: [], assignments: [] };
  }
  const connections = Array.isArray(value.connections)
    ? value.connections.filter(isRecordObject).map((entry) => ({ ...entry, id: text(entry.id) ?? '', provider: providerOf(entry.provider) }) as Connection)
    : [];
  return { version: LINKS_VERSION, connections, assignments: Array.isArray(value.assignments) ? [...value.assignments] : [] };
}

export function isVisible(connection: Connection): boolean {
  return connection.visible !== false;
}

export function connectionId(provider: ProviderName, calendarId: string | undefined): string {
  return `${provider}:${calendarId === undefined || calendarId === '' ? 'default' : calendarId}`;
}

// The connection replaces one with the same id and goes to the end.
export function withConnection(links: ProjectCalendars, connection: Connection): ProjectCalendars {
  return { ...links, connections: [...links.connections.filter((entry) => entry.id !== connection.id), connection] };
}

export function withoutConnection(links: ProjectCalendars, id: string): ProjectCalendars {
  return { ...links, connections: links.connections.filter((entry) => entry.id !== id) };
}

// A provider's connections against the calendars its account lists: one
// whose calendar is no longer listed is removed, and when its calendar name
// matches a listed calendar, a connection to that calendar takes its place.
export function reconcile(links: ProjectCalendars, provider: ProviderName, listed: readonly ListedCalendar[]): ProjectCalendars {
  const ids = new Set(listed.map((calendar) => calendar.id));
  let next = links;
  for (const connection of links.connections) {
    const calendarId = connection.calendarId;
    if (connection.provider !== provider || calendarId === undefined || calendarId === '' || ids.has(calendarId)) {
      continue;
    }
    next = withoutConnection(next, connection.id);
    const match = listed.find((calendar) => connection.calendarName !== undefined && calendar.name === connection.calendarName);
    if (match !== undefined) {
      next = withConnection(next, calendarConnection(provider, match));
    }
  }
  return next;
}

// The connection ticking a listed calendar makes.
export function calendarConnection(provider: ProviderName, calendar: ListedCalendar): Connection {
  const connection: Connection = { id: connectionId(provider, calendar.id), provider, calendarId: calendar.id, calendarName: calendar.name };
  if (calendar.color !== null && calendar.color !== undefined) {
    connection.color = calendar.color;
  }
  return connection;
}

export function sameLinks(left: ProjectCalendars, right: ProjectCalendars): boolean {
  return JSON.stringify(left) === JSON.stringify(right);
}

const queues = new Map<string, Promise<unknown>>();

// Runs `task` after every earlier write of `containerId` has ended.
function serialised<T>(containerId: string, task: () => Promise<T>): Promise<T> {
  const previous = queues.get(containerId) ?? Promise.resolve();
  const run = previous.then(task, task);
  const settled = run.catch(() => undefined);
  queues.set(containerId, settled);
  void settled.then(() => {
    if (queues.get(containerId) === settled) {
      queues.delete(containerId);
    }
  });
  return run;
}

export function projectNotFound(id: string): Error {
  return new Error(`Project not found: ${id}`);
}

// Reads the container afresh, applies `change` to its links and writes them
// back when they changed. Answers the links as stored afterwards.
export function changeLinks(data: LinksData, containerId: string, change: (links: ProjectCalendars) => ProjectCalendars): Promise<ProjectCalendars> {
  return serialised(containerId, async () => {
    const container = await data.objects.get(containerId);
    if (container === null || container === undefined) {
      throw projectNotFound(containerId);
    }
    const props = parseProps(container.props);
    const before = readProjectCalendars(props);
    const after = change(before);
    if (isRecordObject(props[LINKS_KEY]) && sameLinks(before, after)) {
      return after;
    }
    await data.objects.update(containerId, { props: JSON.stringify({ ...props, [LINKS_KEY]: after }) }, container.updated_at);
    return after;
  });
}

export interface ConfigAnswer {
  pluginId: string;
  projectId: string;
  config: ProjectCalendars;
}

function requiredText(input: Record<string, unknown>, key: string): string {
  const value = input[key];
  if (typeof value !== 'string' || value === '') {
    throw new Error(`${key} is required`);
  }
  return value;
}

// "Configure project calendar": links one calendar to the container.
export async function configureProjectCalendar(data: LinksData, input: unknown): Promise<ConfigAnswer> {
  const args = isRecordObject(input) ? input : {};
  const projectId = requiredText(args, 'projectId');
  const provider = providerOf(args.provider);
  const calendarId = text(args.calendarId);
  const given = text(args.connectionId);
  const connection: Connection = {
    id: given !== undefined && given !== '' ? given : connectionId(provider, calendarId),
    provider,
  };
  if (calendarId !== undefined) {
    connection.calendarId = calendarId;
  }
  for (const key of ['calendarName', 'color'] as const) {
    const value = text(args[key]);
    if (value !== undefined) {
      connection[key] = value;
    }
  }
  connection.visible = args.visible !== false;
  const config = await changeLinks(data, projectId, (links) => withConnection(links, connection));
  return { pluginId: CALENDAR_PLUGIN_ID, projectId, config };
}

// Unlinking: removes the connection `connectionId` from the container.
export async function unlinkProjectCalendar(data: LinksData, input: unknown): Promise<ConfigAnswer> {
  const args = isRecordObject(input) ? input : {};
  const projectId = requiredText(args, 'projectId');
  const id = requiredText(args, 'connectionId');
  const config = await changeLinks(data, projectId, (links) => withoutConnection(links, id));
  return { pluginId: CALENDAR_PLUGIN_ID, projectId, config };
}
