// Languages: the built-in languages and installed packs (use, remove), the
// packs the catalogue offers (install, update), and installing a pack
// straight from a code-host repository. Errors and successes show in the
// page's own lines.
import { useCallback, useEffect, useState } from 'react';

import { pageAddresses, type PageAddresses } from '../../bridge';
import { installLocale, removeLocale } from '../../bridge/core';
import { marketFetchText } from '../../bridge/market';
import { errorText } from '../../common/errors';
import { chooseLanguage, loadLanguagePacks, useInterfaceLanguage, useT, type InstalledPack } from '../../i18n';
import { SectionPage } from '../SectionHeading';
import {
  CATALOGUE_MAX_BYTES,
  CATALOGUE_OFFLINE,
  INSTALL_OFFLINE,
  isNotFound,
  isUnreachable,
  offers,
  PACK_MAX_BYTES,
  packDownloadUrl,
  readRepository,
  validateCatalogue,
  type CatalogueEntry,
  type Repository,
} from './catalogue';

import { NOT_A_REPOSITORY } from '../../plugins/market/repository';

export { NOT_A_REPOSITORY };
export const WRONG_LANGUAGE = 'That release is not the language the catalogue lists.';
const GITHUB_BUSY = ' github';

export interface LanguagesPageProps {
  addresses?: () => PageAddresses;
  fetchText?: (url: string, maxBytes: number) => Promise<string>;
}

type CatalogueState = { kind: 'loading' } | { kind: 'ready'; entries: CatalogueEntry[] } | { kind: 'failed' } | { kind: 'offline' };

// The locale a pack file names, or null when it is not such a file.
function fileLocale(text: string): string | null {
  try {
    const parsed = JSON.parse(text) as unknown;
    return parsed !== null && typeof parsed === 'object' && typeof (parsed as { locale?: unknown }).locale === 'string'
      ? (parsed as { locale: string }).locale
      : null;
  } catch {
    return null;
  }
}

export function LanguagesPage({ addresses = pageAddresses, fetchText = marketFetchText }: LanguagesPageProps) {
  const t = useT();
  const { language } = useInterfaceLanguage();
  const [packs, setPacks] = useState<InstalledPack[]>([]);
  const [catalogue, setCatalogue] = useState<CatalogueState>({ kind: 'loading' });
  const [alert, setAlert] = useState('');
  const [status, setStatus] = useState('');
  const [busy, setBusy] = useState<string | null>(null);
  const [field, setField] = useState('');

  const fail = (error: unknown) => setAlert(errorText(error));
  const reload = useCallback(() => loadLanguagePacks().then(setPacks), []);

  useEffect(() => {
    let live = true;
    loadLanguagePacks().then(
      (list) => live && setPacks(list),
      (error) => live && fail(error),
    );
    const { languageCatalogue, codeHost } = addresses();
    fetchText(languageCatalogue, CATALOGUE_MAX_BYTES)
      .then((text) => {
        const result = validateCatalogue(JSON.parse(text) as unknown, codeHost);
        if (!result.ok) {
          throw result.error;
        }
        return result.entries;
      })
      .catch((error) => {
        if (isNotFound(errorText(error))) {
          return [];
        }
        throw error;
      })
      .then(
        (entries) => live && setCatalogue({ kind: 'ready', entries }),
        (error) => {
          if (live) {
            // Offline is a state of the list, said in a sentence under its heading; other
            // failures keep their own words in the alert line.
            if (isUnreachable(errorText(error))) {
              setCatalogue({ kind: 'offline' });
            } else {
              setCatalogue({ kind: 'failed' });
              fail(error);
            }
          }
        },
      );
    return () => {
      live = false;
    };
  }, [addresses, fetchText]);

  const install = async (key: string, repo: Repository | null, expectedLocale: string | null) => {
    setBusy(key);
    setAlert('');
    setStatus('');
    try {
      if (repo === null) {
        throw t(NOT_A_REPOSITORY);
      }
      const text = await fetchText(packDownloadUrl(repo, addresses().codeHost), PACK_MAX_BYTES);
      if (expectedLocale !== null && fileLocale(text) !== expectedLocale) {
        throw t(WRONG_LANGUAGE);
      }
      const pack = await installLocale(text);
      setStatus(t('Installed {name}.', { name: pack.name }));
      await reload();
      setField('');
    } catch (error) {
      if (isUnreachable(errorText(error))) {
        setAlert(t(INSTALL_OFFLINE));
      } else {
        fail(error);
      }
    } finally {
      setBusy(null);
    }
  };

  const remove = async (pack: InstalledPack) => {
    setBusy(pack.locale);
    setAlert('');
    setStatus('');
    try {
      await removeLocale(pack.locale);
      if (pack.locale === language) {
        chooseLanguage('en');
      }
      await reload();
      setStatus(t('Removed {name}.', { name: pack.name }));
    } catch (error) {
      fail(error);
    } finally {
      setBusy(null);
    }
  };

  const builtIn = [
    { code: 'en', name: 'English' },
    ...(packs.some((pack) => pack.locale === 'pl') ? [] : [{ code: 'pl', name: 'Polski' }]),
  ];
  const useButton = (code: string) =>
    code === language ? (
      <span className="core-lang-badge">{t('In use')}</span>
    ) : (
      <button type="button" className="core-button core-button-secondary" onClick={() => chooseLanguage(code)}>
        {t('Use')}
      </button>
    );

  const repo = readRepository(field, addresses().codeHost);
  const available = catalogue.kind === 'ready' ? offers(catalogue.entries, packs) : [];

  return (
    <SectionPage
      heading={{
        eyebrow: 'Languages',
        title: 'Interface language',
        description: 'Install a language pack from the community, then pick it here. A pack is a single file of translated text.',
        icon: 'languages',
      }}
    >
      {alert !== '' && (
        <p className="core-alert core-lang-alert" role="alert">
          {alert}
        </p>
      )}
      {status !== '' && (
        <p className="core-settings-status core-lang-status" role="status">
          {status}
        </p>
      )}

      <h3 className="core-lang-heading">{t('Installed')}</h3>
      <ul className="core-lang-list">
        {builtIn.map(({ code, name }) => (
          <li key={code} className="core-lang-row" data-locale={code}>
            <div>
              <strong>{name}</strong>
              <span className="core-settings-row-description">
                {code} · {t('built in')}
              </span>
            </div>
            <div className="core-lang-actions">{useButton(code)}</div>
          </li>
        ))}
        {packs.map((pack) => (
          <li key={pack.locale} className="core-lang-row" data-locale={pack.locale}>
            <div>
              <strong>{pack.name}</strong>
              <span className="core-settings-row-description">
                {[pack.locale, pack.version === null ? null : `v${pack.version}`, pack.author].filter((part) => part !== null && part !== '').join(' · ')}
              </span>
            </div>
            <div className="core-lang-actions">
              {useButton(pack.locale)}
              <button type="button" className="core-button core-button-secondary" disabled={busy !== null} onClick={() => void remove(pack)}>
                {t('Remove')}
              </button>
            </div>
          </li>
        ))}
      </ul>

      <h3 className="core-lang-heading">{t('Available')}</h3>
      {catalogue.kind === 'loading' && <p className="core-settings-status">{t('Loading…')}</p>}
      {catalogue.kind === 'offline' && <p className="core-empty core-lang-offline">{t(CATALOGUE_OFFLINE)}</p>}
      {catalogue.kind === 'ready' && available.length === 0 && (
        <p className="core-empty">{t('No language packs are published yet. You can install one directly from GitHub below.')}</p>
      )}
      {available.length > 0 && (
        <ul className="core-lang-list">
          {available.map(({ entry, action }) => (
            <li key={entry.locale} className="core-lang-row" data-locale={entry.locale}>
              <div>
                <strong>{entry.name}</strong>
                <span className="core-settings-row-description">
                  {[entry.locale, entry.version === null ? null : `v${entry.version}`, entry.author].filter((part) => part !== null).join(' · ')}
                </span>
                {entry.description !== '' && <span className="core-settings-row-description">{entry.description}</span>}
              </div>
              <div className="core-lang-actions">
                <button
                  type="button"
                  className="core-button core-button-secondary"
                  disabled={busy !== null}
                  onClick={() => void install(entry.locale, entry.repo, entry.locale)}
                >
                  {busy === entry.locale ? t('Installing…') : action === 'update' ? t('Update') : t('Install')}
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}

      <h3 className="core-lang-heading">{t('Install from GitHub')}</h3>
      <div className="core-lang-github">
        <label>
          <span className="core-settings-row-title">{t('GitHub repository')}</span>
          <input
            type="text"
            value={field}
            placeholder={t('e.g. someone/corvane-german')}
            spellCheck={false}
            onChange={(event) => setField(event.target.value)}
          />
        </label>
        <button
          type="button"
          className="core-button core-button-primary"
          disabled={repo === null || busy !== null}
          onClick={() => void install(GITHUB_BUSY, repo, null)}
        >
          {t('Install')}
        </button>
      </div>
      <p className="core-settings-hint">
        {t('Someone shared a translation? Enter its GitHub address: the part after {host}/. Its latest release must include a language.json file.', {
          host: addresses().codeHost,
        })}
      </p>
    </SectionPage>
  );
}
