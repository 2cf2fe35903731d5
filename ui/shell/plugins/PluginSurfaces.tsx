// The plugin areas of the shell: UI slots, the "Sidebar widgets" section,
// the corner helper, the navigation cards of plugin views and the view pane.
// Each sits in its own SurfaceBoundary.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';

import { translate, useT } from '../../i18n';
import { BUILTIN_IDS } from '../builtin_selection';
import { readRaw, writeRaw } from '../prefs';
import { pagePluginHost, type PluginHost } from '../plugin_host';
import { DescriptorView, loaderDescriptor } from './DescriptorView';
import { PluginMount, SurfaceBoundary } from './PluginMount';
import './plugins.css';
import {
  chosenCorner,
  CORNER_EVENT,
  CORNER_KEY,
  cornerCandidates,
  cornerCaption,
  INLINE_SLOTS,
  isTrustedPlugin,
  SHORT_WINDOW_HEIGHT,
  SIDEBAR_WIDGETS_KEY,
  slotEntries,
  viewEntries,
  type ViewEntry,
} from './surfaces';

export function usePluginSnapshot(host: PluginHost = pagePluginHost()) {
  return useSyncExternalStore(host.subscribe, host.snapshot, host.snapshot);
}

// A plugin's text through its own translations.
export function pluginText(host: PluginHost, pluginId: string, text: string): string {
  return translate(pluginId, text, undefined, host.host.pluginLocales(pluginId));
}

// A plugin's name as the user reads it: through the plugin's own translations (a built-in
// plugin's name is in the interface's catalogue); the id when it has none.
export function pluginName(host: PluginHost, pluginId: string): string {
  const name = host.host.getPluginContext(pluginId)?.manifest.name;
  return typeof name === 'string' && name !== '' ? pluginText(host, pluginId, name) : pluginId;
}

export function PluginSlot({ slot, objectId }: { slot: string; objectId?: string }) {
  const snapshot = usePluginSnapshot();
  const entries = slotEntries(snapshot, slot);
  if (entries.length === 0) {
    return null;
  }
  return (
    <SurfaceBoundary resetKey={snapshot}>
      <div className={['core-plugin-slot', INLINE_SLOTS.has(slot) ? 'is-inline' : ''].filter(Boolean).join(' ')} data-slot={slot}>
        {entries.map((entry) => (
          <PluginMount key={`${entry.pluginId}:${entry.id}`} mount={entry.mount} pluginId={entry.pluginId} objectId={objectId} />
        ))}
      </div>
    </SurfaceBoundary>
  );
}

function storedCollapse(): boolean | null {
  const stored = readRaw(SIDEBAR_WIDGETS_KEY);
  return stored === 'true' ? true : stored === 'false' ? false : null;
}

function isShortWindow(): boolean {
  return window.innerHeight <= SHORT_WINDOW_HEIGHT;
}

export function SidebarWidgets({ hidden }: { hidden: boolean }) {
  const t = useT();
  const snapshot = usePluginSnapshot();
  const [stored, setStored] = useState(storedCollapse);
  const [short, setShort] = useState(isShortWindow);
  useEffect(() => {
    const onResize = () => setShort(isShortWindow());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  if (slotEntries(snapshot, 'workspace.sidebar').length === 0) {
    return null;
  }
  const collapsed = stored ?? short;
  return (
    <section className="core-sidebar-widgets" hidden={hidden}>
      <button
        type="button"
        className="core-sidebar-widgets-toggle"
        aria-expanded={!collapsed}
        aria-controls="core-sidebar-widget-content"
        onClick={() => {
          writeRaw(SIDEBAR_WIDGETS_KEY, String(!collapsed));
          setStored(!collapsed);
        }}
      >
        {t('Sidebar widgets')}
      </button>
      <div id="core-sidebar-widget-content" className="core-sidebar-widget-content" hidden={collapsed}>
        <PluginSlot slot="workspace.sidebar" />
      </div>
    </section>
  );
}

// The stored corner choice, read again on every change event.
export function useCornerChoice(): [string | null, (choice: string) => void] {
  const [stored, setStored] = useState(() => readRaw(CORNER_KEY));
  useEffect(() => {
    const onChange = () => setStored(readRaw(CORNER_KEY));
    window.addEventListener(CORNER_EVENT, onChange);
    return () => window.removeEventListener(CORNER_EVENT, onChange);
  }, []);
  const choose = useCallback((choice: string) => {
    writeRaw(CORNER_KEY, choice);
    window.dispatchEvent(new Event(CORNER_EVENT));
  }, []);
  return [stored, choose];
}

function trusted(host: PluginHost, pluginId: string): boolean {
  const row = host.registryRow(pluginId);
  return isTrustedPlugin(pluginId, {
    builtin: (BUILTIN_IDS as readonly string[]).includes(pluginId),
    verified: row?.verified === true,
    source: row?.source ?? null,
  });
}

export function CornerHelper({ hidden }: { hidden: boolean }) {
  const t = useT();
  const host = pagePluginHost();
  const snapshot = usePluginSnapshot(host);
  const [stored] = useCornerChoice();
  const chosen = chosenCorner(cornerCandidates(snapshot), stored);
  if (chosen === null) {
    return null;
  }
  const caption = cornerCaption(chosen.pluginId, pluginName(host, chosen.pluginId), trusted(host, chosen.pluginId), t);
  return (
    <aside className={['core-corner', hidden ? 'is-hidden' : ''].filter(Boolean).join(' ')} aria-label={t('Helper')} data-plugin-id={chosen.pluginId}>
      <SurfaceBoundary resetKey={snapshot}>
        {caption !== null && <p className="core-corner-caption">{caption}</p>}
        <PluginMount key={chosen.pluginId} mount={chosen.mount} pluginId={chosen.pluginId} />
      </SurfaceBoundary>
    </aside>
  );
}

const NAV_ICONS: Readonly<Record<string, string>> = {
  network: 'M4 4h3v3H4zM11 4h3v3h-3zM7.5 11h3v3h-3zM5.5 7v2h7V7M9 9v2',
  'check-square': 'M3 3h12v12H3zM6 9l2 2 4-4',
  'file-text': 'M5 2h6l3 3v11H5zM7 8h5M7 11h5M7 14h3',
};
const GENERIC_ICON = 'M7 2h4v3h3v4h-3v3H7V9H4V5h3z';

export function PluginNavCards({ activeKey, onOpen }: { activeKey: string | null; onOpen: (key: string) => void }) {
  const host = pagePluginHost();
  const snapshot = usePluginSnapshot(host);
  const cards = viewEntries(snapshot)
    .filter((view) => view.nav)
    .map((view) => ({ view, title: pluginText(host, view.pluginId, view.title) }));
  const shared = (title: string) => cards.filter((card) => card.title === title).length > 1;
  return (
    <SurfaceBoundary resetKey={snapshot}>
      {cards.map(({ view, title }) => (
        <button
          key={view.key}
          type="button"
          className={['core-nav-item', 'core-plugin-nav-card', activeKey === view.key ? 'is-active' : ''].filter(Boolean).join(' ')}
          aria-current={activeKey === view.key ? 'page' : undefined}
          data-plugin-view={view.key}
          onClick={() => onOpen(view.key)}
        >
          <svg viewBox="0 0 18 18" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.4">
            <path d={NAV_ICONS[view.navIcon] ?? GENERIC_ICON} />
          </svg>
          <span>{title}</span>
          {shared(title) && <small className="core-plugin-nav-caption">{view.pluginId}</small>}
        </button>
      ))}
    </SurfaceBoundary>
  );
}

// Finds the view of `key` in the snapshot, or null.
export function findView(host: PluginHost, key: string): ViewEntry | null {
  return viewEntries(host.snapshot()).find((view) => view.key === key) ?? null;
}

// The shown title of a view (its translated title; the key when the view is gone).
export function pluginViewTitle(host: PluginHost, key: string): string {
  const view = findView(host, key);
  return view === null ? key : pluginText(host, view.pluginId, view.title);
}

export function PluginViewPane({ viewKey }: { viewKey: string }) {
  const t = useT();
  const host = pagePluginHost();
  const snapshot = usePluginSnapshot(host);
  const view = viewEntries(snapshot).find((entry) => entry.key === viewKey) ?? null;
  if (view === null) {
    return null;
  }
  const title = pluginViewTitle(host, view.key);
  return (
    <section className="core-plugin-view-pane" data-plugin-view={view.key} aria-label={title}>
      <SurfaceBoundary resetKey={snapshot} heading="This plugin view failed" logLine={`[Corvane] plugin view failed: ${title}`}>
        {view.mount === null && loaderDescriptor(view.render) !== null ? (
          <DescriptorView descriptor={view.render} pluginId={view.pluginId} />
        ) : view.mount === null ? (
          <div className="core-plugin-view-empty">
            <h2>{title}</h2>
            <p>{t('This view registered no mount, so Core has nothing to draw.')}</p>
          </div>
        ) : (
          <PluginMount key={view.key} mount={view.mount} pluginId={view.pluginId} />
        )}
      </SurfaceBoundary>
    </section>
  );
}
