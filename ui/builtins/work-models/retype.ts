// The one-time move of legacy "bug" records to the issue type, and of saved
// views that still name "bug": a view's type filter anywhere, and the value
// of a condition on the field "type". A user's own condition such as
// "Tags is bug" is left alone.
import { isRecordObject, parseProps } from '../../common/work/records';
import type { WorkObject } from '../../common/work/records';

const LEGACY_TYPE = 'bug';
const NEW_TYPE = 'issue';
const QUERY_LIMIT = 5000;

// The part of `context.data` the retyping uses.
export interface RetypeData {
  objects: {
    query(query: { type?: string; limit?: number }): Promise<WorkObject[]>;
    setType(id: string, type: string, expectedUpdatedAt?: number): Promise<WorkObject>;
    update(id: string, changes: { props?: string }, expectedUpdatedAt?: number): Promise<WorkObject>;
  };
}

export interface RetypeResult {
  retyped: number;
  viewsRewritten: number;
}

// `value` with "bug" replaced where it names the type; the same value
// (identical) when nothing changed.
export function rewriteLegacyViews(value: unknown): unknown {
  if (Array.isArray(value)) {
    const items = value.map(rewriteLegacyViews);
    return items.some((item, index) => item !== value[index]) ? items : value;
  }
  if (!isRecordObject(value)) {
    return value;
  }
  let changed = false;
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    const namesType = key === 'typeFilter' || (key === 'value' && value.field === 'type');
    const next = namesType && member === LEGACY_TYPE ? NEW_TYPE : rewriteLegacyViews(member);
    changed ||= next !== member;
    out[key] = next;
  }
  return changed ? out : value;
}

// Retypes every "bug" record and rewrites the views that name it. A record
// that fails (a conflict, a vanished object) is skipped; the counts are of
// successes.
export async function retypeLegacyRecords(data: RetypeData): Promise<RetypeResult> {
  const bugs = await data.objects.query({ type: LEGACY_TYPE, limit: QUERY_LIMIT });
  const everything = await data.objects.query({ limit: QUERY_LIMIT });
  const quoted = JSON.stringify(LEGACY_TYPE);
  const containers = everything.filter((object) => {
    const views = parseProps(object.props)._views;
    return views !== undefined && JSON.stringify(views).includes(quoted);
  });
  const result: RetypeResult = { retyped: 0, viewsRewritten: 0 };
  const changedAt = new Map<string, number>();
  for (const bug of bugs) {
    try {
      const retyped = await data.objects.setType(bug.id, NEW_TYPE, bug.updated_at);
      changedAt.set(bug.id, retyped.updated_at);
      result.retyped += 1;
    } catch {
      // Left for the next start.
    }
  }
  for (const container of containers) {
    const props = parseProps(container.props);
    const views = rewriteLegacyViews(props._views);
    if (views === props._views) {
      continue;
    }
    try {
      await data.objects.update(container.id, { props: JSON.stringify({ ...props, _views: views }) }, changedAt.get(container.id) ?? container.updated_at);
      result.viewsRewritten += 1;
    } catch {
      // Left for the next start.
    }
  }
  return result;
}
