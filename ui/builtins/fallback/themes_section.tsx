// The Themes surface: the installed theme packs (and none) to use, update or
// remove, the published ones to install, and an install straight from a
// repository on the code host.
import { memo, useCallback, useEffect, useState, useSyncExternalStore } from 'react';

import { pageAddresses } from '../../bridge';
import { usePreferencesGeneration } from '../../i18n';
import type { ThemePack } from '../../plugins/manager';
import type { ThemeCatalogueEntry } from '../../plugins/market/catalogue';
import { readRepository } from '../../plugins/market/repository';
import { pageThemeStateOrNull, type ThemeState, type ThemeView } from '../../plugins/themes/state';
import type { ThemeOperations } from '../../shell/theme_packs';
import type { Operation, SurfaceApi } from './surface_frame';

export const THEMES_INTRODUCTION =
  'Community themes: styles-only packs that can change colours, backgrounds, glass effects and more. Daylight and Midnight stay in Settings, Appearance.';

const EMPTY_VIEW: ThemeView = { recovered: false, activeId: null, active: null, packs: [] };
const noSubscription = () => () => undefined;

function useThemeView(state: ThemeState | null): ThemeView {
  const subscribe = useCallback((listener: () => void) => (state === null ? noSubscription() : state.subscribe(listener)), [state]);
  const snapshot = () => state?.snapshot() ?? EMPTY_VIEW;
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

interface InstalledRowProps {
  t: SurfaceApi['i18n']['t'];
  pack: ThemePack;
  inUse: boolean;
  // Whether install operations may start now, and whether a pack may be used.
  disabled: boolean;
  canUse: boolean;
  listed: ThemeCatalogueEntry | undefined;
  onUse(id: string): void;
  onUpdate(pack: ThemePack, listed: ThemeCatalogueEntry): void;
  onRemove(pack: ThemePack): void;
}

// One installed pack. Choosing a pack draws again only the two rows whose
// "In use" changes.
const InstalledRow = memo(function InstalledRow({ t, pack, inUse, disabled, canUse, listed, onUse, onUpdate, onRemove }: InstalledRowProps) {
  // The texts follow a change of language although the row's props do not.
  usePreferencesGeneration();
  const meta = [t(pack.mode === 'dark' ? 'dark' : 'light'), `v${pack.version}`, pack.author].filter((part) => part !== '');
  return (
    <li className="builtin-themes-row" data-theme-row={pack.id}>
      <div>
        <strong>{pack.name}</strong>
        <span className="builtin-themes-meta">{meta.join(' · ')}</span>
        {pack.description === '' ? null : <p>{pack.description}</p>}
      </div>
      <UseButton t={t} inUse={inUse} disabled={disabled || !canUse} onClick={() => onUse(pack.id)} />
      {listed === undefined ? null : (
        <button type="button" className="builtin-surface-button" disabled={disabled} onClick={() => onUpdate(pack, listed)}>
          {t('Update')}
        </button>
      )}
      <button type="button" className="builtin-surface-button" disabled={disabled} onClick={() => onRemove(pack)}>
        {t('Remove')}
      </button>
    </li>
  );
});

function UseButton({ t, inUse, disabled, onClick }: { t: SurfaceApi['i18n']['t']; inUse: boolean; disabled: boolean; onClick(): void }) {
  return (
    <button type="button" className="builtin-surface-button" disabled={disabled || inUse} onClick={onClick}>
      {inUse ? t('In use') : t('Use')}
    </button>
  );
}

function alreadyInstalled(error: unknown): boolean {
  return /already installed/i.test(error instanceof Error ? error.message : String(error));
}

export interface ThemesSectionProps {
  api: SurfaceApi;
  operation: Operation;
  operations: ThemeOperations | null;
}

export function ThemesSection({ api, operation, operations }: ThemesSectionProps) {
  const t = api.i18n.t;
  const state = pageThemeStateOrNull();
  const view = useThemeView(state);
  const [catalogue, setCatalogue] = useState<ThemeCatalogueEntry[] | null>(null);
  const [repository, setRepository] = useState('');
  const { fail, run, runNow } = operation;

  useEffect(() => {
    if (operations === null) {
      return;
    }
    let current = true;
    operations.catalogue().then(
      (entries) => current && setCatalogue(entries),
      (cause: unknown) => {
        if (current) {
          setCatalogue([]);
          fail(cause instanceof Error ? cause.message : String(cause));
        }
      },
    );
    return () => {
      current = false;
    };
  }, [operations, fail]);

  const disabled = operation.busy || operations === null;
  const install = useCallback(
    (work: () => Promise<boolean>, done: string) =>
      run(async () => {
        try {
          return (await work()) ? done : undefined;
        } catch (error) {
          if (alreadyInstalled(error)) {
            return t('Already up to date.');
          }
          throw error;
        }
      }),
    [run, t],
  );
  // Choosing is done at once (the theme applies on its own), so it keeps the
  // buttons on and draws no more than the rows it changes.
  const use = useCallback(
    (id: string | null) =>
      runNow(() => {
        if (id === null) {
          state?.turnOff();
        } else {
          state?.choose(id);
        }
        return undefined;
      }),
    [runNow, state],
  );
  const update = useCallback(
    (pack: ThemePack, listed: ThemeCatalogueEntry) =>
      void install(() => operations!.installFromCatalogue(listed), t('Updated {name}. Look it over before you keep using it.', { name: pack.name })),
    [install, operations, t],
  );
  const remove = useCallback(
    (pack: ThemePack) =>
      void run(async () => {
        await operations!.remove(pack.id);
        return t('Removed {name}.', { name: pack.name });
      }),
    [run, operations, t],
  );

  const installedIds = new Set(view.packs.map((pack) => pack.id));
  const available = (catalogue ?? []).filter((entry) => !installedIds.has(entry.id));
  const validRepository = readRepository(repository, pageAddresses().codeHost, { morePath: true }) !== null;

  return (
    <div className="builtin-themes">
      <h3>{t('Installed')}</h3>
      <ul className="builtin-themes-list">
        <li className="builtin-themes-row" data-theme-row="">
          <div>
            <strong>{t('None (system theme)')}</strong>
            <p>{t('Only Daylight or Midnight from Settings, Appearance.')}</p>
          </div>
          <UseButton t={t} inUse={view.activeId === null} disabled={disabled || state === null} onClick={() => use(null)} />
        </li>
        {view.packs.map((pack) => (
          <InstalledRow
            key={pack.id}
            t={t}
            pack={pack}
            inUse={view.activeId === pack.id}
            disabled={disabled}
            canUse={state !== null}
            listed={catalogue?.find((entry) => entry.id === pack.id)}
            onUse={use}
            onUpdate={update}
            onRemove={remove}
          />
        ))}
      </ul>
      {view.packs.length === 0 ? <p className="builtin-surface-empty">{t('No community themes installed yet.')}</p> : null}

      <h3>{t('Available')}</h3>
      {catalogue === null && operations !== null ? <p className="builtin-surface-empty">{t('Loading…')}</p> : null}
      {catalogue !== null && available.length === 0 ? (
        <p className="builtin-surface-empty">{t('No community themes are published yet. You can install one directly from GitHub below.')}</p>
      ) : null}
      <ul className="builtin-themes-list">
        {available.map((entry) => (
          <li key={entry.id} className="builtin-themes-row" data-theme-available={entry.id}>
            <div>
              <strong>{entry.name}</strong>
              <span className="builtin-themes-meta">{entry.author}</span>
              {entry.description === '' ? null : <p>{entry.description}</p>}
            </div>
            <button
              type="button"
              className="builtin-surface-button"
              disabled={disabled}
              onClick={() => void install(() => operations!.installFromCatalogue(entry), t('Installed {name}.', { name: entry.name }))}
            >
              {t('Install')}
            </button>
          </li>
        ))}
      </ul>

      <h3>{t('Install from GitHub')}</h3>
      <form
        className="builtin-themes-repository"
        onSubmit={(event) => {
          event.preventDefault();
          void install(async () => {
            const done = await operations!.installFromRepository(repository);
            if (done) {
              setRepository('');
            }
            return done;
          }, t('Theme installed.'));
        }}
      >
        <label>
          {t('GitHub repository')}
          <input value={repository} placeholder={t('owner/repository')} onChange={(event) => setRepository(event.target.value)} />
        </label>
        <button type="submit" className="builtin-surface-button" disabled={disabled || !validRepository}>
          {t('Install')}
        </button>
      </form>
      <p className="builtin-surface-hint">
        {t("The repository's latest release must be a theme pack. A theme only changes how Corvane looks and cannot run code.")}
      </p>
      <p className="builtin-surface-hint">{t('If a theme makes Corvane hard to use, press Ctrl+Alt+Shift+T to turn it off.')}</p>
    </div>
  );
}
