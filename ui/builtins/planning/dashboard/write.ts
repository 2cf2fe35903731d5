// Writing an item's props, the one road every tab of the dashboard takes:
// the changed members over the item's props, written with the item's
// `updated_at` as expected version; then, when a date moved, the hook that
// moves what depends on the item; then a quiet reload and word to the host.
import { errorText } from '../../../common/errors';
import type { Translate } from '../../../common/work/labels';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { CONFLICT_NOTICE, isConflict } from '../../views/views_data';
import type { DashboardData, DashboardItem } from './load';

export const DATE_KEYS: readonly string[] = ['startDate', 'due', 'targetDate', 'date'];
export const CHANGED_ELSEWHERE = 'This item changed somewhere else. Reopen it to see the current values.';

// Called after the item's own write succeeded and before the reload, when
// one of its dates changed. `items` are the work and planning items as
// loaded (the item among them with its old props).
export type DatesChangedHook = (item: DashboardItem, nextProps: Record<string, unknown>, items: readonly DashboardItem[]) => Promise<void> | void;

// Member name → new value; an empty value (undefined, null, "" or an empty
// list) removes the member.
export type PropChanges = Readonly<Record<string, unknown>>;

export interface PropsWriter {
  data: { objects: Pick<DashboardData['objects'], 'get' | 'update'> };
  t: Translate;
  // The work and planning items currently held.
  items(): readonly DashboardItem[];
  // Puts a written object in place of the held one before the reload.
  replace(object: PluginObject): void;
  reloadQuietly(): Promise<void>;
  notifyChanged(): void;
  // Sets the message line ("" clears it).
  showMessage(text: string): void;
  onDatesChanged?: DatesChangedHook;
}

function isEmpty(value: unknown): boolean {
  return value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);
}

export function applyChanges(props: Readonly<Record<string, unknown>>, changes: PropChanges): Record<string, unknown> {
  const next = { ...props };
  for (const [key, value] of Object.entries(changes)) {
    if (isEmpty(value)) {
      delete next[key];
    } else {
      next[key] = value;
    }
  }
  return next;
}

function sameValue(left: unknown, right: unknown): boolean {
  return JSON.stringify(left) === JSON.stringify(right);
}

// The members whose values differ between `before` and `after` (a removed
// member maps to undefined).
export function changedMembers(before: Readonly<Record<string, unknown>>, after: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const changes: Record<string, unknown> = {};
  for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (!sameValue(before[key], after[key])) {
      changes[key] = after[key];
    }
  }
  return changes;
}

export function datesChanged(before: Readonly<Record<string, unknown>>, after: Readonly<Record<string, unknown>>): boolean {
  return DATE_KEYS.some((key) => !sameValue(before[key], after[key]));
}

// The props to write after a conflict: the fresh props with only the
// members changed here on top, or null when one of those members also
// changed elsewhere since `original` was read.
export function mergeOverFresh(original: Readonly<Record<string, unknown>>, fresh: Readonly<Record<string, unknown>>, changes: PropChanges): Record<string, unknown> | null {
  if (Object.keys(changes).some((key) => !sameValue(original[key], fresh[key]))) {
    return null;
  }
  return applyChanges(fresh, changes);
}

function parseObjectProps(object: PluginObject): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(object.props);
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// How a refused write is met: "reload" reloads and asks the user to try
// again (boards, timeline); "merge" reads the item again and writes the
// changed members over the fresh props once (the planning edit card).
export type ConflictMode = 'reload' | 'merge';

async function writeMerged(writer: PropsWriter, item: DashboardItem, changes: PropChanges): Promise<{ object: PluginObject; props: Record<string, unknown> } | null> {
  const fresh = await writer.data.objects.get(item.object.id);
  const merged = fresh === null || fresh === undefined ? null : mergeOverFresh(item.props, parseObjectProps(fresh), changes);
  if (fresh === null || fresh === undefined || merged === null) {
    writer.showMessage(writer.t(CHANGED_ELSEWHERE));
    return null;
  }
  try {
    return { object: await writer.data.objects.update(item.object.id, { props: JSON.stringify(merged) }, fresh.updated_at), props: merged };
  } catch (failure) {
    writer.showMessage(isConflict(failure) ? writer.t(CHANGED_ELSEWHERE) : errorText(failure));
    return null;
  }
}

export interface WriteOptions {
  mode?: ConflictMode;
  // The item as the caller read it, when that may be older than the held
  // one (an edit card open across reloads): its props and version are the
  // ones written against.
  base?: DashboardItem;
}

// Writes `changes` to the held item `itemId`; answers whether they were
// stored. A refused write moves nothing else and reports in the message line.
export async function writeItemProps(writer: PropsWriter, itemId: string, changes: PropChanges, options: WriteOptions = {}): Promise<boolean> {
  const mode = options.mode ?? 'reload';
  const items = writer.items();
  const item = options.base ?? items.find((candidate) => candidate.object.id === itemId);
  if (item === undefined || item.object.id !== itemId) {
    return false;
  }
  let nextProps = applyChanges(item.props, changes);
  let written: PluginObject;
  try {
    written = await writer.data.objects.update(item.object.id, { props: JSON.stringify(nextProps) }, item.object.updated_at);
  } catch (failure) {
    if (!isConflict(failure)) {
      writer.showMessage(errorText(failure));
      return false;
    }
    if (mode === 'reload') {
      await writer.reloadQuietly();
      writer.showMessage(writer.t(CONFLICT_NOTICE));
      return false;
    }
    const merged = await writeMerged(writer, item, changes);
    if (merged === null) {
      await writer.reloadQuietly();
      return false;
    }
    written = merged.object;
    nextProps = merged.props;
  }
  writer.replace(written);
  writer.showMessage('');
  if (writer.onDatesChanged !== undefined && datesChanged(item.props, nextProps)) {
    try {
      await writer.onDatesChanged(item, nextProps, items);
    } catch (failure) {
      writer.showMessage(errorText(failure));
    }
  }
  await writer.reloadQuietly();
  writer.notifyChanged();
  return true;
}
