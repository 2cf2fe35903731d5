// Which objects the shell treats specially: containers, types kept out of
// the tree, and dotted (plugin) types that no active plugin provides, which
// are hidden from every core list.
import { newestFirst } from '../common/objects';

// A type as `list_types` answers it; `schema` is JSON text.
export interface TypeLike {
  name: string;
  schema: string;
}

export interface ObjectLike {
  id: string;
  type: string;
  parent_id?: string | null;
  updated_at: string | number;
}

export const CONTAINER_TYPES: readonly string[] = ['space', 'folder', 'project'];
export const TREE_HIDDEN_TYPES: readonly string[] = ['habit', 'notification'];

export interface TypeRules {
  containers: ReadonlySet<string>;
  treeHidden: ReadonlySet<string>;
}

// The schema's `behaviour` object; a schema that is not JSON, or has none,
// gives no behaviour.
function behaviour(schema: string): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(schema);
    const value = parsed !== null && typeof parsed === 'object' ? (parsed as Record<string, unknown>).behaviour : undefined;
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function typeRules(types: readonly TypeLike[]): TypeRules {
  const containers = new Set(CONTAINER_TYPES);
  const treeHidden = new Set(TREE_HIDDEN_TYPES);
  for (const type of types) {
    const flags = behaviour(type.schema);
    if (flags.container === true) {
      containers.add(type.name);
    }
    if (flags.treeHidden === true) {
      treeHidden.add(type.name);
    }
  }
  return { containers, treeHidden };
}

export function isContainer(type: string, rules: TypeRules): boolean {
  return rules.containers.has(type);
}

export function isTreeHidden(type: string, rules: TypeRules): boolean {
  return rules.treeHidden.has(type);
}

// A dotted type shows only while an active plugin provides it (through its
// provided types, object tabs or prose profiles). `provided` is that set.
export function isHiddenType(type: string, provided: ReadonlySet<string>): boolean {
  return type.includes('.') && !provided.has(type);
}

// The list as the core shows it: hidden types left out, newest first.
export function coreList<T extends ObjectLike>(objects: readonly T[], provided: ReadonlySet<string>): T[] {
  return newestFirst(objects.filter((o) => !isHiddenType(o.type, provided)));
}

// The object that opens when nothing is open: the newest whose type is
// neither tree-hidden nor hidden.
export function firstToOpen<T extends ObjectLike>(objects: readonly T[], rules: TypeRules, provided: ReadonlySet<string>): T | null {
  return newestFirst(objects).find((o) => !isTreeHidden(o.type, rules) && !isHiddenType(o.type, provided)) ?? null;
}

// `object` first, any older copy of it removed.
export function putFirst<T extends { id: string }>(objects: readonly T[], object: T): T[] {
  return [object, ...objects.filter((o) => o.id !== object.id)];
}

// Where a new note goes: the object itself when it is a container, else its
// nearest container ancestor; null (top level) when there is none. A parent
// chain that loops ends the walk.
export function containerFor<T extends ObjectLike>(object: T | null, objects: readonly T[], rules: TypeRules): T | null {
  const byId = new Map(objects.map((o) => [o.id, o] as const));
  const seen = new Set<string>();
  let current: T | null | undefined = object;
  while (current && !seen.has(current.id)) {
    if (isContainer(current.type, rules)) {
      return current;
    }
    seen.add(current.id);
    current = current.parent_id ? byId.get(current.parent_id) : undefined;
  }
  return null;
}

// `after` with every record that equals the one `before` holds under its key
// (field by field) replaced by that earlier record, or `before` itself when
// nothing changed at all. A reload then keeps the records of unchanged
// objects, and with them whatever was derived from them.
export function keepUnchanged<T extends object>(before: T[], after: T[], key: (record: T) => string): T[] {
  const earlier = new Map(before.map((record) => [key(record), record] as const));
  let same = before.length === after.length;
  const out = after.map((record, i) => {
    const old = earlier.get(key(record));
    const kept = old !== undefined && sameFields(old, record) ? old : record;
    same &&= kept === before[i];
    return kept;
  });
  return same ? before : out;
}

function sameFields(a: object, b: object): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) {
    return false;
  }
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  return keys.every((key) => Object.hasOwn(y, key) && x[key] === y[key]);
}
