// Settings → Hotkeys, "Plugin shortcuts": every shortcut-capable command of
// the enabled plugins with its binding, its conflict and a recorder.
import { useState, useSyncExternalStore } from 'react';

import { useT } from '../../i18n';
import { pagePluginHost, type PluginHost } from '../plugin_host';
import type { OverrideStore } from './dispatcher';
import { eventBinding, isModifierKey, keyCaps, shortcutRows, type ShortcutRow } from './hotkeys';
import { readText } from './plugin_values';
import { pluginName, pluginText, usePluginSnapshot } from './PluginSurfaces';
import { SurfaceBoundary } from './PluginMount';

export interface RecorderProps {
  binding: string | null;
  conflict: boolean;
  // A key combination was recorded (as a binding).
  onRecord(binding: string): void;
}

// A button showing the binding as key caps; a click records the next key combination.
export function HotkeyRecorder({ binding, conflict, onRecord }: RecorderProps) {
  const t = useT();
  const [recording, setRecording] = useState(false);
  return (
    <button
      type="button"
      className={['core-plugin-hotkey', recording ? 'is-recording' : '', conflict ? 'is-conflict' : ''].filter(Boolean).join(' ')}
      aria-label={t('Change shortcut')}
      onClick={() => setRecording((on) => !on)}
      onBlur={() => setRecording(false)}
      onKeyDown={(event) => {
        if (!recording) {
          return;
        }
        // While recording every key press belongs to the recorder.
        event.preventDefault();
        event.stopPropagation();
        event.nativeEvent.stopImmediatePropagation();
        if (event.key === 'Escape') {
          setRecording(false);
        } else if (!isModifierKey(event.key)) {
          onRecord(eventBinding(event));
          setRecording(false);
        }
      }}
    >
      {recording ? t('press keys…') : binding === null ? '—' : keyCaps(binding).join('+')}
    </button>
  );
}

function useOverrides(store: OverrideStore) {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

function ShortcutRowView({ host, row }: { host: PluginHost; row: ShortcutRow }) {
  const t = useT();
  const store = host.hotkeyOverrides;
  const commandId = readText(row.command, 'id', row.key);
  const conflict =
    row.conflict === null
      ? null
      : row.conflict.kind === 'reserved'
        ? t('reserved by Corvane')
        : t('already used by {name}', { name: pluginText(host, row.conflict.by.pluginId, readText(row.conflict.by.command, 'name', row.conflict.by.key)) });
  return (
    <li className="core-plugin-shortcut">
      <span className="core-plugin-shortcut-name">
        {pluginText(host, row.pluginId, readText(row.command, 'name', commandId))}
        <small>{pluginName(host, row.pluginId)}</small>
      </span>
      <HotkeyRecorder binding={row.binding} conflict={conflict !== null} onRecord={(binding) => store.change(row.key, { kind: 'set', binding })} />
      {row.binding !== null && (
        <button type="button" className="core-icon-action" aria-label={t('Remove shortcut')} onClick={() => store.change(row.key, { kind: 'remove' })}>
          ×
        </button>
      )}
      {row.hasOverride && (
        <button type="button" className="core-button core-button-secondary" onClick={() => store.change(row.key, { kind: 'reset' })}>
          {row.declared !== null ? t('reset') : t('clear')}
        </button>
      )}
      {conflict !== null && <small className="core-hotkey-conflict">{conflict}</small>}
    </li>
  );
}

export function PluginShortcuts({ host = pagePluginHost() }: { host?: PluginHost }) {
  const t = useT();
  const snapshot = usePluginSnapshot(host);
  const overrides = useOverrides(host.hotkeyOverrides);
  const rows = shortcutRows(snapshot, overrides);
  if (rows.length === 0) {
    return <p className="core-empty">{t('No plugin commands are active. Enable a plugin in Plugin Matrix to give it a shortcut.')}</p>;
  }
  return (
    <SurfaceBoundary resetKey={snapshot}>
      <p className="core-settings-hint">{t("Click a shortcut and press the keys you want. × removes it; reset restores the plugin's own.")}</p>
      <ul className="core-plugin-shortcuts">
        {rows.map((row) => (
          <ShortcutRowView key={row.key} host={host} row={row} />
        ))}
      </ul>
    </SurfaceBoundary>
  );
}
