// What the timeline writes: the cascade that follows a date change, and the
// props changes of moves and new dependencies. The writes themselves go
// through the dashboard's prop writer; only the cascade writes on its own.
import type { WorkRecord } from '../../../common/work/records';
import { dateChanges, dayText, dependencyChanges, Schedule, START_REFUSED, type DependencyKind, type Range } from './schedule';

type Translate = (text: string, values?: Record<string, unknown>) => string;

// The refusal of a start before `bound`.
export function refusalText(t: Translate, title: string, bound: number): string {
  return t(START_REFUSED, { title: title === '' ? t('Untitled') : title, date: dayText(bound) });
}

// Writes an object's new props at the version it was read at.
export type UpdateProps = (id: string, changes: { props: string }, expectedUpdatedAt: number) => Promise<unknown>;

// Moves the dependants of `item` after its props became `nextProps` (its
// own write already succeeded): every noted change is written at once, each
// at its own version. A failed write leaves the others moved; the messages
// of the failures are returned.
export async function cascadeDates(update: UpdateProps, item: WorkRecord, nextProps: Readonly<Record<string, unknown>>, items: readonly WorkRecord[]): Promise<string[]> {
  const records = items.map((record) => (record.object.id === item.object.id ? { object: record.object, props: nextProps } : record));
  const schedule = Schedule.of(records);
  const range = schedule.entry(item.object.id)?.range ?? null;
  if (range === null) {
    return [];
  }
  const byId = new Map(records.map((record) => [record.object.id, record]));
  const writes = [...schedule.cascade(item.object.id, range)].map(([id, moved]) => {
    const { object, props } = byId.get(id)!;
    const next = { ...props, ...dateChanges(object.type, props, moved) };
    return update(id, { props: JSON.stringify(next) }, object.updated_at);
  });
  const outcomes = await Promise.allSettled(writes);
  return outcomes.flatMap((outcome) => (outcome.status === 'rejected' ? [outcome.reason instanceof Error ? outcome.reason.message : String(outcome.reason)] : []));
}

// The dashboard's hook after an item's dates changed: the cascade, whose
// first failed write (if any) is reported as the hook's failure.
export function cascadeHook(data: { objects: { update: UpdateProps } }) {
  return async (item: WorkRecord, nextProps: Readonly<Record<string, unknown>>, items: readonly WorkRecord[]): Promise<void> => {
    const failures = await cascadeDates((id, changes, expected) => data.objects.update(id, changes, expected), item, nextProps, items);
    if (failures.length > 0) {
      throw new Error(failures[0]);
    }
  };
}

// The props changes that store a range.
export function rangeChanges(record: WorkRecord, range: Range): Record<string, unknown> {
  return dateChanges(record.object.type, record.props, range);
}

export type LinkOutcome = { kind: 'circular' } | { kind: 'present' } | { kind: 'write'; changes: Record<string, unknown> };

// Making `id` depend on `on`: the new `deps`, and when the new rule already
// pushes the item, its new dates in the same write (its own dependants then
// follow through the cascade of that date change).
export function linkChanges(records: readonly WorkRecord[], id: string, on: string, kind: DependencyKind): LinkOutcome {
  const schedule = Schedule.of(records);
  const outcome = schedule.addDependency(id, on, kind);
  if (outcome.kind !== 'added') {
    return outcome;
  }
  const changes = dependencyChanges(outcome.deps);
  const entry = schedule.entry(id);
  const record = records.find((candidate) => candidate.object.id === id);
  if (entry === undefined || entry.range === null || record === undefined) {
    return { kind: 'write', changes };
  }
  const linked = new Schedule(schedule.entries.map((other) => (other.id === id ? { ...other, deps: outcome.deps } : other)));
  const bound = linked.earliestStart(id, entry.range);
  if (bound !== null && entry.range.start < bound) {
    Object.assign(changes, rangeChanges(record, { start: bound, end: bound + (entry.range.end - entry.range.start) }));
  }
  return { kind: 'write', changes };
}
