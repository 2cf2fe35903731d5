// Text snapshots of a member, kept in plugin storage: the newest 20, oldest
// first. A write that did not land (full storage) is reported, not assumed.
import { isRecord } from './model';

export const SNAPSHOT_PREFIX = 'tw.snap.';
export const SNAPSHOT_LIMIT = 20;

export interface Snapshot {
  at: string;
  words: number;
  lines: string[];
}

export interface SnapshotStorage {
  get(key: string): unknown;
  set(key: string, value: unknown): void;
}

export function readSnapshots(value: unknown): Snapshot[] {
  if (!Array.isArray(value)) {
    return [];
  }
  return value.filter(
    (entry): entry is Snapshot =>
      isRecord(entry) && typeof entry.at === 'string' && typeof entry.words === 'number' && Array.isArray(entry.lines) && entry.lines.every((line) => typeof line === 'string'),
  );
}

export function snapshotsOf(storage: SnapshotStorage, id: string): Snapshot[] {
  return readSnapshots(storage.get(`${SNAPSHOT_PREFIX}${id}`));
}

// Adds a snapshot and reads the list back; false when storage did not keep it.
export function saveSnapshot(storage: SnapshotStorage, id: string, snapshot: Snapshot): boolean {
  const key = `${SNAPSHOT_PREFIX}${id}`;
  const next = [...snapshotsOf(storage, id), snapshot].slice(-SNAPSHOT_LIMIT);
  try {
    storage.set(key, next);
  } catch {
    return false;
  }
  return JSON.stringify(storage.get(key)) === JSON.stringify(next);
}
