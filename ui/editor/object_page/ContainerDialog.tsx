// The "New {kind}" dialog of the create menu and the Modules dialog of a
// container page: which plugin tabs the container shows, built-ins that
// would add more, and (when creating) its name.

import { useEffect, useMemo, useRef, useState } from 'react';

import { errorText } from '../../common/errors';
import { useT } from '../../i18n';
import { notices, useFocusTrap } from '../../shell/components';
import { pagePluginHost } from '../../shell/plugin_host';
import { pluginText, usePluginSnapshot } from '../../shell/plugins/PluginSurfaces';
import { builtinOffers, initialTicks, kindWord, moduleRows, type ContainerKind, type DialogMode } from './container_dialog';
import './container_dialog.css';

export interface ContainerChoice {
  modules: string[];
  // The trimmed name; null when left empty (New form only).
  name: string | null;
}

export interface ContainerDialogProps {
  kind: ContainerKind;
  mode: DialogMode;
  // The container's stored `_modules` (Modules form).
  stored?: readonly string[] | null;
  onConfirm(choice: ContainerChoice): void;
  onCancel(): void;
}

export function ContainerDialog({ kind, mode, stored = null, onConfirm, onCancel }: ContainerDialogProps) {
  const t = useT();
  const host = pagePluginHost();
  const snapshot = usePluginSnapshot(host);
  const rows = useMemo(() => moduleRows(snapshot, kind), [snapshot, kind]);
  const offers = builtinOffers(snapshot, kind);
  const [ticked, setTicked] = useState<string[]>(() => initialTicks(rows, mode, kind, stored));
  const [name, setName] = useState('');
  const [turning, setTurning] = useState<string | null>(null);
  // A built-in turned on here ticks its new tabs once they show up.
  const [tickFrom, setTickFrom] = useState<string | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  useFocusTrap(dialog);
  const word = t(kindWord(kind));

  useEffect(() => {
    if (tickFrom === null) {
      return;
    }
    const fresh = rows.filter((row) => row.pluginId === tickFrom).map((row) => row.moduleId);
    if (fresh.length > 0) {
      setTicked((current) => [...current, ...fresh.filter((id) => !current.includes(id))]);
      setTickFrom(null);
    }
  }, [rows, tickFrom]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onCancel();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onCancel]);

  const turnOn = (pluginId: string) => {
    setTurning(pluginId);
    host.builtins.turnOn(pluginId).then(
      () => {
        setTurning(null);
        setTickFrom(pluginId);
      },
      (error: unknown) => {
        setTurning(null);
        notices.showError(errorText(error));
      },
    );
  };

  const confirm = () => {
    const kept = rows.map((row) => row.moduleId).filter((id) => ticked.includes(id));
    // Stored modules of plugins that are off now stay chosen (unless nothing
    // is ticked, which means every tab).
    if (mode === 'modules' && kept.length > 0) {
      kept.push(...(stored ?? []).filter((id) => !rows.some((row) => row.moduleId === id)));
    }
    onConfirm({ modules: kept, name: name.trim() === '' ? null : name.trim() });
  };

  return (
    <div className="cmp-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onCancel()}>
      <div ref={dialog} className="cmp-dialog" role="dialog" aria-modal="true" aria-label={mode === 'new' ? t('New {kind}', { kind: word }) : t('Modules')}>
        <h2 className="cmp-title">{mode === 'new' ? t('New {kind}', { kind: word }) : t('Modules')}</h2>
        {mode === 'new' && (
          <label className="cmp-name">
            <span>{t('Name')}</span>
            <input type="text" autoFocus value={name} placeholder={t('New {kind}', { kind: word })} onChange={(event) => setName(event.target.value)} />
          </label>
        )}
        <p className="cmp-intro">
          {mode === 'new'
            ? t('What it starts with. You can change this later under Modules.')
            : t('Turn parts on or off for this {kind}. Turning one off hides it; nothing is deleted.', { kind: word })}
        </p>
        <div className="cmp-rows">
          {rows.map((row) => (
            <label key={row.moduleId} className="cmp-row">
              <input
                type="checkbox"
                value={row.moduleId}
                checked={ticked.includes(row.moduleId)}
                onChange={(event) => {
                  const on = event.target.checked;
                  setTicked((current) => (on ? [...current, row.moduleId] : current.filter((id) => id !== row.moduleId)));
                }}
              />
              <span className="cmp-row-text">
                <span>{row.label === 'Folder items' ? t(row.label) : pluginText(host, row.pluginId, row.label)}</span>
                {row.description !== '' && <small>{pluginText(host, row.pluginId, row.description)}</small>}
              </span>
            </label>
          ))}
        </div>
        {offers.length > 0 && (
          <div className="cmp-more">
            <h3>{t('More with plugins')}</h3>
            {offers.map((offer) => (
              <div key={offer.pluginId} className="cmp-offer">
                <span className="cmp-row-text">
                  <span>{t(offer.name)}</span>
                  <small>{t(offer.description)}</small>
                </span>
                <button type="button" className="nb-button" disabled={turning !== null} onClick={() => turnOn(offer.pluginId)}>
                  {turning === offer.pluginId ? t('Turning on…') : t('Turn on')}
                </button>
              </div>
            ))}
          </div>
        )}
        <div className="cmp-actions">
          <button type="button" className="nb-button" onClick={onCancel}>
            {t('Cancel')}
          </button>
          <button type="button" className="nb-button cmp-confirm" onClick={confirm}>
            {mode === 'new' ? t('Create') : t('Save')}
          </button>
        </div>
      </div>
    </div>
  );
}
