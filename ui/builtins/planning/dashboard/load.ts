// What the project dashboard loads for one project, all at once: every
// object below it (through the built-ins' descendants helper), sorted into
// work items, planning items and finance records, with the type list and the
// project itself. No DOM here.
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { parseProps, toWorkRecord, type WorkRecord } from '../../../common/work/records';
import type { WorkType } from '../../../common/work/status';
import { collectDescendants, type FallbackData } from '../../fallback/operations';
import { containerSummary, readEntryTotals, type FinanceSummary } from '../../finance/summary';

export const WORK_ITEM_TYPES: ReadonlySet<string> = new Set(['task', 'issue']);
export const PLANNING_ITEM_TYPES: ReadonlySet<string> = new Set(['milestone', 'cycle', 'release']);
export const FINANCE_RECORD_TYPES: ReadonlySet<string> = new Set(['financial_entry', 'time_entry']);

export type DashboardItem = WorkRecord<PluginObject>;

// The part of `context.data` the dashboard reads and writes.
export interface DashboardData extends FallbackData {
  objects: FallbackData['objects'] & {
    trash(id: string): Promise<unknown>;
  };
  types: { list(): Promise<WorkType[]> };
}

export interface DashboardModel {
  project: PluginObject;
  projectProps: Record<string, unknown>;
  types: WorkType[];
  workItems: DashboardItem[];
  planningItems: DashboardItem[];
  // Finance entries and time entries directly inside the project.
  financeRecords: DashboardItem[];
  // The project's finance summary: null when it could not be read, absent
  // when the load did not ask for it.
  financeSummary?: FinanceSummary | null;
}

export const CONTAINER_NOT_FOUND = 'Container not found';

// Sorts the objects below `projectId` into the dashboard's three lists,
// making each record with `record`.
export function sortDescendants(
  projectId: string,
  descendants: readonly PluginObject[],
  record: (object: PluginObject) => DashboardItem = toWorkRecord,
): Pick<DashboardModel, 'workItems' | 'planningItems' | 'financeRecords'> {
  const workItems: DashboardItem[] = [];
  const planningItems: DashboardItem[] = [];
  const financeRecords: DashboardItem[] = [];
  for (const object of descendants) {
    if (WORK_ITEM_TYPES.has(object.type)) {
      workItems.push(record(object));
    } else if (PLANNING_ITEM_TYPES.has(object.type)) {
      planningItems.push(record(object));
    } else if (FINANCE_RECORD_TYPES.has(object.type) && object.parent_id === projectId) {
      financeRecords.push(record(object));
    }
  }
  return { workItems, planningItems, financeRecords };
}

// Whether two flat records (objects, types) hold the same values.
function sameValues(left: object, right: object): boolean {
  if (left === right) {
    return true;
  }
  const keys = Object.keys(left);
  return keys.length === Object.keys(right).length && keys.every((key) => Object.is(left[key as keyof typeof left], right[key as keyof typeof right]));
}

function sameItems<T extends object>(left: readonly T[], right: readonly T[], same: (a: T, b: T) => boolean): boolean {
  return left.length === right.length && left.every((item, index) => same(item, right[index]));
}

// `next` with every part that did not change since `previous` taken from it:
// the same project, props, type list, records and lists, so the tabs redraw
// only what changed and unchanged records are not parsed again.
function keepUnchanged(previous: DashboardModel, project: PluginObject, types: WorkType[], descendants: readonly PluginObject[], projectId: string): DashboardModel {
  const known = new Map<string, DashboardItem>();
  for (const item of [...previous.workItems, ...previous.planningItems, ...previous.financeRecords]) {
    known.set(item.object.id, item);
  }
  const record = (object: PluginObject) => {
    const old = known.get(object.id);
    return old !== undefined && sameValues(old.object, object) ? old : toWorkRecord(object);
  };
  const lists = sortDescendants(projectId, descendants, record);
  const keep = (before: DashboardItem[], after: DashboardItem[]) => (sameItems(before, after, Object.is) ? before : after);
  const sameProject = sameValues(previous.project, project);
  return {
    project: sameProject ? previous.project : project,
    projectProps: sameProject || previous.project.props === project.props ? previous.projectProps : parseProps(project.props),
    types: sameItems(previous.types, types, sameValues) ? previous.types : types,
    workItems: keep(previous.workItems, lists.workItems),
    planningItems: keep(previous.planningItems, lists.planningItems),
    financeRecords: keep(previous.financeRecords, lists.financeRecords),
  };
}

export interface LoadOptions {
  // Whether to read the finance summary too (only the Finance tab shows it).
  finance?: boolean;
  // The model shown now, whose unchanged parts the new one keeps.
  previous?: DashboardModel | null;
  // Called with the finance summary as soon as it is made, before the rest
  // of the load has come.
  onSummary?(summary: FinanceSummary | null): void;
}

// Loads the project, its descendants, the types and, when asked, the finance
// summary side by side; a project that does not exist fails with "Container
// not found". The finance entry lists are asked for first: the back end
// answers in order, so the page adds them up while it makes the rest.
export async function loadDashboard(data: DashboardData, projectId: string, options: LoadOptions = {}): Promise<DashboardModel> {
  const now = Date.now();
  const totals = options.finance === true ? readEntryTotals(data, projectId, now) : null;
  const projectRead = data.objects.get(projectId);
  const typesRead = data.types.list();
  const descendantsRead = collectDescendants(data, projectId);
  const summaryRead =
    totals === null
      ? Promise.resolve(undefined)
      : containerSummary(projectId, projectRead, totals, now)
          .catch(() => null)
          .then((summary) => {
            options.onSummary?.(summary);
            return summary;
          });
  const [project, descendants, types, financeSummary] = await Promise.all([projectRead, descendantsRead, typesRead, summaryRead]);
  if (project === null || project === undefined) {
    throw new Error(CONTAINER_NOT_FOUND);
  }
  const previous = options.previous;
  const model: DashboardModel =
    previous !== null && previous !== undefined && previous.project.id === projectId
      ? keepUnchanged(previous, project, types, descendants, projectId)
      : { project, projectProps: parseProps(project.props), types, ...sortDescendants(projectId, descendants) };
  if (financeSummary !== undefined) {
    model.financeSummary = financeSummary as FinanceSummary | null;
  }
  return model;
}
