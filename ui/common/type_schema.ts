// A type's schema as the page reads it. The store keeps it as JSON text: an
// object whose `fields` maps each field name to a definition ({type,
// options?, refType?}), optional arrangement lists (`uiPrimary`, `uiMore`,
// `uiHidden`) and any other top-level keys, which are kept as they are when
// the schema is written back.

export interface FieldDefinition {
  type: string;
  options?: string[];
  refType?: string;
  [key: string]: unknown;
}

export interface TypeSchema {
  fields: Record<string, FieldDefinition>;
  uiPrimary: string[];
  uiMore: string[];
  uiHidden: string[];
  // Every other top-level member, untouched.
  rest: Record<string, unknown>;
}

const ARRANGEMENT_KEYS = ['uiPrimary', 'uiMore', 'uiHidden'] as const;

// The field kinds drawn with their own control; anything else is text or,
// when it names a referenced type, a reference.
export const DRAWN_FIELD_KINDS: readonly string[] = ['select', 'date', 'number', 'bool', 'tags', 'deps'];

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

function fieldDefinition(value: unknown): FieldDefinition {
  if (!isRecord(value)) {
    return { type: 'text' };
  }
  const definition: FieldDefinition = { ...value, type: typeof value.type === 'string' ? value.type : 'text' };
  if ('options' in value) {
    definition.options = stringList(value.options);
  }
  if (typeof value.refType !== 'string') {
    delete definition.refType;
  }
  return definition;
}

// Reads schema text. Text that is not JSON, or not an object, reads as a
// schema with no fields; a `fields` member that is not an object defines none.
export function parseTypeSchema(text: string | null | undefined): TypeSchema {
  let parsed: unknown = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = null;
  }
  const source = isRecord(parsed) ? parsed : {};
  const fields: Record<string, FieldDefinition> = {};
  if (isRecord(source.fields)) {
    for (const [name, value] of Object.entries(source.fields)) {
      fields[name] = fieldDefinition(value);
    }
  }
  const rest: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(source)) {
    if (key !== 'fields' && !(ARRANGEMENT_KEYS as readonly string[]).includes(key)) {
      rest[key] = value;
    }
  }
  return {
    fields,
    uiPrimary: stringList(source.uiPrimary),
    uiMore: stringList(source.uiMore),
    uiHidden: stringList(source.uiHidden),
    rest,
  };
}

// Writes a schema back as JSON text. Empty arrangement lists are left out,
// so a schema that never had them reads the same after a round trip.
export function serializeTypeSchema(schema: TypeSchema): string {
  const out: Record<string, unknown> = { ...schema.rest, fields: schema.fields };
  for (const key of ARRANGEMENT_KEYS) {
    if (schema[key].length > 0) {
      out[key] = schema[key];
    }
  }
  return JSON.stringify(out);
}

// The type a field refers to, or null when it is not a reference field: a
// field of no drawn kind is one when it has `refType` or its name ends in "Id".
export function referencedType(name: string, field: FieldDefinition): string | null {
  if (DRAWN_FIELD_KINDS.includes(field.type)) {
    return null;
  }
  if (field.refType) {
    return field.refType;
  }
  return name.length > 2 && name.endsWith('Id') ? name.slice(0, -2) : null;
}
