// What the workspace dashboard shows, worked out from the objects below a
// space: no DOM and no data calls here, so every rule can be checked with a
// fixed clock in any time zone.
import { localMidnight } from '../../../common/dates';
import { ancestorChain } from '../../../common/objects';
import { firstOpenStatus, isDoneStatus, type WorkType } from '../../../common/work/status';
import { TASK } from '../../../common/work/models';
import { parseProps } from '../../../common/work/records';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';

export const CONTAINER_TYPES: ReadonlySet<string> = new Set(['project', 'folder', 'space', 'whiteboard']);
export const WORK_TYPES: readonly string[] = ['task', 'issue', 'milestone', 'cycle', 'release'];
const TRIAGE_TYPES: ReadonlySet<string> = new Set(['task', 'issue']);
const PROJECT = 'project';
// The dated sections cover two weeks ahead; "next 7 days" is days 1 to 7.
const WEEK = 7;
const TWO_WEEKS = 14;
export const RECENT_COUNT = 8;
const MS_PER_DAY = 86_400_000;
// How far up an item's ancestors are read, as `ancestorChain` does by default.
const ANCESTOR_LIMIT = 20;
// A due text begins with a day; what follows, if anything, starts with "T".
const DUE_TEXT = /^(\d{4}-\d{2}-\d{2})(T.*)?$/s;

// Props read once per version of an object: the page is drawn again on every
// change in the workspace, and between two drawings most objects are as they
// were. Kept by id and checked against the props text, so an edited object is
// read again; dropped whole once it holds more than a workspace would show.
// The parsed props are only read, never changed.
const PROPS_KEPT = 50_000;
const parsedProps = new Map<string, { text: string; props: Record<string, unknown> }>();

function propsOf(object: PluginObject): Record<string, unknown> {
  const text = object.props ?? '';
  const kept = parsedProps.get(object.id);
  if (kept !== undefined && kept.text === text) {
    return kept.props;
  }
  if (parsedProps.size >= PROPS_KEPT) {
    parsedProps.clear();
  }
  const props = parseProps(text);
  parsedProps.set(object.id, { text, props });
  return props;
}

const PRIORITY_RANK: Readonly<Record<string, number>> = { urgent: 4, high: 3, medium: 2, low: 1 };

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// "High_Priority " and "high  priority" both read "high-priority".
export function normalPriority(value: unknown): string {
  return text(value).trim().toLowerCase().replace(/[\s_]+/g, '-');
}

export function priorityRank(value: unknown): number {
  return PRIORITY_RANK[normalPriority(value)] ?? 0;
}

// The moment a due text names: a bare day at local midnight, a date-time at
// its own time (a date-time the engine cannot read counts as its day). Null
// unless the text begins with a day that exists.
export function dueMoment(value: unknown): Date | null {
  const match = typeof value === 'string' ? DUE_TEXT.exec(value) : null;
  if (match === null) {
    return null;
  }
  const midnight = localMidnight(match[1]);
  if (midnight === null || match[2] === undefined) {
    return midnight;
  }
  const moment = new Date(value as string);
  return Number.isNaN(moment.getTime()) ? midnight : moment;
}

// The first of `due` and `targetDate` that names a real day.
export function dueOf(props: Readonly<Record<string, unknown>>, moment: (value: unknown) => Date | null = dueMoment): Date | null {
  return moment(props.due) ?? moment(props.targetDate);
}

// Whole calendar days from today to the day of `due`; a day that is 23 or 25
// hours long still counts as one.
export function daysUntil(due: Date, now: Date): number {
  return daysFrom(due, midnightOf(now));
}

function daysFrom(due: Date, todayMidnight: number): number {
  return Math.round((midnightOf(due) - todayMidnight) / MS_PER_DAY);
}

// Local midnight of the day that holds `moment`, in milliseconds.
function midnightOf(moment: Date): number {
  return new Date(moment.getFullYear(), moment.getMonth(), moment.getDate()).getTime();
}

export interface WorkRow {
  object: PluginObject;
  status: string;
  priority: string;
  due: Date | null;
  days: number | null;
  // The parent's title when the parent is below the space.
  parentTitle: string | null;
}

export interface ProjectSummary {
  project: PluginObject;
  open: number;
  dated: number;
  earliestDays: number | null;
}

export interface DashboardInput {
  spaceId: string;
  // The space's descendants, conflict copies already left out.
  objects: readonly PluginObject[];
  ignored: readonly string[];
  now: Date;
  collator: Intl.Collator;
}

export interface Overview {
  empty: boolean;
  metrics: { overdue: number; today: number; next7: number; undated: number };
  overdue: WorkRow[];
  today: WorkRow[];
  next7: WorkRow[];
  later: WorkRow[];
  undated: WorkRow[];
  // Ignored ids that still name an object below the space.
  ignoredCount: number;
  triage: PluginObject[];
  projects: PluginObject[];
  projectSummaries: ProjectSummary[];
  recent: PluginObject[];
  // Every object below the space, by id.
  byId: ReadonlyMap<string, PluginObject>;
}

// `compute` answered once per key for as long as the returned function lives.
function memoBy<K, V>(compute: (key: K) => V): (key: K) => V {
  const answers = new Map<K, V>();
  return (key) => {
    if (answers.has(key)) {
      return answers.get(key) as V;
    }
    const answer = compute(key);
    answers.set(key, answer);
    return answer;
  };
}

// Higher priority first, then title. Each priority text is ranked once: a
// sort of thousands of rows compares tens of thousands of times.
export function byPriority(collator: Intl.Collator) {
  const rank = memoBy(priorityRank);
  return (a: { object: PluginObject; priority: string }, b: { object: PluginObject; priority: string }) =>
    rank(b.priority) - rank(a.priority) || collator.compare(a.object.title, b.object.title);
}

function isClosedProject(object: PluginObject, props: Readonly<Record<string, unknown>>): boolean {
  return object.type === PROJECT && isDoneStatus(props.status);
}

// What an item's ancestors, nearest first, do with it: the open projects that
// count it (up to the first closed one) and whether a closed one was met.
interface ParentChain {
  open: ProjectSummary[];
  underClosed: boolean;
}

const NO_CHAIN: ParentChain = { open: [], underClosed: false };

function parentChain(
  parentId: string,
  lookup: (id: string) => PluginObject | undefined,
  closed: ReadonlySet<string>,
  summaries: ReadonlyMap<string, ProjectSummary>,
): ParentChain {
  const parent = lookup(parentId);
  if (parent === undefined) {
    return NO_CHAIN;
  }
  const chain: ParentChain = { open: [], underClosed: false };
  for (const ancestor of [parent, ...ancestorChain(parent, lookup, ANCESTOR_LIMIT - 1).reverse()]) {
    if (closed.has(ancestor.id)) {
      chain.underClosed = true;
      break;
    }
    const summary = summaries.get(ancestor.id);
    if (summary !== undefined) {
      chain.open.push(summary);
    }
  }
  return chain;
}

export function buildOverview(input: DashboardInput): Overview {
  const { objects, now, collator } = input;
  // One pass, with no pairs made for a Map constructor: for thousands of
  // objects that alone took milliseconds in the page.
  const byId = new Map<string, PluginObject>();
  const items: PluginObject[] = [];
  const projects: PluginObject[] = [];
  for (const object of objects) {
    byId.set(object.id, object);
    if (!CONTAINER_TYPES.has(object.type)) {
      items.push(object);
    } else if (object.type === PROJECT) {
      projects.push(object);
    }
  }
  const props = propsOf;
  const lookup = (id: string) => byId.get(id);
  const closed = new Set(projects.filter((project) => isClosedProject(project, props(project))).map((project) => project.id));

  const rows: WorkRow[] = [];
  const summaries = new Map<string, ProjectSummary>();
  for (const project of projects) {
    if (!closed.has(project.id)) {
      summaries.set(project.id, { project, open: 0, dated: 0, earliestDays: null });
    }
  }
  // Items share their due texts and their parents: each is worked out once.
  const todayMidnight = midnightOf(now);
  const momentOf = memoBy(dueMoment);
  const daysOf = memoBy((due: Date) => daysFrom(due, todayMidnight));
  const chainOf = memoBy((parentId: string) => parentChain(parentId, lookup, closed, summaries));
  const chainBelow = (parentId: string | null) => (parentId === null ? NO_CHAIN : chainOf(parentId));
  for (const object of items) {
    const own = props(object);
    if (!WORK_TYPES.includes(object.type) || isDoneStatus(own.status)) {
      continue;
    }
    const due = dueOf(own, momentOf);
    const days = due === null ? null : daysOf(due);
    const chain = chainBelow(object.parent_id);
    for (const summary of chain.open) {
      summary.open += 1;
      if (days !== null) {
        summary.dated += 1;
        summary.earliestDays = summary.earliestDays === null ? days : Math.min(summary.earliestDays, days);
      }
    }
    if (chain.underClosed) {
      continue;
    }
    const parent = object.parent_id === null ? undefined : byId.get(object.parent_id);
    rows.push({ object, status: text(own.status), priority: text(own.priority), due, days, parentTitle: parent?.title ?? null });
  }

  const order = byPriority(collator);
  const dated = (low: number, high: number) =>
    rows.filter((row) => row.days !== null && row.days >= low && row.days <= high).sort((a, b) => (a.days ?? 0) - (b.days ?? 0) || order(a, b));
  const overdue = dated(-Infinity, -1);
  const today = dated(0, 0);
  const next7 = dated(1, WEEK);
  const later = dated(WEEK + 1, TWO_WEEKS);
  const ignored = new Set(input.ignored);
  const undated = rows.filter((row) => row.days === null && !ignored.has(row.object.id)).sort(order);
  const triage = items
    .filter((object) => object.parent_id === input.spaceId && TRIAGE_TYPES.has(object.type))
    .map((object) => ({ object, priority: text(props(object).priority) }))
    .sort(order)
    .map((entry) => entry.object);
  const projectSummaries = [...summaries.values()].sort((a, b) => b.open - a.open || collator.compare(a.project.title, b.project.title));
  const recent = newest(items, RECENT_COUNT);
  return {
    empty: items.length === 0 && projects.length === 0,
    metrics: { overdue: overdue.length, today: today.length, next7: next7.length, undated: undated.length },
    overdue,
    today,
    next7,
    later,
    undated,
    ignoredCount: input.ignored.filter((id) => byId.has(id)).length,
    triage,
    projects: [...projects].sort((a, b) => collator.compare(a.title, b.title)),
    projectSummaries,
    recent,
    byId,
  };
}

// The `count` objects changed last, newest first; ties keep their order.
function newest(objects: readonly PluginObject[], count: number): PluginObject[] {
  const kept: PluginObject[] = [];
  for (const object of objects) {
    if (kept.length === count && object.updated_at <= kept[count - 1].updated_at) {
      continue;
    }
    let at = kept.length;
    while (at > 0 && kept[at - 1].updated_at < object.updated_at) {
      at -= 1;
    }
    kept.splice(at, 0, object);
    kept.length = Math.min(kept.length, count);
  }
  return kept;
}

// The status a captured task starts with: the first open one of the task type
// as the workspace defines it, else as the built-in definition does.
export function captureStatus(types: readonly WorkType[]): string {
  const builtin: WorkType = { name: TASK.name, schema: JSON.stringify({ fields: TASK.fields }) };
  return firstOpenStatus(types, TASK.name) ?? firstOpenStatus([builtin], TASK.name) ?? '';
}

// A non-empty text string in a document's JSON, whatever the spacing.
const DOCUMENT_TEXT = /"text"\s*:\s*"[^"]/;

// Whether a content may hold an unticked checklist item, as the content index
// finds them: a line beginning "- [ ] " or "* [ ] " (in the markdown form, or
// as the text of a document's block), or a task node, whose item has text
// too. A content with no "[ ]", no text string that is not empty and no JSON
// escape (which could spell either) holds none: a task or folder made without
// a description, say.
export function mayHoldChecklist(content: string): boolean {
  return content.includes('[ ]') || content.includes('\\u') || DOCUMENT_TEXT.test(content);
}

// Ids whose checklists the dashboard reads: everything below the space that
// is neither ignored nor done, less the objects whose content cannot hold a
// checklist item (the answer is the same without them).
export function checklistSources(objects: readonly PluginObject[], ignored: readonly string[]): string[] {
  const skip = new Set(ignored);
  return objects
    .filter((object) => !skip.has(object.id) && mayHoldChecklist(object.content ?? '') && !isDoneStatus(propsOf(object).status))
    .map((object) => object.id);
}
