// The recovery screen's rules apart from its rendering: the retention field,
// sizes, kind names, which ids a delete takes, the delete itself, the sweep
// line and the order of a restore.
import type { BackupEntry, OrphanMediaReport, StoredObject } from '../../bridge/core';

export const RETENTION_MIN = 1;
export const RETENTION_MAX = 200;
const KIB = 1024;
const MIB = KIB * KIB;

// The field's text as the number of backups to keep: the nearest whole
// number within the field's range; blank or not a number keeps one.
export function retentionValue(raw: string): number {
  const value = raw.trim() === '' ? Number.NaN : Number(raw);
  if (!Number.isFinite(value)) {
    return RETENTION_MIN;
  }
  return Math.min(RETENTION_MAX, Math.max(RETENTION_MIN, Math.round(value)));
}

export function formatSize(bytes: number): string {
  if (bytes < KIB) {
    return `${bytes} B`;
  }
  if (bytes < MIB) {
    return `${(bytes / KIB).toFixed(1)} KB`;
  }
  return `${(bytes / MIB).toFixed(1)} MB`;
}

const KIND_NAMES: Readonly<Record<string, string>> = {
  note: 'Note',
  space: 'Workspace',
  folder: 'Folder',
  project: 'Project',
  issue: 'Issue',
};

// The English display name of an object type (the caller looks it up).
export function kindName(type: string): string {
  const known = KIND_NAMES[type];
  if (known !== undefined) {
    return known;
  }
  const last = type.slice(type.lastIndexOf('.') + 1).replaceAll('_', ' ');
  return last.charAt(0).toUpperCase() + last.slice(1);
}

export function newestBackup(backups: readonly BackupEntry[]): BackupEntry | null {
  let newest: BackupEntry | null = null;
  for (const entry of backups) {
    if (newest === null || entry.modified_at > newest.modified_at) {
      newest = entry;
    }
  }
  return newest;
}

// `rootId` and every trashed object below it, parents before children.
export function idsBelow(trash: readonly StoredObject[], rootId: string): string[] {
  const children = new Map<string, string[]>();
  for (const object of trash) {
    if (object.parent_id !== null) {
      const list = children.get(object.parent_id) ?? [];
      list.push(object.id);
      children.set(object.parent_id, list);
    }
  }
  const ids = [rootId];
  const seen = new Set(ids);
  for (let at = 0; at < ids.length; at += 1) {
    for (const child of children.get(ids[at]) ?? []) {
      if (!seen.has(child)) {
        seen.add(child);
        ids.push(child);
      }
    }
  }
  return ids;
}

export interface DeleteDeps {
  held(): Promise<string[]>;
  remove(id: string): Promise<void>;
}

export interface DeleteOutcome {
  deleted: number;
  held: number;
  // The first failure; the ids after it were not tried.
  failure: { error: unknown } | null;
}

// Deletes `ids` in order, skipping those an AI cleanup holds (a failure to
// read them counts as none held). Stops at the first failure.
export async function deleteForever(ids: readonly string[], deps: DeleteDeps): Promise<DeleteOutcome> {
  let held: Set<string>;
  try {
    held = new Set(await deps.held());
  } catch {
    held = new Set();
  }
  const outcome: DeleteOutcome = { deleted: 0, held: 0, failure: null };
  for (const id of ids) {
    if (held.has(id)) {
      outcome.held += 1;
      continue;
    }
    try {
      await deps.remove(id);
    } catch (error) {
      outcome.failure = { error };
      return outcome;
    }
    outcome.deleted += 1;
  }
  return outcome;
}

// The sweep's answer, in English whatever the interface language.
export function sweepLine(report: Pick<OrphanMediaReport, 'files' | 'bytes'>): string {
  if (report.files === 0) {
    return 'Nothing to clean up — every stored image is still in use.';
  }
  return `${report.files} unused image${report.files === 1 ? '' : 's'} · ${formatSize(report.bytes)}`;
}

export interface RestoreDeps {
  // Holds the open note's saves; resolves with the release.
  hold(): Promise<() => void>;
  restore(backupPath: string): Promise<void>;
  // Starts the page afresh.
  reload(): void;
}

// Holds saves of the open note (so none lands on the restored database),
// restores, and reloads the page; a failed restore lifts the hold and
// rejects with its error.
export async function restoreBackup(backupPath: string, deps: RestoreDeps): Promise<void> {
  const release = await deps.hold();
  try {
    await deps.restore(backupPath);
  } catch (error) {
    release();
    throw error;
  }
  deps.reload();
}
