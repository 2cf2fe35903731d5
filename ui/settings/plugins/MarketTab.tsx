// Settings → Plugins, "Market": the published plugins in an official and a
// community group, the detail pane of the picked one, and the confirmation
// before a download installs it.
import { useCallback, useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';

import { errorText } from '../../common/errors';
import { useT } from '../../i18n';
import type { PluginFlows } from '../../plugins/flows';
import type { Market, MarketEntry } from '../../plugins/market/market';
import { notices } from '../../shell/components';
import { InstallConfirm } from './InstallConfirm';
import { permissionText } from './list';
import { actionTooltip, marketGroups, matchingEntries, rowStatus } from './market_view';
import { PLUGIN_DETAIL_EMPTY } from './PluginList';
import { PluginSearchField } from './SearchField';

export interface MarketTabProps {
  market: Market;
  flows: PluginFlows;
  toolbar: ReactNode;
}

type Load = { state: 'loading' } | { state: 'failed'; message: string } | { state: 'ready'; entries: MarketEntry[] };

export function MarketTab({ market, flows, toolbar }: MarketTabProps) {
  const t = useT();
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<MarketEntry | null>(null);
  const flowBusy = useSyncExternalStore(
    (listener) => flows.subscribe(listener),
    () => flows.busy(),
    () => flows.busy(),
  );

  const refresh = useCallback(() => {
    setLoad({ state: 'loading' });
    market.load().then(
      (entries) => setLoad({ state: 'ready', entries }),
      (error: unknown) => setLoad({ state: 'failed', message: errorText(error) }),
    );
  }, [market]);
  useEffect(refresh, [refresh]);

  const install = (entry: MarketEntry) => {
    setConfirming(null);
    setInstalling(entry.id);
    market
      .installEntry(entry)
      .catch((error: unknown) => notices.showError(error))
      .finally(() => {
        setInstalling(null);
        refresh();
      });
  };

  const entries = load.state === 'ready' ? matchingEntries(load.entries, query) : [];
  const groups = marketGroups(entries);
  const current = load.state === 'ready' ? load.entries.find((entry) => entry.id === selected) : undefined;
  const busy = installing !== null || flowBusy;

  const group = (title: string, description: string, list: MarketEntry[], kind: string) =>
    list.length === 0 ? null : (
      <section className="core-plugins-group" data-market-group={kind}>
        <h3 className="core-plugins-group-title">{t(title)}</h3>
        <p className="core-plugins-group-note">{t(description)}</p>
        <ul>
          {list.map((entry) => (
            <li key={entry.id} className={['core-plugin-row', entry.id === selected ? 'is-selected' : ''].filter(Boolean).join(' ')} data-market-id={entry.id}>
              <button type="button" className="core-plugin-row-open" onClick={() => setSelected(entry.id)}>
                <span className="core-plugin-row-name">{entry.name}</span>
                <small className="core-plugin-row-note">
                  {entry.description}
                  {entry.description === '' ? '' : ' — '}
                  {t(rowStatus(entry, installing === entry.id))}
                  {entry.release === null ? '' : ` · v${entry.release.version}`}
                </small>
              </button>
            </li>
          ))}
        </ul>
      </section>
    );

  return (
    <div className="core-plugins-layout">
      <div className="core-plugins-list" aria-busy={load.state === 'loading'}>
        {toolbar}
        <div className="core-plugins-toolbar core-market-status">
          <span className="core-plugins-count">
            {load.state === 'loading' ? (
              <>
                <span className="core-spinner" aria-hidden="true" /> {t('Loading the market…')}
              </>
            ) : (
              t('{count} published', { count: load.state === 'ready' ? load.entries.length : 0 })
            )}
          </span>
          <PluginSearchField query={query} onChange={setQuery} />
          <button type="button" className="core-button core-button-secondary" disabled={load.state === 'loading'} onClick={refresh}>
            {t('Refresh the market')}
          </button>
        </div>
        {load.state === 'failed' && (
          <p className="core-plugins-error" role="alert">
            {t('Could not read the market: {message}', { message: load.message })}
          </p>
        )}
        {load.state === 'ready' && entries.length === 0 && (
          <p className="core-empty">
            {query.trim() === '' ? t('Nothing published yet.') : t('Nothing published matches “{query}”.', { query: query.trim() })}
          </p>
        )}
        {group('Official', 'Made by the Corvane developer.', groups.official, 'official')}
        {group(
          'Community',
          'Community plugins are published by other people and are not reviewed by Corvane. You install them at your own risk.',
          groups.community,
          'community',
        )}
      </div>
      <aside className="core-plugins-detail-pane" aria-label={t('Plugin details')}>
        {current === undefined ? (
          <p className="core-empty">{t(PLUGIN_DETAIL_EMPTY)}</p>
        ) : (
          <MarketDetail
            entry={current}
            installing={installing === current.id}
            disabled={busy}
            onBack={() => setSelected(null)}
            onInstall={() => setConfirming(current)}
          />
        )}
      </aside>
      {confirming !== null && <InstallConfirm entry={confirming} onConfirm={() => install(confirming)} onCancel={() => setConfirming(null)} />}
    </div>
  );
}

interface MarketDetailProps {
  entry: MarketEntry;
  installing: boolean;
  disabled: boolean;
  onBack: () => void;
  onInstall: () => void;
}

function MarketDetail({ entry, installing, disabled, onBack, onInstall }: MarketDetailProps) {
  const t = useT();
  const release = entry.release;
  const installed = entry.installedVersion !== null;
  let provenance: string;
  if (entry.problem !== null) {
    provenance = t("This plugin can't be installed: {problem}.", { problem: entry.problem });
  } else if (entry.official) {
    provenance = t('Official: published by the Corvane developer.');
  } else {
    provenance = t('Published by {author}. Not reviewed or verified by Corvane.', { author: entry.author });
  }
  return (
    <div className="core-plugins-detail core-market-detail" data-market-detail={entry.id}>
      <button type="button" className="core-link-button" onClick={onBack}>
        {t('← All plugins')}
      </button>
      <h3>{entry.name}</h3>
      <p
        className="core-plugins-detail-version"
        title={release === null ? undefined : t('{id} · API {apiVersion} · needs Corvane {minCoreVersion}', { id: entry.id, apiVersion: release.apiVersion, minCoreVersion: release.minCoreVersion })}
      >
        {release === null ? '' : `v${release.version}`}
        {installed ? t(' · installed {version}', { version: entry.installedVersion ?? '' }) : ''}
        {installed && <span className="core-chip">{t(entry.isNewer ? 'update available' : 'up to date')}</span>}
      </p>
      <p>{entry.description}</p>
      {!installed && release !== null && (
        <>
          <h4>{t('Will be allowed to')}</h4>
          {release.permissions.length === 0 ? (
            <p>{t('Nothing beyond showing its own screens.')}</p>
          ) : (
            <ul>
              {release.permissions.map((permission) => (
                <li key={permission}>{t(permissionText(permission))}</li>
              ))}
            </ul>
          )}
          {release.networkHosts.length > 0 && <p>{t('Talks to: {hosts}', { hosts: release.networkHosts.join(', ') })}</p>}
        </>
      )}
      <p className="core-market-provenance">{provenance}</p>
      <button
        type="button"
        className="core-button core-button-primary"
        disabled={!entry.installable || disabled}
        title={t(actionTooltip(entry))}
        onClick={onInstall}
      >
        {installing ? t('Installing…') : t(entry.actionLabel)}
      </button>
    </div>
  );
}
