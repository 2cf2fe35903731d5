// Settings → Plugins, "All": the count and search toolbar, the grouped rows
// with their switches, the Reload / Remove menu of installed rows, and the
// detail pane of the selected plugin.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore, type MouseEvent } from 'react';

import { BUILTIN_DEFINITIONS } from '../../builtins/definitions';
import { builtinTexts } from '../../builtins/texts';
import { errorText } from '../../common/errors';
import { useT } from '../../i18n';
import type { PluginFlows } from '../../plugins/flows';
import type { Market, MarketEntry } from '../../plugins/market/market';
import { notices, Switch } from '../../shell/components';
import { SELECT_PLUGIN_EVENT } from '../../shell/plugins/use_plugin_shell';
import { usePluginSnapshot } from '../../shell/plugins/PluginSurfaces';
import type { PluginHost } from '../../shell/plugin_host';
import { SettingsIcon } from '../icons';
import type { SectionIcon } from '../sections';
import { DetailPane } from './DetailPane';
import { InstallConfirm } from './InstallConfirm';
import { PluginSearchField } from './SearchField';
import { officialUpdates } from './market_view';
import { builtinRows, groupRows, installedRows, limitRows, matchingRows, type Category, type ListRow } from './list';
import { switchGuarded, takeSelectRequest } from './select_request';

const BUILTIN_IDS: ReadonlySet<string> = new Set(BUILTIN_DEFINITIONS.map((definition) => definition.manifest.id));

const GROUP_ICONS: Readonly<Record<Category, SectionIcon>> = {
  work: 'hotkeys',
  data: 'files',
  editor: 'editor',
  integrations: 'updates',
  appearance: 'appearance',
  other: 'plugins',
};

interface Menu {
  row: ListRow;
  x: number;
  y: number;
}

export interface PluginListProps {
  host: PluginHost;
  flows: PluginFlows;
  // The market, for the updates of official plugins.
  market?: Market;
}

// More rows than one screen shows.
const FIRST_ROWS = 32;

export const PLUGIN_DETAIL_EMPTY = 'Pick a plugin from the list to see what it does, its instructions, and its settings.';

export function PluginList({ host, flows, market }: PluginListProps) {
  const t = useT();
  const snapshot = usePluginSnapshot(host);
  const registry = useSyncExternalStore(host.subscribeRegistry, host.registryRows, host.registryRows);
  const busy = useSyncExternalStore(
    (listener) => flows.subscribe(listener),
    () => flows.busy(),
    () => flows.busy(),
  );
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const updates = useOfficialUpdates(market, registry);
  const [confirming, setConfirming] = useState<MarketEntry | null>(null);
  const [updating, setUpdating] = useState(false);
  const runUpdates = (entries: readonly MarketEntry[]) => {
    if (market === undefined) {
      return;
    }
    setConfirming(null);
    setUpdating(true);
    void (async () => {
      try {
        for (const entry of entries) {
          await market.installEntry(entry);
        }
      } catch (failure) {
        notices.showError(failure);
      } finally {
        setUpdating(false);
      }
    })();
  };

  const rows = useMemo(() => {
    const enabled = new Set(snapshot.map((entry) => entry.pluginId));
    const builtins = builtinRows(BUILTIN_DEFINITIONS.map((definition) => ({ manifest: definition.manifest, enabled: enabled.has(definition.manifest.id) })));
    return [...builtins, ...installedRows(registry, BUILTIN_IDS)];
  }, [snapshot, registry]);
  const shownName = useCallback((row: ListRow) => (row.source === 'core' ? t(row.name) : row.name), [t]);
  // The first screenful of rows is drawn at once, the rest in the next frame (they are below the fold).
  const [limit, setLimit] = useState(FIRST_ROWS);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setLimit(Number.POSITIVE_INFINITY));
    return () => cancelAnimationFrame(frame);
  }, []);
  const groups = limitRows(groupRows(matchingRows(rows, query, shownName)), limit);

  // A plugin asked for by openPluginSettings: now, and whenever the event comes.
  const selectById = useCallback(
    (pluginId: string | null) => {
      const row = pluginId === null ? undefined : rows.find((candidate) => candidate.id === pluginId);
      if (row !== undefined) {
        setSelected(row.key);
      }
    },
    [rows],
  );
  useEffect(() => {
    selectById(takeSelectRequest());
    const listener = () => selectById(takeSelectRequest());
    window.addEventListener(SELECT_PLUGIN_EVENT, listener);
    return () => window.removeEventListener(SELECT_PLUGIN_EVENT, listener);
  }, [selectById]);

  const current = rows.find((row) => row.key === selected) ?? null;
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  useEffect(() => {
    const shell = anchor?.closest('.core-settings-shell');
    shell?.setAttribute('data-plugin-open', current === null ? 'false' : 'true');
    return () => shell?.setAttribute('data-plugin-open', 'false');
  }, [anchor, current]);

  useEffect(() => {
    if (menu === null) {
      return undefined;
    }
    const close = () => setMenu(null);
    window.addEventListener('pointerdown', close, { once: true, capture: true });
    window.addEventListener('keydown', close, { once: true, capture: true });
    return () => {
      window.removeEventListener('pointerdown', close, { capture: true });
      window.removeEventListener('keydown', close, { capture: true });
    };
  }, [menu]);

  const toggle = async (row: ListRow, on: boolean) => {
    if (switchGuarded(Date.now())) {
      return;
    }
    setError(null);
    if (row.source === 'core') {
      await host.builtins.toggle(row.id, on).catch((failure: unknown) => setError(errorText(failure)));
    } else if (row.registry !== undefined) {
      setError(await flows.switchPlugin(row.registry, on));
    }
  };
  const reload = (row: ListRow) => row.registry !== undefined && void flows.reload(row.registry);
  const remove = (row: ListRow) => {
    if (row.registry !== undefined) {
      void flows.remove(row.registry).then((done) => done && setSelected(null));
    }
  };
  const openMenu = (event: MouseEvent, row: ListRow) => {
    if (row.source === 'local') {
      event.preventDefault();
      setMenu({ row, x: event.clientX, y: event.clientY });
    }
  };
  const missing = (row: ListRow) =>
    (builtinTexts(row.id)?.turnOnFirst ?? []).filter((id) => !host.host.isEnabled(id)).map((id) => {
      const found = rows.find((candidate) => candidate.id === id);
      return found === undefined ? id : shownName(found);
    });
  const onCount = snapshot.length;

  return (
    <div className="core-plugins-layout" ref={setAnchor}>
      <div className="core-plugins-list" aria-busy={busy}>
        <div className="core-plugins-toolbar">
          <span className="core-plugins-count">{t('{on} of {count} turned on', { on: onCount, count: rows.length })}</span>
          {updates.size > 1 && (
            <button type="button" className="core-button core-button-secondary" disabled={busy || updating} onClick={() => runUpdates([...updates.values()])}>
              {updating ? t('Updating…') : t('Update all ({count})', { count: updates.size })}
            </button>
          )}
          <PluginSearchField query={query} onChange={setQuery} />
        </div>
        {groups.length === 0 && <p className="core-empty">{t('No plugin matches “{query}”.', { query: query.trim() })}</p>}
        {groups.map((group) => (
          <section key={group.category} className="core-plugins-group" data-category={group.category}>
            <h3 className="core-plugins-group-title">
              <SettingsIcon name={GROUP_ICONS[group.category]} />
              {t(group.label)}
            </h3>
            <ul>
              {group.rows.map((row) => {
                const name = shownName(row);
                return (
                  <li
                    key={row.key}
                    className={['core-plugin-row', row.key === selected ? 'is-selected' : ''].filter(Boolean).join(' ')}
                    data-plugin-id={row.id}
                    onContextMenu={(event) => openMenu(event, row)}
                  >
                    <button type="button" className="core-plugin-row-open" onClick={() => setSelected(row.key)}>
                      <span className="core-plugin-row-icon" data-icon={row.category} aria-hidden="true" />
                      <span className="core-plugin-row-name">{name}</span>
                      <small className="core-plugin-row-note">
                        {row.source === 'core'
                          ? t('Built in')
                          : row.official
                            ? t('Official · v{version}', { version: row.version })
                            : t('Community · v{version}', { version: row.version })}
                      </small>
                    </button>
                    {row.official && updates.has(row.id) && (
                      <button type="button" className="core-button core-button-secondary" disabled={busy || updating} onClick={() => setConfirming(updates.get(row.id) ?? null)}>
                        {t('Update')}
                      </button>
                    )}
                    <Switch checked={row.state === 'active'} disabled={busy} ariaLabel={t('Enable {name}', { name })} onChange={(on) => void toggle(row, on)} />
                  </li>
                );
              })}
            </ul>
          </section>
        ))}
        {error !== null && (
          <p className="core-plugins-error" role="alert">
            {error}
          </p>
        )}
        {menu !== null && (
          <div className="core-context-menu core-plugin-row-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
            <button type="button" role="menuitem" disabled={busy} onPointerDown={(event) => event.stopPropagation()} onClick={() => (setMenu(null), reload(menu.row))}>
              {t('Reload')}
            </button>
            <button type="button" role="menuitem" disabled={busy} onPointerDown={(event) => event.stopPropagation()} onClick={() => (setMenu(null), remove(menu.row))}>
              {t('Remove')}
            </button>
          </div>
        )}
      </div>
      {confirming !== null && <InstallConfirm entry={confirming} onConfirm={() => runUpdates([confirming])} onCancel={() => setConfirming(null)} />}
      <aside className="core-plugins-detail-pane" aria-label={t('Plugin details')}>
        {current === null ? (
          <p className="core-empty">{t(PLUGIN_DETAIL_EMPTY)}</p>
        ) : (
          <DetailPane
            row={current}
            host={host}
            busy={busy}
            shownName={shownName(current)}
            entry={snapshot.find((entry) => entry.pluginId === current.id)}
            missing={missing(current)}
            onBack={() => setSelected(null)}
            onSwitch={(on) => void toggle(current, on)}
            onReload={() => reload(current)}
            onRemove={() => remove(current)}
          />
        )}
      </aside>
    </div>
  );
}

// The market's newer releases of installed official plugins, read again
// whenever the registry changes; none when the market cannot be read.
function useOfficialUpdates(market: Market | undefined, registry: unknown): Map<string, MarketEntry> {
  const [updates, setUpdates] = useState<Map<string, MarketEntry>>(() => new Map());
  useEffect(() => {
    if (market === undefined) {
      return undefined;
    }
    let live = true;
    market.load().then(
      (entries) => live && setUpdates(officialUpdates(entries)),
      () => live && setUpdates(new Map()),
    );
    return () => {
      live = false;
    };
  }, [market, registry]);
  return updates;
}
