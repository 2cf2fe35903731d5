// The Connections panel: each provider's state, its connect and disconnect
// buttons and the checklist of the account's calendars, ticked where the
// container links them.
import { connectionId, PROVIDERS, type ListedCalendar, type ProjectCalendars, type ProviderName } from './links';
import { PROVIDER_NAMES, type ProviderState } from './tab_data';

type Translate = (text: string, values?: Record<string, unknown>) => string;

interface ConnectionsPanelProps {
  t: Translate;
  providers: Readonly<Record<ProviderName, ProviderState>>;
  links: ProjectCalendars | null;
  connecting: ProviderName | null;
  onConnect(provider: ProviderName): void;
  onDisconnect(provider: ProviderName): void;
  onToggle(provider: ProviderName, calendar: ListedCalendar, linked: boolean): void;
}

export function ConnectionsPanel(props: ConnectionsPanelProps) {
  const { t } = props;
  const linkedIds = new Set((props.links?.connections ?? []).map((connection) => connection.id));
  return (
    <div className="core-calendar-connections">
      {PROVIDERS.map((provider) => {
        const name = PROVIDER_NAMES[provider];
        const state = props.providers[provider];
        return (
          <section key={provider} className={`core-calendar-provider is-${provider}`} data-provider={provider} data-status={state.status}>
            {state.status === 'loading' && <p>{`${name}: ${t('Loading…')}`}</p>}
            {state.status === 'unconfigured' && <p>{t("{provider} sign-in isn't available in this build.", { provider: name })}</p>}
            {state.status === 'disconnected' && (
              <p>
                <strong>{name}</strong>{' '}
                <button type="button" disabled={props.connecting !== null} onClick={() => props.onConnect(provider)}>
                  {props.connecting === provider ? t('Waiting for the browser…') : t('Connect {provider}', { provider: name })}
                </button>
              </p>
            )}
            {state.status === 'connected' && (
              <>
                <p>
                  <strong>{name}</strong> {t('Connected')}{' '}
                  <button type="button" onClick={() => props.onDisconnect(provider)}>
                    {t('Disconnect')}
                  </button>
                </p>
                {(state.calendars ?? []).length === 0 ? (
                  <p>{t('No calendars on this account.')}</p>
                ) : (
                  <ul className="core-calendar-checklist">
                    {(state.calendars ?? []).map((calendar) => {
                      const linked = linkedIds.has(connectionId(provider, calendar.id));
                      return (
                        <li key={calendar.id}>
                          <label>
                            <input type="checkbox" checked={linked} data-calendar-id={calendar.id} onChange={() => props.onToggle(provider, calendar, linked)} />
                            {calendar.color !== null && <span className="core-calendar-swatch" style={{ background: calendar.color }} />}
                            {calendar.name}
                          </label>
                        </li>
                      );
                    })}
                  </ul>
                )}
              </>
            )}
          </section>
        );
      })}
    </div>
  );
}
