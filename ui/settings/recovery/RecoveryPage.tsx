// The "recovery" settings section: database backups, the sweep of unused
// pasted images and the trash.
import { useCallback, useEffect, useState } from 'react';

import {
  backupDatabase,
  backupsDirectory,
  deleteBackup,
  getBackupRetention,
  listBackups,
  listTrash,
  openBackupsDirectory,
  restoreDatabase,
  setBackupRetention,
  type BackupEntry,
  type StoredObject,
} from '../../bridge/core';
import { formatMoment, useT } from '../../i18n';
import { notices } from '../../shell/components';
import { openCycle } from '../../shell/open_cycle';
import { SettingsGroup, SettingsRow } from '../parts';
import { SectionPage } from '../SectionHeading';
import { ConfirmDialog } from './ConfirmDialog';
import { formatSize, newestBackup, restoreBackup, retentionValue, RETENTION_MAX, RETENTION_MIN } from './recovery_logic';
import { StorageCleanup } from './StorageCleanup';
import { TrashList } from './TrashList';
import './recovery.css';

function localTime(ms: number): string {
  return formatMoment(ms);
}

interface BackupMenu {
  entry: BackupEntry;
  x: number;
  y: number;
}

export function RecoveryPage() {
  const t = useT();
  const [backups, setBackups] = useState<BackupEntry[]>([]);
  const [folder, setFolder] = useState('');
  const [retention, setRetention] = useState(RETENTION_MIN);
  const [trash, setTrash] = useState<StoredObject[]>([]);
  const [creating, setCreating] = useState(false);
  const [restoring, setRestoring] = useState<BackupEntry | null>(null);
  const [restoreBusy, setRestoreBusy] = useState(false);
  const [menu, setMenu] = useState<BackupMenu | null>(null);

  const loadTrash = useCallback(async () => {
    try {
      setTrash(await listTrash());
    } catch (error) {
      notices.showError(error);
    }
  }, []);
  const loadBackups = useCallback(async () => {
    try {
      const [list, dir, keep] = await Promise.all([listBackups(), backupsDirectory(), getBackupRetention()]);
      setBackups(list);
      setFolder(dir);
      setRetention(keep);
    } catch (error) {
      notices.showError(error);
    }
  }, []);
  useEffect(() => {
    void loadTrash();
    void loadBackups();
  }, [loadTrash, loadBackups]);
  useEffect(() => {
    if (menu === null) {
      return undefined;
    }
    const close = () => setMenu(null);
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [menu]);

  const create = async () => {
    setCreating(true);
    try {
      const path = await backupDatabase();
      notices.showNotice(t('Backup created: {path}', { path }));
      await loadBackups();
    } catch (error) {
      notices.showError(error);
    } finally {
      setCreating(false);
    }
  };

  const changeRetention = (raw: string) => {
    const value = retentionValue(raw);
    setRetention(value);
    setBackupRetention(value).catch((error: unknown) => notices.showError(error));
  };

  const removeBackup = async (entry: BackupEntry) => {
    try {
      await deleteBackup(entry.path);
    } catch (error) {
      notices.showError(error);
    }
    await loadBackups();
  };

  const confirmRestore = async () => {
    if (restoring === null) {
      return;
    }
    setRestoreBusy(true);
    try {
      await restoreBackup(restoring.path, {
        hold: () => openCycle().hold(),
        restore: restoreDatabase,
        reload: () => window.location.reload(),
      });
    } catch (error) {
      notices.showError(error);
      setRestoreBusy(false);
      setRestoring(null);
    }
  };

  const newest = newestBackup(backups);
  return (
    <SectionPage heading={{ eyebrow: 'Recovery', title: 'Workspace safety', description: 'Backups and trash', icon: 'recovery' }} className="core-recovery">
      <SettingsGroup title="Backup" description="Copies of the workspace database, kept on disk.">
        <SettingsRow title="Database backup" description="Create a copy of the current database before installing or changing plugins.">
          <button type="button" className="core-button core-button-primary" disabled={creating} onClick={() => void create()}>
            {creating ? t('Creating…') : t('Create database backup')}
          </button>
        </SettingsRow>
        <SettingsRow
          title="Keep newest backups"
          description="Older backups beyond this count are deleted automatically, on both manual and automatic startup backups."
        >
          <input
            className="core-backup-retention"
            type="number"
            min={RETENTION_MIN}
            max={RETENTION_MAX}
            step={1}
            aria-label={t('Keep newest backups')}
            value={retention}
            onChange={(event) => changeRetention(event.target.value)}
          />
        </SettingsRow>
        <div className="core-backup-list">
          <div className="core-backup-list-head">
            <h4>{t('Backups')}</h4>
            {newest !== null && (
              <button type="button" className="core-button core-button-secondary" title={folder} onClick={() => openBackupsDirectory().catch((error: unknown) => notices.showError(error))}>
                {t('Open folder')}
              </button>
            )}
          </div>
          {newest === null ? (
            <p className="core-settings-row-description">{t('None yet — create one above, or drop a .db file into the backups folder.')}</p>
          ) : (
            <>
              <p className="core-backup-latest">
                {t('Latest: {when} · {size} · keeping {count} of {max}', {
                  when: localTime(newest.modified_at),
                  size: formatSize(newest.size),
                  count: backups.length,
                  max: retention,
                })}
              </p>
              <details className="core-backup-all">
                <summary>{t('Show all {count}', { count: backups.length })}</summary>
                <ul>
                  {backups.map((entry) => (
                    <li
                      key={entry.path}
                      className="core-backup-row"
                      onContextMenu={(event) => {
                        event.preventDefault();
                        setMenu({ entry, x: event.clientX, y: event.clientY });
                      }}
                    >
                      <span className="core-backup-name">{entry.filename}</span>
                      <span className="core-backup-meta">
                        {localTime(entry.modified_at)} · {formatSize(entry.size)}
                      </span>
                      <button type="button" className="core-button core-button-secondary" onClick={() => setRestoring(entry)}>
                        {t('Restore')}
                      </button>
                    </li>
                  ))}
                </ul>
              </details>
            </>
          )}
          <p className="core-settings-row-description">{t('Right-click a backup to delete it. A .db file copied into the backups folder shows up here too.')}</p>
        </div>
      </SettingsGroup>
      <StorageCleanup />
      <TrashList trash={trash} reload={loadTrash} />
      <SettingsGroup title="How restoring works" description="Backups stay on this computer. Restoring replaces your current notes with the backup, and the backup is checked before anything is replaced." />
      {menu !== null && (
        <div className="core-row-menu core-backup-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
          <button type="button" role="menuitem" onClick={() => setRestoring(menu.entry)}>
            {t('Restore from this backup')}
          </button>
          <button type="button" role="menuitem" className="is-danger" onClick={() => void removeBackup(menu.entry)}>
            {t('Delete backup')}
          </button>
        </div>
      )}
      {restoring !== null && (
        <ConfirmDialog
          title={t('Restore {name}?', { name: restoring.filename })}
          body={t('This replaces the current workspace database with this backup. The app will reload immediately after.')}
          confirmLabel={t('Restore and reload')}
          busyLabel={t('Restoring…')}
          busy={restoreBusy}
          onConfirm={() => void confirmRestore()}
          onCancel={() => setRestoring(null)}
        />
      )}
    </SectionPage>
  );
}
