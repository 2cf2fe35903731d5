// The sweep of pasted images that nothing uses any more. Its result line is
// English in every interface language.
import { useState } from 'react';

import { sweepOrphanMedia, type OrphanMediaReport } from '../../bridge/core';
import { useT } from '../../i18n';
import { notices } from '../../shell/components';
import { SettingsGroup, SettingsRow } from '../parts';
import { sweepLine } from './recovery_logic';

export function StorageCleanup() {
  const t = useT();
  const [report, setReport] = useState<OrphanMediaReport | null>(null);
  const [busy, setBusy] = useState(false);
  const found = report !== null && report.files > 0;

  const run = async () => {
    setBusy(true);
    try {
      const answer = await sweepOrphanMedia(found);
      setReport(answer);
      if (found) {
        notices.showNotice(answer.files > 0 ? t('Removed {count} unused images.', { count: answer.files }) : t('No unused images to remove.'));
      }
    } catch (error) {
      notices.showError(error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsGroup title="Storage cleanup" description="Pasted images that no note uses any more.">
      <SettingsRow title="Unused pasted images">
        <button type="button" className={found ? 'core-button core-button-danger' : 'core-button core-button-secondary'} disabled={busy} onClick={() => void run()}>
          {found ? t('Delete {count} unused files', { count: report.files }) : t('Check for unused images')}
        </button>
      </SettingsRow>
      <p className="core-settings-row-description core-sweep-line">
        {report === null ? t('Screenshots pasted into notes are stored as files. Check for ones no note, property or restorable version still uses.') : sweepLine(report)}
      </p>
    </SettingsGroup>
  );
}
