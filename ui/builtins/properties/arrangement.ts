// The field arrangement of a type: which fields show first ("General"),
// which further down ("Other"), and which are hidden.
import type { TypeSchema } from '../../common/type_schema';
import { defaultSplit } from './fields';

export type SectionName = 'primary' | 'more';

export interface Arrangement {
  primary: string[];
  more: string[];
  hidden: string[];
}

// The stored arrangement (fields no longer in the schema dropped, fields in
// neither list appended to "Other"), or the default layout's split.
export function initialArrangement(schema: TypeSchema): Arrangement {
  const names = Object.keys(schema.fields);
  const exists = (name: string) => names.includes(name);
  const hidden = [...new Set(schema.uiHidden)].filter(exists);
  if (schema.uiPrimary.length > 0 || schema.uiMore.length > 0) {
    const primary = [...new Set(schema.uiPrimary)].filter(exists);
    const more = [...new Set(schema.uiMore)].filter((name) => exists(name) && !primary.includes(name));
    const rest = names.filter((name) => !primary.includes(name) && !more.includes(name));
    return { primary, more: [...more, ...rest], hidden };
  }
  const split = defaultSplit(schema, () => true);
  return { primary: split.primary, more: split.more, hidden };
}

// Moves `name` into `section`, before `before` (a row of that section) or
// at its end.
export function moveField(arrangement: Arrangement, name: string, section: SectionName, before: string | null): Arrangement {
  const without = (list: string[]) => list.filter((other) => other !== name);
  const next = { ...arrangement, primary: without(arrangement.primary), more: without(arrangement.more) };
  const list = next[section];
  const at = before === null ? -1 : list.indexOf(before);
  next[section] = at < 0 ? [...list, name] : [...list.slice(0, at), name, ...list.slice(at)];
  return next;
}

export function toggleHidden(arrangement: Arrangement, name: string, shown: boolean): Arrangement {
  const hidden = arrangement.hidden.filter((other) => other !== name);
  return { ...arrangement, hidden: shown ? hidden : [...hidden, name] };
}

// `current` (the schema as the store holds it now) with the arrangement
// put in; fields the schema gained meanwhile stay, and lists keep only
// fields it still has.
export function arrangedSchema(current: TypeSchema, arrangement: Arrangement): TypeSchema {
  const exists = (name: string) => Object.hasOwn(current.fields, name);
  return {
    ...current,
    uiPrimary: arrangement.primary.filter(exists),
    uiMore: arrangement.more.filter(exists),
    uiHidden: arrangement.hidden.filter(exists),
  };
}
