// "Ensure default view": gives a container a stored view list when it has
// none it can use.
import { isRecordObject, parseProps, type WorkObject } from '../../common/work/records';
import { normalizeLayout, storedViews, type ViewRecord } from '../../common/work/views';

export const VIEWS_ID = 'corvane.views';
const DEFAULT_VIEW_ID = 'default';
const DEFAULT_VIEW_NAME = 'Main';

// The part of `context.data` it uses.
export interface DefaultViewData {
  objects: {
    get(id: string): Promise<WorkObject | null>;
    update(id: string, changes: { props?: string }, expectedUpdatedAt?: number): Promise<WorkObject>;
  };
}

export interface DefaultViewAnswer {
  pluginId: string;
  containerId: string;
  created: boolean;
  views: ViewRecord[];
}

// With input {containerId, layout?, name?}: when the container's `_views`
// yields a view, answers them with `created` false; otherwise writes one
// view "default" (the trimmed name or "Main", the normalised layout) with
// the container's `updated_at` as expected version.
export async function ensureDefaultView(data: DefaultViewData, input: unknown): Promise<DefaultViewAnswer> {
  const fields = isRecordObject(input) ? input : {};
  const containerId = typeof fields.containerId === 'string' ? fields.containerId : '';
  if (containerId === '') {
    throw new Error('containerId is required');
  }
  const container = await data.objects.get(containerId);
  if (container === null || container === undefined) {
    throw new Error(`Container not found: ${containerId}`);
  }
  const props = parseProps(container.props);
  const existing = storedViews(props);
  if (existing !== null && existing.length > 0) {
    return { pluginId: VIEWS_ID, containerId, created: false, views: existing };
  }
  const name = (typeof fields.name === 'string' ? fields.name.trim() : '') || DEFAULT_VIEW_NAME;
  const views: ViewRecord[] = [{ id: DEFAULT_VIEW_ID, name, layout: normalizeLayout(fields.layout) }];
  await data.objects.update(containerId, { props: JSON.stringify({ ...props, _views: views }) }, container.updated_at);
  return { pluginId: VIEWS_ID, containerId, created: true, views };
}
