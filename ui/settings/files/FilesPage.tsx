// Files & links: the two plugin permissions (kept by the back end), the PDF
// export settings (page storage) and the folders the user has linked.
import { useEffect, useState } from 'react';

import { calendarSharingStatus, setCalendarSharing } from '../../bridge/calendar';
import { listGrantedFolders, mediaSharingStatus, revokeGrantedFolder, setMediaSharing } from '../../bridge/core';
import { errorText } from '../../common/errors';
import { useT } from '../../i18n';
import { notices, Select, Switch, type SelectOption } from '../../shell/components';
import { readPrintSettings, writePrintSettings, type PrintSettings } from '../../shell/prefs';
import { SettingsGroup, SettingsRow } from '../parts';
import { SectionPage } from '../SectionHeading';
import { packageFiles, unlinkAll } from './granted';

export const PRINT_FONT_CHOICES = [9, 10, 11, 12, 14] as const;
export const PRINT_MARGIN_CHOICES = [10, 15, 18, 25] as const;

// The choices, plus the stored value when it is none of them (a stored value
// read within its limits but not offered, such as 20 pt).
function numberOptions(values: readonly number[], current: number, unit: string): SelectOption[] {
  const all = values.includes(current) ? values : [...values, current].sort((a, b) => a - b);
  return all.map((n) => ({ value: String(n), label: `${n} ${unit}` }));
}

// A back-end permission switch: off until read, read on every mount, and
// left as it was when the change fails.
function PermissionSwitch({
  title,
  description,
  tooltip,
  read,
  write,
}: {
  title: string;
  description: string;
  tooltip: string;
  read: () => Promise<boolean>;
  write: (allowed: boolean) => Promise<boolean>;
}) {
  const t = useT();
  const [on, setOn] = useState(false);
  const [pending, setPending] = useState(false);
  useEffect(() => {
    let live = true;
    read().then(
      (value) => live && setOn(value === true),
      (error) => live && notices.showError(error),
    );
    return () => {
      live = false;
    };
  }, [read]);
  return (
    <SettingsRow title={title} description={description} tooltip={tooltip}>
      <Switch
        ariaLabel={t(title)}
        checked={on}
        disabled={pending}
        onChange={(wanted) => {
          setPending(true);
          write(wanted)
            .then(
              (answer) => setOn(answer === true),
              (error) => notices.showError(error),
            )
            .finally(() => setPending(false));
        }}
      />
    </SettingsRow>
  );
}

function PrintSettingsGroup() {
  const t = useT();
  const [print, setPrint] = useState<PrintSettings>(() => readPrintSettings());
  const change = (patch: Partial<PrintSettings>) => {
    const next = { ...print, ...patch };
    writePrintSettings(next);
    setPrint(next);
  };
  return (
    <SettingsGroup title="PDF export" description="Applied to “Print / Save as PDF” from a note.">
      <SettingsRow title="PDF text size" description="Body size in points for “Print / Save as PDF”. Headings scale with it.">
        <Select
          ariaLabel={t('PDF text size')}
          value={String(print.fontPt)}
          options={numberOptions(PRINT_FONT_CHOICES, print.fontPt, 'pt')}
          onChange={(value) => change({ fontPt: Number(value) })}
        />
      </SettingsRow>
      <SettingsRow title="PDF page margin" description="Applied on every side of the printed page.">
        <Select
          ariaLabel={t('PDF page margin')}
          value={String(print.marginMm)}
          options={numberOptions(PRINT_MARGIN_CHOICES, print.marginMm, 'mm')}
          onChange={(value) => change({ marginMm: Number(value) })}
        />
      </SettingsRow>
      <SettingsRow title="PDF title heading" description="Print the note name as a heading on the first page.">
        <Switch ariaLabel={t('PDF title heading')} checked={print.title} onChange={(on) => change({ title: on })} />
      </SettingsRow>
      <SettingsRow title="PDF export date" description="Print today's date under the title.">
        <Switch ariaLabel={t('PDF export date')} checked={print.date} onChange={(on) => change({ date: on })} />
      </SettingsRow>
      <SettingsRow title="PDF full-width images" description="Stretch every screenshot to the text width instead of its own size.">
        <Switch ariaLabel={t('PDF full-width images')} checked={print.wideImages} onChange={(on) => change({ wideImages: on })} />
      </SettingsRow>
    </SettingsGroup>
  );
}

function LinkedFolders() {
  const t = useT();
  const [paths, setPaths] = useState<string[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    listGrantedFolders().then(
      (list) => live && setPaths(list),
      (error) => live && setLoadError(errorText(error)),
    );
    return () => {
      live = false;
    };
  }, []);

  const run = (work: () => Promise<void>) => {
    setBusy(true);
    void work().finally(() => setBusy(false));
  };
  const unlink = (path: string) =>
    run(() =>
      revokeGrantedFolder(path).then(
        (list) => setPaths(list),
        (error) => notices.showError(error),
      ),
    );
  const unlinkPackages = () =>
    run(async () => {
      const result = await unlinkAll(paths ?? [], revokeGrantedFolder, listGrantedFolders);
      if (result.error !== null) {
        notices.showError(result.error);
      }
      if (result.list !== null) {
        setPaths(result.list);
      }
    });

  const packages = packageFiles(paths ?? []).length;
  let body;
  if (paths === null) {
    body = loadError === null ? <p className="core-settings-status">{t('Loading…')}</p> : <p className="core-settings-hint">{loadError}</p>;
  } else if (paths.length === 0) {
    body = <p className="core-empty">{t('No folders are linked. One is added whenever you pick a folder or a plugin package.')}</p>;
  } else {
    body = (
      <>
        {packages > 0 && (
          <SettingsRow
            title="Installed package files"
            description={t('{count} plugin package files from “Install .zip”, already unpacked and no longer needed.', { count: packages })}
          >
            <button type="button" className="core-button core-button-secondary" disabled={busy} onClick={unlinkPackages}>
              {t('Unlink all')}
            </button>
          </SettingsRow>
        )}
        <ul className="core-granted-list">
          {paths.map((path) => (
            <li key={path} className="core-granted-path">
              <span className="core-granted-path-text" title={path}>
                {path}
              </span>
              <button type="button" className="core-button core-button-secondary" disabled={busy} onClick={() => unlink(path)}>
                {t('Unlink')}
              </button>
            </li>
          ))}
        </ul>
      </>
    );
  }
  return (
    <SettingsGroup title="Linked folders" description="Folders you picked stay readable until you unlink them. Every active plugin can read them.">
      {body}
    </SettingsGroup>
  );
}

export function FilesPage() {
  return (
    <SectionPage
      className="core-files-settings"
      heading={{
        eyebrow: 'Files & links',
        title: 'Files & links',
        description: 'What plugins may read, how a note prints, and folders you have linked.',
        icon: 'files',
      }}
    >
      <SettingsGroup title="Plugin permissions" description="Off until you turn them on. Each asks once when you do.">
        <PermissionSwitch
          title="Let plugins read pasted images"
          description="Needed to sync pictures between devices and to put them in reports."
          tooltip="Turning it on asks once, natively. While on, every active plugin can read every image you have pasted and send it anywhere."
          read={mediaSharingStatus}
          write={setMediaSharing}
        />
        <PermissionSwitch
          title="Let plugins read your calendars"
          description="Lets a project's Calendar tab show your Google or Outlook calendar."
          tooltip="Turning it on asks once, natively. The Calendar tab can then open a Google or Microsoft sign-in and read the calendars you pick."
          read={calendarSharingStatus}
          write={setCalendarSharing}
        />
      </SettingsGroup>
      <PrintSettingsGroup />
      <LinkedFolders />
    </SectionPage>
  );
}
