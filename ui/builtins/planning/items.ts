// What the planning surface reads: the planning types' schemas, the recent
// planning items and the projects a new item can go into.
import { PLANNING_MODELS } from '../../common/work/models';
import { isRecordObject, type WorkObject } from '../../common/work/records';
import { parseTypeSchema, type TypeSchema } from '../../common/type_schema';

export const PLANNING_TYPE_NAMES: readonly string[] = PLANNING_MODELS.map((model) => model.name);
// The most items listed per planning type, and projects offered.
export const ITEMS_PER_TYPE = 50;
export const PROJECT_LIMIT = 200;

// Singular labels, for the caller to translate.
export const PLANNING_LABELS: Readonly<Record<string, string>> = { milestone: 'Milestone', cycle: 'Cycle', release: 'Release' };

export interface PlanningData {
  objects: {
    query(query: { type?: string; limit?: number }): Promise<WorkObject[]>;
    update(id: string, changes: { props?: string }, expectedUpdatedAt?: number): Promise<WorkObject>;
  };
  types: { list(): Promise<unknown[]> };
}

// The schema of a planning type as stored, else its built-in definition.
export function planningSchema(types: readonly unknown[], typeName: string): TypeSchema {
  const stored = types.find((type) => isRecordObject(type) && type.name === typeName);
  if (isRecordObject(stored) && typeof stored.schema === 'string') {
    return parseTypeSchema(stored.schema);
  }
  const model = PLANNING_MODELS.find((candidate) => candidate.name === typeName);
  return parseTypeSchema(JSON.stringify({ fields: model?.fields ?? {} }));
}

// A new item's starting values: each select field at its first option.
export function initialValues(schema: TypeSchema): Record<string, unknown> {
  const values: Record<string, unknown> = {};
  for (const [name, field] of Object.entries(schema.fields)) {
    if (field.type === 'select' && field.options !== undefined && field.options.length > 0) {
      values[name] = field.options[0];
    }
  }
  return values;
}

// Up to 50 items of each planning type, newest change first.
export async function recentPlanningItems(data: PlanningData): Promise<WorkObject[]> {
  const lists = await Promise.all(PLANNING_TYPE_NAMES.map((type) => data.objects.query({ type, limit: ITEMS_PER_TYPE })));
  return lists.flat().sort((left, right) => right.updated_at - left.updated_at);
}

export function listProjects(data: PlanningData): Promise<WorkObject[]> {
  return data.objects.query({ type: 'project', limit: PROJECT_LIMIT });
}
