// The Calendar tab of the project dashboard: the month grid of the
// container's own events beside read-only events fetched from the linked
// Google and Outlook calendars, the Connections panel, and the event form.
// Loads and fetches carry sequence numbers: an older answer is dropped.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { calendarConnect, calendarDisconnect } from '../../bridge/calendar';
import { errorText } from '../../common/errors';
import { localDayKey } from '../../common/dates';
import type { TabPanelProps } from '../planning/dashboard/ProjectDashboard';
import { LoadSequence } from '../views/scheduling';
import { ConnectionsPanel } from './ConnectionsPanel';
import { EventFormPanel, type EventWrites, type FormTarget } from './EventForm';
import { editEventForm, newEventForm } from './events';
import { calendarConnection, changeLinks, connectionId, PROVIDERS, reconcile, sameLinks, withConnection, withoutConnection, type ListedCalendar, type ProviderName } from './links';
import { MonthView, type ExternalCard } from './MonthView';
import { fetchWindow, monthGrid, monthOf, shiftDateText, shiftMonth } from './month';
import {
  fetchExternal,
  loadTab,
  providerState,
  sharingAllowed,
  UNKNOWN_PROVIDER,
  type FetchedEvent,
  type LocalEvent,
  type ProviderState,
  type TabContents,
  type TabData,
} from './tab_data';
import './calendar.css';

export const SHARING_OFF = 'Reading calendars is off. Turn on “Let plugins read your calendars” in Settings → Files & links.';
// Set when a load of the tab starts, for timing the paint that follows.
export const CALENDAR_LOAD_MARK = 'corvane-calendar-load-started';

type Providers = Record<ProviderName, ProviderState>;
const INITIAL_PROVIDERS: Providers = { google: UNKNOWN_PROVIDER, outlook: UNKNOWN_PROVIDER };

// What the tab reads and writes through the data interface.
export interface TabDataWrites extends TabData {
  objects: TabData['objects'] & EventWrites['objects'];
}

function localeOf(locale: string | (() => string) | undefined): string {
  const tag = typeof locale === 'function' ? locale() : locale;
  const language = typeof document !== 'undefined' ? document.documentElement.lang : '';
  return (language !== '' ? language : (tag ?? '')).toLowerCase().startsWith('pl') ? 'pl-PL' : 'en-GB';
}

export function CalendarTab(props: TabPanelProps) {
  const { api, projectId, showMessage } = props;
  const t = api.i18n.t;
  const data = api.data as unknown as TabDataWrites;
  const locale = localeOf(api.i18n.locale);
  const [month, setMonth] = useState(() => monthOf(new Date()));
  const grid = useMemo(() => monthGrid(month), [month]);
  const [contents, setContents] = useState<TabContents | null>(null);
  const [providers, setProviders] = useState<Providers>(INITIAL_PROVIDERS);
  const [sharingOff, setSharingOff] = useState(false);
  const [connecting, setConnecting] = useState<ProviderName | null>(null);
  const [external, setExternal] = useState<FetchedEvent[]>([]);
  const [panelOpen, setPanelOpen] = useState(false);
  const [target, setTarget] = useState<FormTarget | null>(null);
  const [card, setCard] = useState<ExternalCard | null>(null);
  const loads = useRef(new LoadSequence()).current;
  const fetches = useRef(new LoadSequence()).current;
  const refreshes = useRef(new LoadSequence()).current;

  const reload = useCallback(async () => {
    const number = loads.next();
    performance.mark(CALENDAR_LOAD_MARK);
    try {
      const next = await loadTab(data, projectId);
      if (loads.isLatest(number)) {
        setContents(next);
      }
    } catch (failure) {
      if (loads.isLatest(number)) {
        showMessage(errorText(failure));
      }
    }
  }, [data, projectId, loads, showMessage]);

  useEffect(() => {
    void reload();
  }, [reload, month]);

  const refreshConnections = useCallback(async () => {
    const number = refreshes.next();
    try {
      if (!(await sharingAllowed())) {
        if (refreshes.isLatest(number)) {
          setSharingOff(true);
        }
        return;
      }
      setSharingOff(false);
      for (const provider of PROVIDERS) {
        const state = await providerState(provider);
        if (!refreshes.isLatest(number)) {
          return;
        }
        setProviders((current) => ({ ...current, [provider]: state }));
        if (state.calendars !== null) {
          const listed = state.calendars;
          let changed = false;
          await changeLinks(data, projectId, (links) => {
            const next = reconcile(links, provider, listed);
            changed = !sameLinks(links, next);
            return next;
          });
          if (changed) {
            await reload();
          }
        }
      }
    } catch (failure) {
      showMessage(errorText(failure));
    }
  }, [data, projectId, refreshes, reload, showMessage]);

  useEffect(() => {
    void refreshConnections();
  }, [refreshConnections]);

  const links = contents?.links ?? null;
  useEffect(() => {
    if (links === null) {
      return;
    }
    const number = fetches.next();
    void fetchExternal(links, providers, fetchWindow(grid)).then((outcome) => {
      if (!fetches.isLatest(number)) {
        return;
      }
      setExternal((current) => (current.length === 0 && outcome.events.length === 0 ? current : outcome.events));
      showMessage(outcome.failures.join('\n'));
    });
  }, [links, providers, grid, fetches, showMessage]);

  const report = useCallback((failure: unknown) => showMessage(errorText(failure)), [showMessage]);

  const connect = async (provider: ProviderName) => {
    setConnecting(provider);
    try {
      await calendarConnect(provider);
    } catch (failure) {
      report(failure);
    } finally {
      setConnecting(null);
    }
    await refreshConnections();
  };

  const disconnect = async (provider: ProviderName) => {
    try {
      await calendarDisconnect(provider);
      setProviders((current) => ({ ...current, [provider]: { status: 'disconnected', calendars: null } }));
    } catch (failure) {
      report(failure);
    }
  };

  const toggleCalendar = async (provider: ProviderName, calendar: ListedCalendar, linked: boolean) => {
    try {
      await changeLinks(data, projectId, (current) =>
        linked ? withoutConnection(current, connectionId(provider, calendar.id)) : withConnection(current, calendarConnection(provider, calendar)),
      );
    } catch (failure) {
      report(failure);
    }
    await reload();
  };

  const moveEvent = async (event: LocalEvent, days: number) => {
    const next = { ...event.props, start: shiftDateText(event.props.start, days), end: shiftDateText(event.props.end, days) };
    try {
      await data.objects.update(event.object.id, { props: JSON.stringify(next) }, event.object.updated_at);
      showMessage('');
    } catch (failure) {
      report(failure);
    }
    await reload();
    props.notifyChanged();
  };

  const openNew = (day: string, at?: { x: number; y: number }) => {
    setCard(null);
    setTarget({ day, event: null, form: newEventForm(day), at });
  };
  const openEdit = (event: LocalEvent, day: string) => {
    setCard(null);
    setTarget({ day, event, form: editEventForm(event.object.title, event.props, day), at: undefined });
  };

  const connectionCount = links?.connections.length ?? 0;
  return (
    <div className="core-calendar" data-calendar-month={month}>
      {sharingOff && !panelOpen && (
        <p className="core-calendar-sharing-off" role="status">
          {t(SHARING_OFF)}
        </p>
      )}
      <div className="core-calendar-toolbar">
        <button type="button" aria-label={t('Previous month')} title={t('Previous month')} onClick={() => setMonth(shiftMonth(month, -1))}>
          ‹
        </button>
        <strong className="core-calendar-title">{new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric' }).format(new Date(`${month}T12:00`))}</strong>
        <button type="button" aria-label={t('Next month')} title={t('Next month')} onClick={() => setMonth(shiftMonth(month, 1))}>
          ›
        </button>
        <button type="button" onClick={() => setMonth(monthOf(new Date()))}>
          {t('Today')}
        </button>
        <button
          type="button"
          className="core-calendar-connections-button"
          aria-expanded={panelOpen}
          onClick={() => {
            const opening = !panelOpen;
            setPanelOpen(opening);
            if (opening) {
              void refreshConnections();
            }
          }}
        >
          {connectionCount > 0 ? `${t('Connections')} · ${connectionCount}` : t('Connections')}
        </button>
      </div>
      {panelOpen && sharingOff && (
        <div className="core-calendar-connections" role="region" aria-label={t('Connections')}>
          <p className="core-calendar-sharing-off" role="status">
            {t(SHARING_OFF)}
          </p>
        </div>
      )}
      {panelOpen && !sharingOff && (
        <ConnectionsPanel
          t={t}
          providers={providers}
          links={links}
          connecting={connecting}
          onConnect={(provider) => void connect(provider)}
          onDisconnect={(provider) => void disconnect(provider)}
          onToggle={(provider, calendar, linked) => void toggleCalendar(provider, calendar, linked)}
        />
      )}
      {contents !== null && (
        <MonthView
          t={t}
          locale={locale}
          grid={grid}
          today={localDayKey(new Date())}
          events={contents.events}
          external={external}
          onNew={openNew}
          onEdit={openEdit}
          onMove={(event, days) => void moveEvent(event, days)}
          onOpenExternal={setCard}
          card={card}
          onCloseCard={() => setCard(null)}
        />
      )}
      {target !== null && contents !== null && (
        <EventFormPanel
          t={t}
          locale={locale}
          target={target}
          items={contents.items}
          data={data}
          projectId={projectId}
          onClose={() => setTarget(null)}
          onSaved={async () => {
            setTarget(null);
            await reload();
            props.notifyChanged();
          }}
          openItem={props.openItem}
        />
      )}
    </div>
  );
}
