// Records and types the views tests share: the built-in work types, and
// records made from a title, a type and props.
import { WORK_MODELS } from '../../../common/work/models';
import { toWorkRecord, type WorkRecord } from '../../../common/work/records';
import type { WorkType } from '../../../common/work/status';
import type { SurfaceObject } from '../../../builtins/views/views_data';

export const TYPES: WorkType[] = [
  ...WORK_MODELS.map((model) => ({ name: model.name, schema: JSON.stringify({ fields: model.fields }), icon: model.icon, color: model.color })),
  { name: 'note', schema: '{}', icon: '📝' },
];

let made = 0;

export function record(title: string, props: Record<string, unknown> = {}, fields: Partial<SurfaceObject> = {}): WorkRecord<SurfaceObject> {
  made += 1;
  return toWorkRecord({
    id: fields.id ?? `r${made}`,
    type: 'task',
    title,
    props: JSON.stringify(props),
    created_at: made,
    updated_at: made,
    parent_id: 'p1',
    content: '',
    ...fields,
  });
}

export const titles = (records: readonly WorkRecord[]) => records.map((item) => item.object.title);
