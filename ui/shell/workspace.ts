// The shell's view of the workspace: every object (newest change first, as
// the store answers) and the types, loaded together.
import { coreDataApi, listObjects, type StoredObject } from '../bridge/core';

export const WORKSPACE_LIMIT = 5000;

// One row of `list_types`.
export interface ObjectTypeRow {
  name: string;
  schema: string;
  icon: string | null;
  color: string | null;
}

export interface Workspace {
  objects: StoredObject[];
  types: ObjectTypeRow[];
}

export async function loadWorkspace(): Promise<Workspace> {
  const [objects, types] = await Promise.all([listObjects(WORKSPACE_LIMIT), coreDataApi.types.list() as Promise<ObjectTypeRow[]>]);
  return { objects, types };
}
