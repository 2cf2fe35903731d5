// The Planning tab's board: milestones, releases and cycles in three
// columns, and what a new planning item is created with.
import type { DashboardItem } from './load';

export type PlanningType = 'milestone' | 'cycle' | 'release';

// Columns in their order, with their headings.
export const PLANNING_COLUMNS: ReadonlyArray<[PlanningType, string]> = [
  ['milestone', 'Milestones'],
  ['release', 'Releases'],
  ['cycle', 'Cycles'],
];

// The form's type choices, in their order.
export const PLANNING_FORM_TYPES: ReadonlyArray<[PlanningType, string]> = [
  ['milestone', 'Milestone'],
  ['cycle', 'Cycle'],
  ['release', 'Release'],
];

export const PLANNED = 'planned';

export function planningColumns(items: readonly DashboardItem[]): Map<PlanningType, DashboardItem[]> {
  const columns = new Map<PlanningType, DashboardItem[]>(PLANNING_COLUMNS.map(([type]) => [type, []]));
  for (const item of items) {
    columns.get(item.object.type as PlanningType)?.push(item);
  }
  return columns;
}

// The props a new planning item is created with: status "planned" under the entered fields.
export function newPlanningProps(entered: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const props: Record<string, unknown> = { status: PLANNED };
  for (const [key, value] of Object.entries(entered)) {
    if (value !== undefined) {
      props[key] = value;
    }
  }
  return props;
}
