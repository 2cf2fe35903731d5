// Which built-in plugins are switched on: the stored list and its defaults.
// Applying a selection (dependencies, enable and disable order) belongs to
// the plugin host.
import { pageStorage, readRaw, writeRaw, type StorageLike } from './prefs';

export const MATRIX_SELECTION_KEY = 'corvane-test-host.matrix-selection';

// The built-ins in their fixed order (also the order of enabling).
export const BUILTIN_IDS = [
  'corvane.properties',
  'corvane.work-models',
  'corvane.views',
  'corvane.planning',
  'corvane.automations',
  'corvane.finance',
  'corvane.calendar',
  'corvane.editor-extensions',
  'corvane.queries',
  'corvane.whiteboard',
  'corvane.search',
  'corvane.import-export',
  'corvane.themes',
  'corvane.typewriter',
] as const;
export type BuiltinId = (typeof BUILTIN_IDS)[number];

export const DEFAULT_SELECTION: readonly BuiltinId[] = [
  'corvane.properties',
  'corvane.search',
  'corvane.whiteboard',
  'corvane.views',
  'corvane.work-models',
  'corvane.editor-extensions',
];

// The stored list when it is a JSON array of texts, else null (absent,
// unreadable, not JSON, not an array, or holding anything but texts). The
// list may name installed plugins too; those are kept as stored.
export function readStoredSelection(storage: StorageLike | null = pageStorage()): string[] | null {
  const raw = readRaw(MATRIX_SELECTION_KEY, storage);
  if (raw === null) {
    return null;
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed) || !parsed.every((id) => typeof id === 'string')) {
    return null;
  }
  return parsed as string[];
}

// The selection to apply: the stored list, or the default six.
export function readBuiltinSelection(storage: StorageLike | null = pageStorage()): string[] {
  return readStoredSelection(storage) ?? [...DEFAULT_SELECTION];
}

export function writeBuiltinSelection(ids: readonly string[], storage: StorageLike | null = pageStorage()): void {
  writeRaw(MATRIX_SELECTION_KEY, JSON.stringify(ids), storage);
}
