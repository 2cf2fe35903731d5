// The settings screen: the list of sections on the left, the chosen
// section's page on the right. Only sections with a registered page are
// listed; asking for one without a page shows the first listed section.
import { useT } from '../i18n';
import type { SettingsSection } from '../shell/navigation';
import { useCleanupWaiting } from './badges';
import { SettingsIcon } from './icons';
import { hasSettingsPage, settingsPage } from './registry';
import { listedSections, shownSection } from './sections';
import './settings.css';

export interface SettingsShellProps {
  section: SettingsSection;
  onSelect: (id: SettingsSection) => void;
}

export function SettingsShell({ section, onSelect }: SettingsShellProps) {
  const t = useT();
  const waiting = useCleanupWaiting();
  const shown = shownSection(section, hasSettingsPage);
  const Page = shown === null ? null : settingsPage(shown);
  return (
    <div className={['core-settings-shell', shown === 'plugins' ? 'has-plugins-detail' : ''].filter(Boolean).join(' ')}>
      <nav className="core-settings-nav" aria-label={t('Core settings sections')}>
        <h2 className="core-settings-nav-heading">{t('Settings sections')}</h2>
        {listedSections(hasSettingsPage).map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={['core-settings-nav-item', entry.id === shown ? 'is-active' : ''].filter(Boolean).join(' ')}
            aria-current={entry.id === shown ? 'page' : undefined}
            title={t(entry.tooltip)}
            data-settings-section={entry.id}
            onClick={() => onSelect(entry.id)}
          >
            <SettingsIcon name={entry.icon} />
            <strong className="core-settings-nav-label">{t(entry.label)}</strong>
            {entry.id === 'ai-cleanup' && waiting > 0 && (
              <span className="core-settings-nav-count" aria-label={t('{count} waiting', { count: waiting })}>
                {waiting}
              </span>
            )}
          </button>
        ))}
      </nav>
      <div className="core-settings-detail">{Page !== null && <Page openSection={onSelect} />}</div>
    </div>
  );
}
