// About: the version, where notes live, the release notes, links to the
// project's pages and the technical details with the developer pack.
import { useCallback, useMemo, useState } from 'react';

import { exportPluginDevkit, pickPluginFolder } from '../../bridge/core';
import { APP_VERSION } from '../../common/version';
import { HelpMarkdown } from '../../help/HelpMarkdown';
import { useT } from '../../i18n';
import { notices } from '../../shell/components';
import { projectLinks, type ProjectLinks } from '../links';
import { Modal } from '../Modal';
import { SettingsRow } from '../parts';
import { SectionPage } from '../SectionHeading';
import { RELEASE_NOTES } from './release_notes';

// The contract version plugins are checked against.
export const PLUGIN_API_VERSION = '1.29';

export interface AboutPageProps {
  links?: ProjectLinks;
  pickFolder?: () => Promise<string | null>;
  exportDevkit?: (folder: string) => Promise<string>;
}

export function AboutPage({ links, pickFolder = pickPluginFolder, exportDevkit = exportPluginDevkit }: AboutPageProps) {
  const t = useT();
  const open = useMemo(() => links ?? projectLinks(), [links]);
  const [notesOpen, setNotesOpen] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [written, setWritten] = useState<string | null>(null);
  const closeNotes = useCallback(() => setNotesOpen(false), []);
  const go = (action: () => Promise<void>) => void action().catch((error) => notices.showError(error));

  const writeDevkit = async () => {
    setExporting(true);
    try {
      const folder = await pickFolder();
      if (folder !== null) {
        setWritten(await exportDevkit(folder));
      }
    } catch (error) {
      notices.showError(error);
    } finally {
      setExporting(false);
    }
  };

  return (
    <SectionPage heading={{ eyebrow: 'About', title: 'Corvane', description: 'Which version you are running, and what is new in it.', icon: 'about' }}>
      <SettingsRow title="Version">
        <span className="core-about-version">{APP_VERSION}</span>
      </SettingsRow>
      <SettingsRow title="Your notes are stored">
        <span>{t('On this computer')}</span>
      </SettingsRow>
      <SettingsRow title="Release notes" description="What changed in this version.">
        <button type="button" className="core-button core-button-secondary" onClick={() => setNotesOpen(true)}>
          {t('Release notes')}
        </button>
      </SettingsRow>
      <SettingsRow title="Open a public GitHub issue with your app version and operating system.">
        <button type="button" className="core-button core-button-secondary" onClick={() => go(open.reportBug)}>
          {t('Report a bug')}
        </button>
      </SettingsRow>
      <SettingsRow title="Share an idea or suggestion in a public GitHub issue.">
        <button type="button" className="core-button core-button-secondary" onClick={() => go(open.sendFeedback)}>
          {t('Send feedback')}
        </button>
      </SettingsRow>
      <p className="core-about-links">
        <a
          href="#"
          onClick={(event) => {
            event.preventDefault();
            go(open.openRepository);
          }}
        >
          {t('GitHub repository')}
        </a>
      </p>
      <details className="core-about-technical">
        <summary>{t('Technical details')}</summary>
        <SettingsRow title="Plugin API" description="Contract version every installed plugin is checked against.">
          <span>{PLUGIN_API_VERSION}</span>
        </SettingsRow>
        <SettingsRow title="Database" description="Engine that stores your notes.">
          <span>{t('SQLite · local-first')}</span>
        </SettingsRow>
        <SettingsRow title="Frontend" description="Bundle served by the app shell.">
          <span>dist-core</span>
        </SettingsRow>
        <SettingsRow title="Plugin API reference" description="For people writing plugins. Opens in your browser.">
          <button type="button" className="core-button core-button-secondary" onClick={() => go(open.openPluginApiDocs)}>
            {t('Plugin API')}
          </button>
        </SettingsRow>
        <SettingsRow title="Developer pack" description="A working two-file plugin plus the API types and reference docs, saved to a folder you pick.">
          <button type="button" className="core-button core-button-secondary" disabled={exporting} onClick={() => void writeDevkit()}>
            {t('Save to a folder…')}
          </button>
        </SettingsRow>
        {written !== null && (
          <p className="core-settings-status" role="status">
            {t('Developer pack written to {path}. Start with START.md.', { path: written })}
          </p>
        )}
      </details>
      {notesOpen && (
        <Modal title="Release notes" wide onClose={closeNotes}>
          <HelpMarkdown className="core-release-notes" markdown={RELEASE_NOTES} />
        </Modal>
      )}
    </SectionPage>
  );
}
