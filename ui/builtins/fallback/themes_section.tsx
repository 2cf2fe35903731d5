// The Themes surface: the installed theme packs (and none) to use, update or
// remove, the published ones to install, and an install straight from a
// repository on the code host.
import { useEffect, useState, useSyncExternalStore } from 'react';

import { pageAddresses } from '../../bridge';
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
  return useSyncExternalStore(
    state === null ? noSubscription : (listener) => state.subscribe(listener),
    () => state?.snapshot() ?? EMPTY_VIEW,
    () => state?.snapshot() ?? EMPTY_VIEW,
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
  const { fail } = operation;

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
  const install = (work: () => Promise<boolean>, done: string) =>
    operation.run(async () => {
      try {
        return (await work()) ? done : undefined;
      } catch (error) {
        if (alreadyInstalled(error)) {
          return t('Already up to date.');
        }
        throw error;
      }
    });
  const use = (id: string | null) =>
    operation.run(async () => {
      if (id === null) {
        state?.turnOff();
      } else {
        state?.choose(id);
      }
      return undefined;
    });

  const installedIds = new Set(view.packs.map((pack) => pack.id));
  const available = (catalogue ?? []).filter((entry) => !installedIds.has(entry.id));
  const validRepository = readRepository(repository, pageAddresses().codeHost, { morePath: true }) !== null;

  const useButton = (id: string | null) => {
    const inUse = view.activeId === id;
    return (
      <button type="button" className="builtin-surface-button" disabled={disabled || inUse || state === null} onClick={() => void use(id)}>
        {inUse ? t('In use') : t('Use')}
      </button>
    );
  };

  return (
    <div className="builtin-themes">
      <h3>{t('Installed')}</h3>
      <ul className="builtin-themes-list">
        <li className="builtin-themes-row" data-theme-row="">
          <div>
            <strong>{t('None (system theme)')}</strong>
            <p>{t('Only Daylight or Midnight from Settings, Appearance.')}</p>
          </div>
          {useButton(null)}
        </li>
        {view.packs.map((pack) => {
          const listed = catalogue?.find((entry) => entry.id === pack.id);
          const meta = [t(pack.mode === 'dark' ? 'dark' : 'light'), `v${pack.version}`, pack.author].filter((part) => part !== '');
          return (
            <li key={pack.id} className="builtin-themes-row" data-theme-row={pack.id}>
              <div>
                <strong>{pack.name}</strong>
                <span className="builtin-themes-meta">{meta.join(' · ')}</span>
                {pack.description === '' ? null : <p>{pack.description}</p>}
              </div>
              {useButton(pack.id)}
              {listed === undefined ? null : (
                <button
                  type="button"
                  className="builtin-surface-button"
                  disabled={disabled}
                  onClick={() =>
                    void install(() => operations!.installFromCatalogue(listed), t('Updated {name}. Look it over before you keep using it.', { name: pack.name }))
                  }
                >
                  {t('Update')}
                </button>
              )}
              <button
                type="button"
                className="builtin-surface-button"
                disabled={disabled}
                onClick={() =>
                  void operation.run(async () => {
                    await operations!.remove(pack.id);
                    return t('Removed {name}.', { name: pack.name });
                  })
                }
              >
                {t('Remove')}
              </button>
            </li>
          );
        })}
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
