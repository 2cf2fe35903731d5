// Installing the built-in work types into the workspace: each stored schema
// keeps its other fields and members, the built-in fields win, and a set
// icon or colour stays. A type whose stored form already equals the result
// is not written, so an up-to-date workspace sees no write at all.
import type { WorkModel } from '../../common/work/models';
import { isRecordObject } from '../../common/work/records';
import type { WorkType } from '../../common/work/status';
import { parseTypeSchema, serializeTypeSchema } from '../../common/type_schema';

// The part of `context.data` the install uses.
export interface TypesData {
  types: {
    list(): Promise<unknown[]>;
    upsert(name: string, schema: string, icon?: string, color?: string): Promise<unknown>;
  };
}

function sameJson(left: unknown, right: unknown): boolean {
  if (Array.isArray(left) || Array.isArray(right)) {
    return Array.isArray(left) && Array.isArray(right) && left.length === right.length && left.every((item, index) => sameJson(item, right[index]));
  }
  if (isRecordObject(left) && isRecordObject(right)) {
    const keys = Object.keys(left);
    return keys.length === Object.keys(right).length && keys.every((key) => Object.hasOwn(right, key) && sameJson(left[key], right[key]));
  }
  return left === right;
}

function sameSchemaText(stored: string, written: string): boolean {
  try {
    return sameJson(JSON.parse(stored), JSON.parse(written));
  } catch {
    return false;
  }
}

function storedTypes(list: unknown[]): WorkType[] {
  return list.filter((entry): entry is WorkType => isRecordObject(entry) && typeof entry.name === 'string');
}

function setText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

// The type as the install leaves it, from the stored one (or none).
export function mergedType(model: WorkModel, existing: WorkType | undefined): { schema: string; icon: string; color: string } {
  const schema = parseTypeSchema(typeof existing?.schema === 'string' ? existing.schema : null);
  return {
    schema: serializeTypeSchema({ ...schema, fields: { ...schema.fields, ...model.fields } }),
    icon: setText(existing?.icon) ?? model.icon,
    color: setText(existing?.color) ?? model.color,
  };
}

// Installs `models` in order and answers their names. A failed upsert stops
// the install with its error.
export async function installModels(data: TypesData, models: readonly WorkModel[]): Promise<string[]> {
  const types = storedTypes(await data.types.list());
  for (const model of models) {
    const existing = types.find((type) => type.name === model.name);
    const merged = mergedType(model, existing);
    const upToDate =
      existing !== undefined && sameSchemaText(existing.schema, merged.schema) && existing.icon === merged.icon && existing.color === merged.color;
    if (!upToDate) {
      await data.types.upsert(model.name, merged.schema, merged.icon, merged.color);
    }
  }
  return models.map((model) => model.name);
}
