// Schedule rules of the project timeline, free of the DOM: item ranges in
// calendar days, dependencies kept in props `deps`, the earliest start they
// allow, the cascade that pushes dependants later, loop checks, the window
// with its gridlines, bar places and the paths of dependency arrows.
//
// Time runs in "day space": a calendar day is the UTC midnight of that date,
// whatever the machine's zone. A stored "2026-03-02" or "2026-03-02T09:00"
// is 2 March; today is the UTC midnight of the local date; every date shown
// or written is the UTC date of a time. So a 2 March bar sits in the 2 March
// column in every zone and a one-day move always changes the day by one.
import { isRealDay } from '../../../common/dates';
import { isRecordObject, type WorkRecord } from '../../../common/work/records';
import { isDoneStatus } from '../../../common/work/status';
import { pathData, type Point } from '../../whiteboard/board';

export const DAY_MS = 86_400_000;
export const ROW_HEIGHT_PX = 44;
export const LABEL_WIDTH_DEFAULT = 290;
export const LABEL_WIDTH_MIN = 120;
export const LABEL_WIDTH_MAX = 460;
export const LABEL_WIDTH_KEY = 'corvane.gantt.labelWidth';
export const MAX_GRIDLINES = 60;
export const MAX_AXIS_LABELS = 12;
export const MANUAL_WINDOW_MONTHS = 2;
export const AUTO_MARGIN = 0.06;
export const MIN_BAR_PERCENT = 1.2;
export const ARROW_OFFSET_PX = 10;
export const ARROW_LENGTH_PX = 7;
export const ARROW_HEIGHT_PX = 8;
const WEEK_DAYS = 7;
const WEEK_ZOOM_DAYS = 21;

export const DEPENDENCY_KINDS = ['finish-start', 'start-start', 'finish-finish', 'start-finish'] as const;
export type DependencyKind = (typeof DEPENDENCY_KINDS)[number];

// Labels of the rules, for the caller to translate.
export const RULE_LABELS: Readonly<Record<DependencyKind, string>> = {
  'finish-start': 'After it finishes',
  'start-start': 'When it starts',
  'finish-finish': 'Finishes with it',
  'start-finish': "Can't finish before it starts",
};

export const CIRCULAR_DEPENDENCY = 'That link would create a circular dependency.';
export const START_REFUSED = '"{title}" cannot start before {date} — one of its dependencies requires it.';

export interface Dependency {
  on: string;
  kind: DependencyKind;
}

// Milliseconds in day space; `end` is never before `start`.
export interface Range {
  start: number;
  end: number;
}

// What the schedule reads of one item.
export interface ScheduleEntry {
  id: string;
  range: Range | null;
  deps: readonly Dependency[];
}

export type Zoom = 'day' | 'week' | 'month';

export interface TimeWindow {
  start: number;
  end: number;
}

// ---- days ----

const DAY_PREFIX = /^(\d{4})-(\d{2})-(\d{2})/;

// The day a value names: a string beginning with a real YYYY-MM-DD date is
// that date (any time after it is unused); anything else names no day.
export function dayTime(value: unknown): number | null {
  if (typeof value !== 'string') {
    return null;
  }
  const match = DAY_PREFIX.exec(value);
  if (match === null || !isRealDay(match[0])) {
    return null;
  }
  return Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
}

// The YYYY-MM-DD text of a time's UTC date.
export function dayText(time: number): string {
  return new Date(time).toISOString().slice(0, 10);
}

export function dayFloor(time: number): number {
  return Math.floor(time / DAY_MS) * DAY_MS;
}

// Today in day space: the local calendar date of `now`.
export function todayTime(now: Date = new Date()): number {
  return Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
}

function firstOfMonth(time: number, monthsLater = 0): number {
  const date = new Date(time);
  return Date.UTC(date.getUTCFullYear(), date.getUTCMonth() + monthsLater, 1);
}

function mondayOf(time: number): number {
  const day = dayFloor(time);
  const weekday = new Date(day).getUTCDay();
  return day - ((weekday + 6) % WEEK_DAYS) * DAY_MS;
}

// ---- ranges and keys ----

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

// The range of an item, or null when it has no date: start `startDate`, end
// the first present of `due`, `targetDate`, `date`. With one valid date the
// item lasts one day from it.
export function itemRange(props: Readonly<Record<string, unknown>>): Range | null {
  const start = dayTime(props.startDate);
  const endValue = ['due', 'targetDate', 'date'].map((key) => props[key]).find(present);
  const end = dayTime(endValue);
  if (start !== null && end !== null) {
    return { start: Math.min(start, end), end: Math.max(start, end) };
  }
  const only = start ?? end;
  return only === null ? null : { start: only, end: only + DAY_MS };
}

export type EndKey = 'due' | 'targetDate' | 'date';

// Where a new end date is written.
export function endKey(type: string, props: Readonly<Record<string, unknown>>): EndKey {
  for (const key of ['due', 'targetDate', 'date'] as const) {
    if (typeof props[key] === 'string') {
      return key;
    }
  }
  return type === 'task' || type === 'issue' ? 'due' : 'targetDate';
}

// The props members that store a range.
export function dateChanges(type: string, props: Readonly<Record<string, unknown>>, range: Range): Record<string, string> {
  return { startDate: dayText(range.start), [endKey(type, props)]: dayText(range.end) };
}

export function durationOf(range: Range): number {
  return Math.max(0, range.end - range.start);
}

// ---- dependencies ----

function kindOf(value: unknown): DependencyKind {
  return (DEPENDENCY_KINDS as readonly unknown[]).includes(value) ? (value as DependencyKind) : 'finish-start';
}

// The dependencies stored in props: `deps` when it is an array (entries
// without a usable `on`, or repeating one, dropped), else the older single
// `dependsOn` with `dependsOnKind`.
export function readDependencies(props: Readonly<Record<string, unknown>>): Dependency[] {
  const stored = props.deps;
  if (Array.isArray(stored)) {
    const seen = new Set<string>();
    const deps: Dependency[] = [];
    for (const entry of stored) {
      if (!isRecordObject(entry) || typeof entry.on !== 'string' || entry.on === '' || seen.has(entry.on)) {
        continue;
      }
      seen.add(entry.on);
      deps.push({ on: entry.on, kind: kindOf(entry.kind) });
    }
    return deps;
  }
  if (typeof props.dependsOn === 'string' && props.dependsOn !== '') {
    return [{ on: props.dependsOn, kind: kindOf(props.dependsOnKind) }];
  }
  return [];
}

// The props changes that store `deps`: the older members always go, and an
// empty list removes `deps` too (undefined means "remove").
export function dependencyChanges(deps: readonly Dependency[]): Record<string, unknown> {
  return {
    deps: deps.length === 0 ? undefined : deps.map((dep) => ({ on: dep.on, kind: dep.kind })),
    dependsOn: undefined,
    dependsOnKind: undefined,
  };
}

export function scheduleEntry(record: WorkRecord): ScheduleEntry {
  return { id: record.object.id, range: itemRange(record.props), deps: readDependencies(record.props) };
}

// The ids of the items that list each id among their dependencies, in item order.
export function dependantIndex(entries: readonly ScheduleEntry[]): Map<string, string[]> {
  const index = new Map<string, string[]>();
  for (const entry of entries) {
    for (const dep of entry.deps) {
      const list = index.get(dep.on);
      if (list === undefined) {
        index.set(dep.on, [entry.id]);
      } else if (list[list.length - 1] !== entry.id) {
        list.push(entry.id);
      }
    }
  }
  return index;
}

// Every id reached from `from` by following `next`, without `from` itself
// (unless a loop leads back to it), in breadth-first order. Loops end.
function walk(from: string, next: (id: string) => readonly string[]): string[] {
  const seen = new Set<string>([from]);
  const order: string[] = [];
  const queue = [from];
  for (let head = 0; head < queue.length; head += 1) {
    for (const id of next(queue[head])) {
      if (!seen.has(id)) {
        seen.add(id);
        order.push(id);
        queue.push(id);
      }
    }
  }
  return order;
}

export class Schedule {
  readonly entries: readonly ScheduleEntry[];
  private readonly byId: Map<string, ScheduleEntry>;
  private readonly dependants: Map<string, string[]>;

  constructor(entries: readonly ScheduleEntry[]) {
    this.entries = entries;
    this.byId = new Map(entries.map((entry) => [entry.id, entry]));
    this.dependants = dependantIndex(entries);
  }

  static of(records: readonly WorkRecord[]): Schedule {
    return new Schedule(records.map(scheduleEntry));
  }

  entry(id: string): ScheduleEntry | undefined {
    return this.byId.get(id);
  }

  dependantsOf(id: string): readonly string[] {
    return this.dependants.get(id) ?? [];
  }

  // Whether `id` depends on `on`, directly or through others.
  dependsOn(id: string, on: string): boolean {
    const seen = new Set<string>([id]);
    const stack = [id];
    while (stack.length > 0) {
      for (const dep of this.byId.get(stack.pop()!)?.deps ?? []) {
        if (dep.on === on) {
          return true;
        }
        if (!seen.has(dep.on)) {
          seen.add(dep.on);
          stack.push(dep.on);
        }
      }
    }
    return false;
  }

  // The items that may become predecessors of `id`: items with a range,
  // other than it, not already its predecessors and not depending on it.
  candidates(id: string): ScheduleEntry[] {
    const excluded = new Set<string>([id, ...(this.byId.get(id)?.deps.map((dep) => dep.on) ?? []), ...walk(id, (at) => this.dependantsOf(at))]);
    return this.entries.filter((entry) => entry.range !== null && !excluded.has(entry.id));
  }

  // The outcome of making `id` depend on `on` with `kind`.
  addDependency(id: string, on: string, kind: DependencyKind): { kind: 'circular' } | { kind: 'present' } | { kind: 'added'; deps: Dependency[] } {
    if (on === id || this.dependsOn(on, id)) {
      return { kind: 'circular' };
    }
    const deps = this.byId.get(id)?.deps ?? [];
    if (deps.some((dep) => dep.on === on)) {
      return { kind: 'present' };
    }
    return { kind: 'added', deps: [...deps, { on, kind }] };
  }

  // The earliest start `id` may take with `range`, given the ranges that
  // `rangeOf` answers for its predecessors; null when no dependency applies.
  // A stored dependency on itself binds nothing.
  earliestStart(id: string, range: Range, rangeOf: (id: string) => Range | null = (other) => this.byId.get(other)?.range ?? null): number | null {
    const duration = durationOf(range);
    let bound: number | null = null;
    for (const dep of this.byId.get(id)?.deps ?? []) {
      const before = dep.on === id ? null : rangeOf(dep.on);
      if (before === null) {
        continue;
      }
      const candidate = boundOf(dep.kind, before, duration);
      bound = bound === null ? candidate : Math.max(bound, candidate);
    }
    return bound;
  }

  // The bound a new range breaks when its start moved before it, else null.
  refusedStart(id: string, previous: Range, next: Range): number | null {
    if (next.start === previous.start) {
      return null;
    }
    const bound = this.earliestStart(id, next);
    return bound !== null && next.start < bound ? bound : null;
  }

  // The dependants to move after `movedId` took `range`: each reached item
  // is settled once, after all of its reached predecessors (members of a
  // stored loop together, in breadth-first order), against the newest
  // ranges of its predecessors, and only pushed later. The moved item never
  // moves again.
  cascade(movedId: string, range: Range): Map<string, Range> {
    const reached = walk(movedId, (id) => this.dependantsOf(id));
    const ranges = new Map<string, Range>([[movedId, range]]);
    const moved = new Set<string>([movedId]);
    const changes = new Map<string, Range>();
    const rangeOf = (id: string) => ranges.get(id) ?? this.byId.get(id)?.range ?? null;
    for (const group of settleOrder(reached, movedId, (id) => this.byId.get(id)?.deps ?? [])) {
      for (const id of group) {
        const current = this.byId.get(id)?.range ?? null;
        if (current === null || !(this.byId.get(id)?.deps ?? []).some((dep) => dep.on !== id && moved.has(dep.on))) {
          continue;
        }
        const bound = this.earliestStart(id, current, rangeOf);
        if (bound === null || current.start >= bound) {
          continue;
        }
        const next = { start: bound, end: bound + durationOf(current) };
        ranges.set(id, next);
        moved.add(id);
        changes.set(id, next);
      }
    }
    return changes;
  }
}

function boundOf(kind: DependencyKind, before: Range, duration: number): number {
  switch (kind) {
    case 'finish-start':
      return before.end;
    case 'start-start':
      return before.start;
    case 'finish-finish':
      return before.end - duration;
    case 'start-finish':
      return before.start - duration;
  }
}

// Groups of `reached` in dependency order: the strongly connected parts of
// the graph among them (a stored loop is one group), each group after every
// group it depends on, ties and members in breadth-first order.
function settleOrder(reached: readonly string[], settled: string, depsOf: (id: string) => readonly Dependency[]): string[][] {
  const position = new Map(reached.map((id, index) => [id, index]));
  const predecessors = (id: string) => depsOf(id).map((dep) => dep.on).filter((on) => on !== settled && on !== id && position.has(on));
  const component = strongComponents(reached, predecessors);
  const groups = new Map<number, string[]>();
  for (const id of reached) {
    const key = component.get(id)!;
    const group = groups.get(key);
    if (group === undefined) {
      groups.set(key, [id]);
    } else {
      group.push(id);
    }
  }
  const waiting = new Map<number, number>();
  const after = new Map<number, Set<number>>();
  for (const id of reached) {
    const own = component.get(id)!;
    for (const on of predecessors(id)) {
      const other = component.get(on)!;
      if (other === own) {
        continue;
      }
      const followers = after.get(other) ?? new Set<number>();
      if (!followers.has(own)) {
        followers.add(own);
        after.set(other, followers);
        waiting.set(own, (waiting.get(own) ?? 0) + 1);
      }
    }
  }
  // Groups keyed by their first member's breadth-first position.
  const first = (key: number) => position.get(groups.get(key)![0])!;
  const ready = [...groups.keys()].filter((key) => (waiting.get(key) ?? 0) === 0);
  const order: string[][] = [];
  while (ready.length > 0) {
    let pick = 0;
    for (let index = 1; index < ready.length; index += 1) {
      if (first(ready[index]) < first(ready[pick])) {
        pick = index;
      }
    }
    const key = ready.splice(pick, 1)[0];
    order.push(groups.get(key)!);
    for (const next of after.get(key) ?? []) {
      const left = waiting.get(next)! - 1;
      waiting.set(next, left);
      if (left === 0) {
        ready.push(next);
      }
    }
  }
  return order;
}

// Tarjan's strongly connected components, without recursion: a component
// number for every node.
function strongComponents(nodes: readonly string[], edges: (id: string) => readonly string[]): Map<string, number> {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const onStack = new Set<string>();
  const stack: string[] = [];
  const component = new Map<string, number>();
  let counter = 0;
  let components = 0;
  for (const root of nodes) {
    if (index.has(root)) {
      continue;
    }
    const frames: Array<{ id: string; next: readonly string[]; at: number }> = [];
    const enter = (id: string) => {
      index.set(id, counter);
      low.set(id, counter);
      counter += 1;
      stack.push(id);
      onStack.add(id);
      frames.push({ id, next: edges(id), at: 0 });
    };
    enter(root);
    while (frames.length > 0) {
      const frame = frames[frames.length - 1];
      if (frame.at < frame.next.length) {
        const to = frame.next[frame.at];
        frame.at += 1;
        if (!index.has(to)) {
          enter(to);
        } else if (onStack.has(to)) {
          low.set(frame.id, Math.min(low.get(frame.id)!, index.get(to)!));
        }
        continue;
      }
      frames.pop();
      if (frames.length > 0) {
        const parent = frames[frames.length - 1].id;
        low.set(parent, Math.min(low.get(parent)!, low.get(frame.id)!));
      }
      if (low.get(frame.id) === index.get(frame.id)) {
        let member: string;
        do {
          member = stack.pop()!;
          onStack.delete(member);
          component.set(member, components);
        } while (member !== frame.id);
        components += 1;
      }
    }
  }
  return component;
}

// ---- moves ----

export type DragMode = 'move' | 'start' | 'end';

// Whole days a pointer distance stands for on a track showing `span` ms.
export function dayShift(distancePx: number, trackWidthPx: number, span: number): number {
  if (trackWidthPx <= 0 || span <= 0) {
    return 0;
  }
  return Math.round(((distancePx / trackWidthPx) * span) / DAY_MS) || 0;
}

// A range after a drag of `days`: a move shifts both ends; the start edge
// stops a day before the end, the end edge a day after the start.
export function shiftedRange(range: Range, mode: DragMode, days: number): Range {
  const shift = days * DAY_MS;
  switch (mode) {
    case 'move':
      return { start: range.start + shift, end: range.end + shift };
    case 'start':
      return { start: Math.min(range.start + shift, range.end - DAY_MS), end: range.end };
    case 'end':
      return { start: range.start, end: Math.max(range.end + shift, range.start + DAY_MS) };
  }
}

// The range of an item dropped right before or right after `target`.
export function reorderedRange(dragged: Range, target: Range, place: 'before' | 'after'): Range {
  const duration = durationOf(dragged);
  const start = place === 'before' ? target.start - duration : target.end;
  return { start, end: start + duration };
}

// ---- window, gridlines, bars ----

function spanLimit(zoom: Zoom): number {
  return zoom === 'day' ? DAY_MS : WEEK_DAYS * DAY_MS;
}

// The automatic window around `ranges` (null when there are none).
export function automaticWindow(ranges: readonly Range[], zoom: Zoom): TimeWindow | null {
  if (ranges.length === 0) {
    return null;
  }
  const earliest = Math.min(...ranges.map((range) => range.start));
  const latest = Math.max(...ranges.map((range) => range.end));
  if (latest - earliest <= spanLimit(zoom)) {
    switch (zoom) {
      case 'month':
        return { start: firstOfMonth(earliest, -1), end: firstOfMonth(latest, 2) };
      case 'week': {
        const start = mondayOf(earliest) - WEEK_DAYS * DAY_MS;
        return { start, end: start + WEEK_ZOOM_DAYS * DAY_MS };
      }
      case 'day':
        return { start: dayFloor(earliest) - 2 * DAY_MS, end: dayFloor(latest) + 3 * DAY_MS };
    }
  }
  const span = Math.max(DAY_MS, latest - earliest);
  return { start: earliest - span * AUTO_MARGIN, end: latest + span * AUTO_MARGIN };
}

// The two months from the first of the month holding `time`.
export function monthWindow(time: number): TimeWindow {
  return { start: firstOfMonth(time), end: firstOfMonth(time, MANUAL_WINDOW_MONTHS) };
}

// The two months from the month before or after the window's start month.
export function steppedWindow(window: TimeWindow, months: number): TimeWindow {
  return monthWindow(firstOfMonth(window.start, months));
}

// Dates and months are shown for "pl-PL" under a Polish document, else "en-GB".
export function timelineLocale(documentLanguage: string): string {
  return documentLanguage.toLowerCase().startsWith('pl') ? 'pl-PL' : 'en-GB';
}

// Formatters are costly to make and a chart labels thousands of bars: one
// per locale and options.
const formatters = new Map<string, Intl.DateTimeFormat>();

function format(locale: string, options: Intl.DateTimeFormatOptions, time: number): string {
  const key = `${locale} ${JSON.stringify(options)}`;
  let formatter = formatters.get(key);
  if (formatter === undefined) {
    formatter = new Intl.DateTimeFormat(locale, { ...options, timeZone: 'UTC' });
    formatters.set(key, formatter);
  }
  return formatter.format(time);
}

export function dateLabel(time: number, locale: string): string {
  return format(locale, { day: 'numeric', month: 'short', year: 'numeric' }, time);
}

// "March 2026", "March – April 2026", "December 2025 – January 2026".
export function windowLabel(window: TimeWindow, locale: string): string {
  const first = new Date(dayFloor(window.start));
  const last = new Date(dayFloor(Math.max(window.start, window.end - 1)));
  const sameYear = first.getUTCFullYear() === last.getUTCFullYear();
  if (sameYear && first.getUTCMonth() === last.getUTCMonth()) {
    return format(locale, { month: 'long', year: 'numeric' }, first.getTime());
  }
  const from = format(locale, sameYear ? { month: 'long' } : { month: 'long', year: 'numeric' }, first.getTime());
  return `${from} – ${format(locale, { month: 'long', year: 'numeric' }, last.getTime())}`;
}

export interface Gridline {
  time: number;
  label: string | null;
}

// Ticks inside the window from its first day (month zoom: the first of its
// month; week zoom: its Monday), one a day, week or month, at most 60;
// every ⌈count/12⌉-th carries a label.
export function gridlines(window: TimeWindow, zoom: Zoom, locale: string): Gridline[] {
  const from = zoom === 'month' ? firstOfMonth(window.start) : zoom === 'week' ? mondayOf(window.start) : dayFloor(window.start);
  const times: number[] = [];
  for (let step = 0, time = from; time <= window.end && times.length < MAX_GRIDLINES; step += 1) {
    if (time >= window.start) {
      times.push(time);
    }
    time = zoom === 'month' ? firstOfMonth(from, step + 1) : from + (step + 1) * (zoom === 'week' ? WEEK_DAYS : 1) * DAY_MS;
  }
  const every = Math.max(1, Math.ceil(times.length / MAX_AXIS_LABELS));
  const options: Intl.DateTimeFormatOptions = zoom === 'month' ? { month: 'short', year: '2-digit' } : { day: 'numeric', month: 'short' };
  return times.map((time, index) => ({ time, label: index % every === 0 ? format(locale, options, time) : null }));
}

export function percentOf(time: number, window: TimeWindow): number {
  const span = window.end - window.start;
  return span <= 0 ? 0 : ((time - window.start) / span) * 100;
}

const clampPercent = (value: number) => Math.min(100, Math.max(0, value));

export function barPlace(range: Range, window: TimeWindow): { left: number; width: number } {
  const left = clampPercent(percentOf(range.start, window));
  const right = clampPercent(percentOf(range.end, window));
  return { left, width: Math.max(MIN_BAR_PERCENT, right - left) };
}

// The status class of a bar, or null.
export function statusClass(status: unknown): string | null {
  if (typeof status !== 'string') {
    return null;
  }
  const lower = status.toLowerCase();
  if (isDoneStatus(lower)) {
    return 'is-done';
  }
  if (lower.includes('blocked') || lower.includes('waiting')) {
    return 'is-blocked';
  }
  if (lower.includes('progress') || lower.includes('doing')) {
    return 'is-in-progress';
  }
  if (lower === 'review' || lower === 'in review' || lower === 'in-review') {
    return 'is-review';
  }
  return lower === 'to do' || lower === 'to-do' || lower === 'todo' ? 'is-todo' : null;
}

// The stored name column width, clamped; anything unreadable gives the default.
export function readLabelWidth(stored: string | null): number {
  const value = stored === null || stored.trim() === '' ? Number.NaN : Number(stored);
  return Number.isFinite(value) ? clampLabelWidth(value) : LABEL_WIDTH_DEFAULT;
}

export function clampLabelWidth(value: number): number {
  return Math.round(Math.min(LABEL_WIDTH_MAX, Math.max(LABEL_WIDTH_MIN, value)));
}

// ---- arrows ----

// The elbow line of a dependency from (x1, y1) on the predecessor's row to
// (x2, y2) on the dependant's.
export function arrowPoints(kind: DependencyKind, x1: number, y1: number, x2: number, y2: number): Point[] {
  const o = ARROW_OFFSET_PX;
  const middle = (y1 + y2) / 2;
  const p = (x: number, y: number): Point => ({ x, y });
  switch (kind) {
    case 'finish-start':
      return x2 - x1 >= 2 * o
        ? [p(x1, y1), p(x2 - o, y1), p(x2 - o, y2), p(x2, y2)]
        : [p(x1, y1), p(x1 + o, y1), p(x1 + o, middle), p(x2 - o, middle), p(x2 - o, y2), p(x2, y2)];
    case 'start-start': {
      const x = Math.min(x1, x2) - o;
      return [p(x1, y1), p(x, y1), p(x, y2), p(x2, y2)];
    }
    case 'finish-finish': {
      const x = Math.max(x1, x2) + o;
      return [p(x1, y1), p(x, y1), p(x, y2), p(x2, y2)];
    }
    case 'start-finish': {
      const x = Math.max(x1, x2) + o;
      return [p(x1, y1), p(x1 - o, y1), p(x1 - o, middle), p(x, middle), p(x, y2), p(x2, y2)];
    }
  }
}

// The arrowhead ending at (x2, y2): right for finish-start and start-start, else left.
export function arrowHead(kind: DependencyKind, x2: number, y2: number): Point[] {
  const back = kind === 'finish-start' || kind === 'start-start' ? -ARROW_LENGTH_PX : ARROW_LENGTH_PX;
  const half = ARROW_HEIGHT_PX / 2;
  return [
    { x: x2, y: y2 },
    { x: x2 + back, y: y2 - half },
    { x: x2 + back, y: y2 + half },
  ];
}

// The x of each end of a dependency: x1 the predecessor's start for
// start-start and start-finish, else its end; x2 the dependant's start for
// finish-start and start-start, else its end.
export function arrowEnds(kind: DependencyKind, before: Range, after: Range): { from: number; to: number } {
  return {
    from: kind === 'start-start' || kind === 'start-finish' ? before.start : before.end,
    to: kind === 'finish-start' || kind === 'start-start' ? after.start : after.end,
  };
}

export function arrowData(kind: DependencyKind, x1: number, y1: number, x2: number, y2: number): { line: string; head: string } {
  return { line: pathData(arrowPoints(kind, x1, y1, x2, y2)), head: `${pathData(arrowHead(kind, x2, y2))} Z` };
}
