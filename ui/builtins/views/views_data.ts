// The writes of the views surface through the plugin data interface. Every
// write passes the `updated_at` it holds as the expected version.
import { errorText } from '../../common/errors';
import { parseProps, type WorkObject } from '../../common/work/records';
import { statusForWrite, type WorkType } from '../../common/work/status';
import type { ViewRecord } from '../../common/work/views';
import { paragraphDocument } from './records_model';

export const CONFLICT_NOTICE = 'This item was changed elsewhere. The view has been refreshed. Try again.';
export const TRASH_NOTICE = 'Moved to trash. Restore it from Settings → Recovery.';

export interface SurfaceObject extends WorkObject {
  content?: string;
}

// The part of `context.data` the surface uses.
export interface ViewsData {
  objects: {
    get(id: string): Promise<SurfaceObject | null>;
    query(query: { parentId?: string; type?: string; limit?: number }): Promise<SurfaceObject[]>;
    create(draft: { type: string; title: string; content?: string; props?: string; parentId?: string | null }): Promise<SurfaceObject>;
    update(id: string, changes: { title?: string; props?: string }, expectedUpdatedAt?: number): Promise<SurfaceObject>;
    trash(id: string): Promise<unknown>;
  };
  types: { list(): Promise<WorkType[]> };
  dataSources: { list(): Promise<unknown[]> };
}

// Whether an error is the store's refusal of a stale expected version.
export function isConflict(error: unknown): boolean {
  return errorText(error).trim().toLowerCase() === 'conflict';
}

// Writes `views` as the container's `_views`: the container is read again
// (falling back to `held` when that fails) so that the write carries the
// latest props and version.
export async function saveContainerViews(data: ViewsData, held: SurfaceObject, views: readonly ViewRecord[]): Promise<SurfaceObject> {
  return writeContainerProps(data, held, (props) => ({ ...props, _views: views }));
}

export async function writeContainerProps(
  data: ViewsData,
  held: SurfaceObject,
  change: (props: Record<string, unknown>) => Record<string, unknown>,
): Promise<SurfaceObject> {
  let current: SurfaceObject | null = null;
  try {
    current = await data.objects.get(held.id);
  } catch {
    current = null;
  }
  const base = current ?? held;
  const props = change(parseProps(base.props));
  return data.objects.update(base.id, { props: JSON.stringify(props) }, base.updated_at);
}

// Sets one prop of a record (removed when the value is empty); a status goes
// through the canonical status rule and an unavailable one is refused.
export async function writeRecordProp(
  data: ViewsData,
  types: readonly WorkType[],
  object: SurfaceObject,
  key: string,
  value: unknown,
): Promise<SurfaceObject> {
  const props = { ...parseProps(object.props) };
  const stored = key === 'status' && typeof value === 'string' ? statusForWrite(types, object.type, value) : value;
  const empty = stored === undefined || stored === null || stored === '' || (Array.isArray(stored) && stored.length === 0);
  if (empty) {
    delete props[key];
  } else {
    props[key] = stored;
  }
  return data.objects.update(object.id, { props: JSON.stringify(props) }, object.updated_at);
}

// Renames a record to the trimmed title; null when nothing changes.
export async function renameRecord(data: ViewsData, object: SurfaceObject, title: string): Promise<SurfaceObject | null> {
  const trimmed = title.trim();
  if (trimmed === '' || trimmed === object.title) {
    return null;
  }
  return data.objects.update(object.id, { title: trimmed }, object.updated_at);
}

export interface NewRecordFields {
  type: string;
  title: string;
  notes: string;
  // Written as given; absent when the type has no status field.
  status?: string;
  priority: string;
  due: string;
}

export function createRecord(data: ViewsData, containerId: string, fields: NewRecordFields): Promise<SurfaceObject> {
  const props: Record<string, unknown> = {};
  if (fields.status !== undefined) {
    props.status = fields.status;
  }
  props.priority = fields.priority;
  props.due = fields.due;
  return data.objects.create({
    type: fields.type,
    title: fields.title.trim(),
    content: paragraphDocument(fields.notes),
    props: JSON.stringify(props),
    parentId: containerId,
  });
}
