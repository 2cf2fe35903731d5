// @vitest-environment jsdom
// The Calendar tab in the dashboard frame against a fake back end: with
// sharing off only the status is asked; with it on, a linked calendar's
// events are fetched for the grid's window and drawn as text, a listed
// calendar is linked by ticking it, and the form creates an event.
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { SHARING_OFF } from '../../../builtins/calendar/CalendarTab';
import { fetchWindow, monthGrid, monthOf } from '../../../builtins/calendar/month';
import ProjectDashboard from '../../../builtins/planning/dashboard/ProjectDashboard';
import { enterValue } from '../../controls';
import { fakeBridge, type Handler } from '../../fake_bridge';
import { settle, usePageRig } from '../../settings/page_rig';
import { englishT } from '../english_t';
import { stored } from '../memory_data';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { workData } from '../work_data';

const rig = usePageRig();
const HOSTILE = '<img src=x onerror="window.__hit = 1">';

afterEach(() => {
  vi.useRealTimers();
});

function setup(handlers: Record<string, Handler>, links: unknown[] = [], events: PluginObject[] = []) {
  const bridge = fakeBridge(handlers);
  const data = workData([
    ...events,
    stored('p', { type: 'project', title: 'Apollo', props: JSON.stringify({ _projectCalendars: { version: 1, connections: links, assignments: [] } }) }),
    stored('t1', { type: 'task', title: 'Write', parent_id: 'p' }),
  ]);
  const context = {
    data: { ...data, objects: { ...data.objects, trash: vi.fn() } },
    events: { on: () => ({ dispose: () => undefined }) },
    ui: { openObject: vi.fn() },
    i18n: { t: englishT, locale: 'en-GB' },
  };
  return { bridge, data, context };
}

const button = (label: string) => [...rig.host.querySelectorAll<HTMLButtonElement>('button')].find((candidate) => candidate.textContent === label)!;

function enter(element: HTMLInputElement | HTMLSelectElement, value: string) {
  const prototype = Object.getPrototypeOf(element) as object;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

describe('the Calendar tab', () => {
  it('with sharing off says so and asks nothing else; a full day lists three events and the rest on demand', async () => {
    const day = `${monthOf(new Date()).slice(0, 8)}12`;
    const events = [5, 1, 4, 2, 3].map((hour) =>
      stored(`e${hour}`, { type: 'calendar_event', title: `At ${hour}`, parent_id: 'p', props: JSON.stringify({ start: `${day}T0${hour}:00`, end: '', allDay: false }) }),
    );
    const { bridge, context } = setup({ calendar_sharing_status: () => false }, [{ id: 'google:cal_a', provider: 'google', calendarId: 'cal_a' }], events);
    await rig.render(<ProjectDashboard context={context} containerId="p" viewProps={{ tab: 'calendar' }} />);
    await settle();
    expect(rig.host.querySelector('.core-calendar-sharing-off')?.textContent).toBe(SHARING_OFF);
    act(() => button('Connections · 1').click());
    await settle();
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['calendar_sharing_status', 'calendar_sharing_status']);
    // "Connections" opens its panel, which says why it lists no calendar (the sentence moves into it).
    expect(button('Connections · 1').getAttribute('aria-expanded')).toBe('true');
    expect([...rig.host.querySelectorAll('.core-calendar-sharing-off')].map((line) => [line.closest('.core-calendar-connections') !== null, line.textContent])).toEqual([[true, SHARING_OFF]]);
    expect(rig.host.querySelectorAll('.core-calendar-cell')).toHaveLength(monthGrid(monthOf(new Date())).days.length);
    const cell = () => [...rig.host.querySelectorAll(`[data-day="${day}"] .core-calendar-event, [data-day="${day}"] .core-calendar-more`)].map((e) => e.textContent);
    expect(cell()).toEqual(['At 1', 'At 2', 'At 3', '+2 more']);
    act(() => button('+2 more').click());
    expect(cell()).toEqual(['At 1', 'At 2', 'At 3', 'At 4', 'At 5']);
  });

  it('fetches the linked calendar for the window, draws titles as text, links by ticking and creates an event', async () => {
    const today = new Date();
    const day = `${monthOf(today).slice(0, 8)}10`;
    const { bridge, data, context } = setup(
      {
        calendar_sharing_status: () => true,
        calendar_oauth_status: ({ provider }) => ({ provider, configured: provider === 'google', connected: provider === 'google' }),
        calendar_list_sources: () => [
          { id: 'cal_a', name: 'Team', primary: true, color: '#0a0' },
          { id: 'cal_b', name: 'Home', primary: false, color: null },
        ],
        calendar_sync_project: () => [
          { id: 'x1', provider: 'google', calendarId: 'team', title: HOSTILE, start: day, end: day, allDay: true, location: '<b>Room</b>' },
        ],
      },
      [{ id: 'google:cal_a', provider: 'google', calendarId: 'cal_a', calendarName: 'Team' }],
    );
    await rig.render(<ProjectDashboard context={context} containerId="p" viewProps={{ tab: 'calendar' }} />);
    await settle();
    await settle();
    expect(bridge.callsOf('calendar_sync_project').at(-1)).toEqual({ provider: 'google', calendarIds: ['cal_a'], ...fetchWindow(monthGrid(monthOf(today))) });
    expect(bridge.callsOf('calendar_oauth_status').map((args) => args.provider)).toEqual(['google', 'outlook']);
    const external = rig.host.querySelector<HTMLButtonElement>(`[data-day="${day}"] .core-calendar-event.is-google`)!;
    expect([external.textContent, external.title, rig.host.querySelector('img')]).toEqual([HOSTILE, 'Google · read-only', null]);
    act(() => external.click());
    expect(rig.host.querySelector('.core-calendar-card')?.textContent).toBe(`${HOSTILE}${day}<b>Room</b>Read-only · from GoogleClose`);

    act(() => button('Connections · 1').click());
    await settle();
    expect(rig.host.querySelector('[data-provider="outlook"]')?.textContent).toBe("Outlook sign-in isn't available in this build.");
    const boxes = [...rig.host.querySelectorAll<HTMLInputElement>('.core-calendar-checklist input')];
    expect(boxes.map((box) => box.checked)).toEqual([true, false]);
    act(() => boxes[1].click());
    await settle();
    expect(JSON.parse(data.store.get('p')!.props)._projectCalendars.connections.map((entry: { id: string }) => entry.id)).toEqual(['google:cal_a', 'google:cal_b']);

    act(() => rig.host.querySelector<HTMLButtonElement>(`[data-day="${day}"] .core-calendar-day-number`)!.click());
    const form = rig.host.querySelector<HTMLFormElement>('.core-calendar-form')!;
    expect(form.querySelector('h4')?.textContent).toBe(`New event · ${day}`);
    act(() => button('Create event').click());
    await settle();
    expect(form.querySelector('[role="alert"]')?.textContent).toBe('Title is required.');
    enter(form.querySelector<HTMLInputElement>('input[name="title"]')!, 'Launch');
    act(() => form.querySelector<HTMLInputElement>('input[name="allDay"]')!.click());
    enter(form.querySelector<HTMLInputElement>('input[name="startTime"]')!, '7:30');
    enterValue(form.querySelector('#reminder')!, 'at-time');
    enterValue(form.querySelector('#linkedObjectId')!, 't1');
    act(() => button('Create event').click());
    await settle();
    const created = [...data.store.values()].find((object) => object.type === 'calendar_event')!;
    expect([created.title, created.parent_id, JSON.parse(created.props)]).toEqual([
      'Launch',
      'p',
      { start: `${day}T07:30`, end: `${day}T10:00`, allDay: false, reminder: 'at-time', linkedObjectId: 't1' },
    ]);
    expect(rig.host.querySelector(`[data-day="${day}"] .core-calendar-event.is-local`)?.textContent).toBe('Launch');
    expect(data.upserts).toContain('calendar_event');
  });
});
