// What the work-models and planning built-ins do through their commands:
// install their types, create projects, tasks, issues and planning items.
// Everything goes through the plugin's `context.data`.
import { PLANNING_MODELS, WORK_MODELS, type WorkModel } from '../../common/work/models';
import { isRecordObject, parseProps, type WorkObject } from '../../common/work/records';
import { firstOpenStatus, type WorkType } from '../../common/work/status';
import { installModels, type TypesData } from './install';

export const WORK_MODELS_ID = 'corvane.work-models';
export const PLANNING_ID = 'corvane.planning';

// The part of `context.data` these commands use.
export interface WorkData extends TypesData {
  objects: {
    get(id: string): Promise<WorkObject | null>;
    create(draft: { type: string; title: string; props?: string; parentId?: string }): Promise<WorkObject>;
  };
}

export async function installWorkModels(data: TypesData) {
  const modelIds = await installModels(data, WORK_MODELS);
  return { pluginId: WORK_MODELS_ID, modelCount: modelIds.length, modelIds };
}

export async function installPlanningModels(data: TypesData) {
  const types = await installModels(data, PLANNING_MODELS);
  return { pluginId: PLANNING_ID, typeCount: types.length, types };
}

export type WorkItemType = 'project' | 'task' | 'issue';

const DEFAULT_TITLES: Readonly<Record<WorkItemType, string>> = { project: 'New project', task: 'New task', issue: 'New issue' };

interface CreateInput {
  title?: string;
  parentId?: string;
  modules: string[];
}

function createInput(input: unknown): CreateInput {
  if (typeof input === 'string') {
    return { title: input, modules: [] };
  }
  if (!isRecordObject(input)) {
    return { modules: [] };
  }
  const modules = Array.isArray(input.modules) && input.modules.every((item) => typeof item === 'string') ? (input.modules as string[]) : [];
  return {
    title: typeof input.title === 'string' ? input.title : undefined,
    parentId: typeof input.parentId === 'string' && input.parentId !== '' ? input.parentId : undefined,
    modules,
  };
}

// The stored types, with a built-in definition standing in for one not
// installed yet.
async function typesWithDefaults(data: TypesData): Promise<WorkType[]> {
  const stored = (await data.types.list()).filter((entry): entry is WorkType => isRecordObject(entry) && typeof entry.name === 'string');
  const missing = WORK_MODELS.filter((model: WorkModel) => !stored.some((type) => type.name === model.name));
  return [...stored, ...missing.map((model) => ({ name: model.name, schema: JSON.stringify({ fields: model.fields }) }))];
}

// Creates a project, task or issue from a title or {title, parentId, modules}.
// It starts at the first open status (a task under a "simple" container
// gets the simple set's) with priority "none"; a project gets the simple
// status set and the chosen modules.
export async function createWorkItem(data: WorkData, type: WorkItemType, input: unknown): Promise<WorkObject> {
  const fields = createInput(input);
  const title = fields.title?.trim() || DEFAULT_TITLES[type];
  let containerProps: Record<string, unknown> | null = null;
  if (type === 'task' && fields.parentId !== undefined) {
    const parent = await data.objects.get(fields.parentId);
    containerProps = parent === null ? null : parseProps(parent.props);
  }
  const props: Record<string, unknown> = {};
  const status = firstOpenStatus(await typesWithDefaults(data), type, containerProps);
  if (status !== undefined) {
    props.status = status;
  }
  props.priority = 'none';
  if (type === 'project') {
    props.statusSet = 'simple';
  }
  if (fields.modules.length > 0) {
    props._modules = fields.modules;
  }
  return data.objects.create({ type, title, props: JSON.stringify(props), parentId: fields.parentId });
}

const PLANNING_TYPES: ReadonlySet<string> = new Set(PLANNING_MODELS.map((model) => model.name));
const DEFAULT_PLANNING_TYPE = 'milestone';
const DEFAULT_PLANNING_TITLE = 'Planning item';

// The planning status command: an object with a member `title` creates a
// planning item; anything else installs the planning types.
export async function runPlanningCommand(data: WorkData, input: unknown) {
  if (!isRecordObject(input) || !('title' in input)) {
    return installPlanningModels(data);
  }
  const type = typeof input.type === 'string' && PLANNING_TYPES.has(input.type) ? input.type : DEFAULT_PLANNING_TYPE;
  const title = (typeof input.title === 'string' ? input.title.trim() : '') || DEFAULT_PLANNING_TITLE;
  const props = isRecordObject(input.props) ? JSON.stringify(input.props) : '{}';
  const parentId = typeof input.parentId === 'string' ? input.parentId : undefined;
  const object = await data.objects.create({ type, title, props, parentId });
  return { pluginId: PLANNING_ID, object };
}
