// What the properties panel reaches through its plugin context, and the
// look-ups it builds on it: the object's project and the candidates the
// dependency and tag editors offer.
import type { PluginContext as HostContext } from '../../plugins/types';
import type { ObjectChanges, ObjectDraft, ObjectQuery, PluginObject, PluginRelation, PluginType } from '../../plugins/corvane-plugin-api';
import { parseProps, type Candidate } from './fields';

export interface PropertiesData {
  objects: {
    get(id: string): Promise<PluginObject | null>;
    update(id: string, changes: ObjectChanges, expectedUpdatedAt?: number): Promise<PluginObject>;
    query(query?: ObjectQuery): Promise<PluginObject[]>;
    create(draft: ObjectDraft): Promise<PluginObject>;
  };
  relations: { list(objectId: string): Promise<PluginRelation[]> };
  types: {
    list(): Promise<PluginType[]>;
    upsert(name: string, schema: string, icon?: string, color?: string): Promise<PluginType>;
  };
}

export interface PropertiesContext {
  data: PropertiesData;
  i18n: { t(text: string, values?: Record<string, unknown>): string; readonly locale?: string };
  events: { on(event: string, handler: (payload: unknown) => void): { dispose(): void } };
  ui: { openExternal?(url: string): unknown };
}

export function propertiesApi(context: HostContext | PropertiesContext): PropertiesContext {
  return context as unknown as PropertiesContext;
}

// How far up the parent chain a project is looked for, and how many objects
// the editors offer at most.
export const PROJECT_SEARCH_DEPTH = 8;
export const CANDIDATE_LIMIT = 250;

// The nearest project above (or at) the object, following `in` relations
// from child to parent; null when there is none within reach.
export async function projectOf(data: PropertiesData, objectId: string): Promise<string | null> {
  let current = objectId;
  for (let level = 0; level <= PROJECT_SEARCH_DEPTH; level += 1) {
    const object = await data.objects.get(current);
    if (object === null) {
      return null;
    }
    if (object.type === 'project') {
      return object.id;
    }
    if (level === PROJECT_SEARCH_DEPTH) {
      return null;
    }
    const relations = await data.relations.list(current);
    const parent = relations.find((relation) => relation.kind === 'in' && relation.from_id === current);
    if (parent === undefined) {
      return null;
    }
    current = parent.to_id;
  }
  return null;
}

export function candidateOf(object: PluginObject): Candidate {
  return { id: object.id, type: object.type, title: object.title, props: parseProps(object.props) };
}

// The objects of the object's project (or of the workspace, without an
// object or a project).
export async function sameProjectCandidates(data: PropertiesData, objectId: string | undefined): Promise<Candidate[]> {
  const project = objectId === undefined ? null : await projectOf(data, objectId);
  const query: ObjectQuery = project === null ? { limit: CANDIDATE_LIMIT } : { parentId: project, limit: CANDIDATE_LIMIT };
  return (await data.objects.query(query)).map(candidateOf);
}
