// Draws the plugin overlay stack: every notice, and the newest of the other
// overlays with its backdrop, Escape, the focus trap and the attribution line.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent, type ReactNode } from 'react';

import { useT } from '../../i18n';
import { useFocusTrap } from '../components';
import { PluginMount, SurfaceBoundary, type MountFunction } from './PluginMount';
import type { OverlayEntry, OverlayStack } from './overlay_stack';

function runPluginCallback(run: () => unknown, failure: string): void {
  try {
    const result = run();
    if (result instanceof Promise) {
      result.catch((error: unknown) => console.error(failure, error));
    }
  } catch (error) {
    console.error(failure, error);
  }
}

function Notices({ stack, notices }: { stack: OverlayStack; notices: OverlayEntry[] }) {
  return (
    <div className="core-plugin-notice-stack" role="status" aria-live="polite">
      {notices.map(
        (entry) =>
          entry.kind === 'notice' && (
            <div key={entry.key} className="core-plugin-notice">
              <span className="core-plugin-notice-source">{entry.source}</span>
              <span className="core-plugin-notice-message">{entry.message}</span>
              {entry.action !== null && (
                <button
                  type="button"
                  className="core-plugin-notice-action"
                  data-plugin={entry.pluginId}
                  onClick={(event) => {
                    // Only the user's own click runs the plugin's action.
                    if (!event.nativeEvent.isTrusted || entry.action === null) {
                      return;
                    }
                    const { onSelect } = entry.action;
                    stack.close(entry.key);
                    runPluginCallback(onSelect, '[corvane] notice action failed');
                  }}
                >
                  {entry.action.label}
                </button>
              )}
            </div>
          ),
      )}
    </div>
  );
}

function Backdrop({ stack, transparent = false, children }: { stack: OverlayStack; transparent?: boolean; children: ReactNode }) {
  const onClick = (event: MouseEvent) => {
    if (event.target === event.currentTarget) {
      stack.closeTop();
    }
  };
  return (
    <div className={['core-overlay-backdrop', transparent ? 'is-transparent' : ''].filter(Boolean).join(' ')} onMouseDown={onClick}>
      {children}
    </div>
  );
}

function Suggest({ stack, entry }: { stack: OverlayStack; entry: Extract<OverlayEntry, { kind: 'suggest' }> }) {
  const tr = useT();
  const [query, setQuery] = useState('');
  const shown = useMemo(() => {
    const needle = query.trim().toLowerCase();
    return entry.entries.filter((item) => item.label.toLowerCase().includes(needle));
  }, [entry.entries, query]);
  return (
    <>
      <input
        type="search"
        className="core-overlay-suggest-field"
        value={query}
        placeholder={entry.placeholder || tr('Search…')}
        aria-label={entry.placeholder || tr('Search')}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && shown.length > 0) {
            event.preventDefault();
            stack.close(entry.key, { picked: shown[0].value });
          }
        }}
      />
      <ul className="core-overlay-suggest-list" role="listbox">
        {shown.length === 0 && <li className="core-overlay-suggest-empty">{tr('No matches')}</li>}
        {shown.map((item, index) => (
          <li key={index} role="option" aria-selected={false}>
            <button type="button" onClick={() => stack.close(entry.key, { picked: item.value })}>
              {item.label}
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}

function Top({ stack, entry }: { stack: OverlayStack; entry: OverlayEntry }) {
  const tr = useT();
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref);
  const titleId = `core-overlay-title-${entry.key}`;
  switch (entry.kind) {
    case 'modal':
      return (
        <Backdrop stack={stack}>
          <div ref={ref} className="core-overlay-modal" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1}>
            <header className="core-overlay-header">
              <strong id={titleId}>{entry.title}</strong>
              <span className="core-overlay-source">{entry.source}</span>
              <button type="button" className="core-overlay-close" aria-label={tr('Close')} onClick={() => stack.close(entry.key)}>
                ×
              </button>
            </header>
            {typeof entry.mount === 'function' && <PluginMount mount={entry.mount as MountFunction} pluginId={entry.pluginId} />}
          </div>
        </Backdrop>
      );
    case 'menu':
      return (
        <Backdrop stack={stack} transparent>
          <div ref={ref} className="core-overlay-menu" role="menu" tabIndex={-1} style={{ left: entry.x, top: entry.y }}>
            {entry.items.map((item) => (
              <button
                key={item.id}
                type="button"
                role="menuitem"
                disabled={item.disabled}
                className={item.separatorBefore ? 'has-separator' : undefined}
                onClick={() => {
                  stack.close(entry.key);
                  runPluginCallback(item.onSelect, '[corvane] menu item failed');
                }}
              >
                {item.label}
              </button>
            ))}
          </div>
        </Backdrop>
      );
    case 'suggest':
      return (
        <Backdrop stack={stack}>
          <div ref={ref} className="core-overlay-suggest" role="dialog" aria-modal="true" aria-label={entry.placeholder || tr('Search')} tabIndex={-1}>
            <Suggest stack={stack} entry={entry} />
          </div>
        </Backdrop>
      );
    case 'confirm':
      return (
        <Backdrop stack={stack}>
          <div ref={ref} className="core-overlay-modal core-overlay-confirm" role="alertdialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1}>
            <header className="core-overlay-header">
              <strong id={titleId}>{entry.title || tr('Are you sure?')}</strong>
              <span className="core-overlay-source">{entry.source}</span>
            </header>
            <p className="core-overlay-message">{entry.message}</p>
            <div className="core-overlay-actions">
              <button type="button" className="core-button core-button-secondary" onClick={() => stack.close(entry.key, false)}>
                {tr('Cancel')}
              </button>
              <button
                type="button"
                className={['core-button', entry.danger ? 'core-button-danger' : 'core-button-primary'].join(' ')}
                onClick={() => stack.close(entry.key, true)}
              >
                {entry.confirmLabel || tr('Confirm')}
              </button>
            </div>
          </div>
        </Backdrop>
      );
    default:
      return null;
  }
}

export function OverlayHost({ stack }: { stack: OverlayStack }) {
  const shown = useSyncExternalStore(
    (listener) => stack.subscribe(listener),
    () => stack.shown(),
    () => stack.shown(),
  );
  const hasTop = shown.top !== null;
  useEffect(() => {
    if (!hasTop) {
      return undefined;
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && stack.closeTop()) {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [hasTop, stack]);
  return (
    <SurfaceBoundary resetKey={shown}>
      {shown.notices.length > 0 && <Notices stack={stack} notices={shown.notices} />}
      {shown.top !== null && <Top key={shown.top.key} stack={stack} entry={shown.top} />}
    </SurfaceBoundary>
  );
}
