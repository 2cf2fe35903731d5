// The sidebar outline as data: which objects show, in which order and
// depth, where a dragged row may land, and the order numbers a reorder
// writes. Pure functions over the listed objects; the views and the
// operations build on them.
import { ancestorChain } from '../../common/objects';
import type { StoredObject } from '../../bridge/core';
import type { TypeRules } from '../objects';
import { isContainer, isHiddenType, isTreeHidden } from '../objects';

export type RankGroup = 0 | 1 | 2;

// Folders and spaces first, then projects, then everything else.
export function rankGroup(type: string): RankGroup {
  if (type === 'folder' || type === 'space') {
    return 0;
  }
  return type === 'project' ? 1 : 2;
}

const ORDER_KEY = '_order';
const PROTECTED_KEY = '_protected';
// Reordering numbers siblings 10, 20, 30, … so that a later insertion by
// hand still has room between two neighbours.
const ORDER_STEP = 10;
const ANCESTOR_LIMIT = 20;
const INSIDE_FROM = 0.25;

// The props object, or null when the text is not a JSON object.
function parseProps(props: string): Record<string, unknown> | null {
  try {
    const parsed: unknown = JSON.parse(props);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function readOrder(props: string): number | null {
  const value = parseProps(props)?.[ORDER_KEY];
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function withOrder(props: string, order: number): string {
  return JSON.stringify({ ...(parseProps(props) ?? {}), [ORDER_KEY]: order });
}

// Props that cannot be read count as protected: keeping an assistant away
// from a note by mistake is the safe side.
export function isProtected(props: string): boolean {
  const parsed = parseProps(props);
  if (parsed === null) {
    return true;
  }
  return PROTECTED_KEY in parsed && parsed[PROTECTED_KEY] !== false;
}

// Unreadable props count as protected, so toggling them clears protection by
// writing an empty object: there is nothing in them to keep.
export function toggledProtection(props: string): { props: string; protectedNow: boolean } {
  const parsed = parseProps(props) ?? {};
  if (isProtected(props)) {
    const rest = { ...parsed };
    delete rest[PROTECTED_KEY];
    return { props: JSON.stringify(rest), protectedNow: false };
  }
  return { props: JSON.stringify({ ...parsed, [PROTECTED_KEY]: true }), protectedNow: true };
}

// Sorting thousands of rows on every render would parse the same props text
// many times over; the order read is kept per object while its props text
// stays the same.
const orderCache = new WeakMap<StoredObject, { props: string; order: number | null }>();

function cachedOrder(object: StoredObject): number | null {
  const cached = orderCache.get(object);
  if (cached !== undefined && cached.props === object.props) {
    return cached.order;
  }
  const order = readOrder(object.props);
  orderCache.set(object, { props: object.props, order });
  return order;
}

export function compareSiblings(a: StoredObject, b: StoredObject): number {
  const rank = rankGroup(a.type) - rankGroup(b.type);
  if (rank !== 0) {
    return rank;
  }
  const position = (cachedOrder(a) ?? a.created_at) - (cachedOrder(b) ?? b.created_at);
  if (position !== 0) {
    return position;
  }
  if (a.created_at !== b.created_at) {
    return a.created_at - b.created_at;
  }
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export interface TreeRow {
  object: StoredObject;
  depth: number;
  container: boolean;
  hasChildren: boolean;
  // Whether the id is in the expanded set; children show only when it is.
  expanded: boolean;
}

export interface TreeIndex {
  byId: Map<string, StoredObject>;
  // Keyed by parent id (null for the top level); each list sorted by compareSiblings.
  children: Map<string | null, StoredObject[]>;
}

export function indexTree(objects: readonly StoredObject[]): TreeIndex {
  const byId = new Map<string, StoredObject>();
  const children = new Map<string | null, StoredObject[]>();
  for (const object of objects) {
    byId.set(object.id, object);
    const parent = object.parent_id ?? null;
    const list = children.get(parent);
    if (list) {
      list.push(object);
    } else {
      children.set(parent, [object]);
    }
  }
  // Sort keys are read once per object rather than once per comparison.
  for (const [parent, list] of children) {
    const keyed = list.map((object) => ({ object, rank: rankGroup(object.type), position: cachedOrder(object) ?? object.created_at }));
    keyed.sort((a, b) => a.rank - b.rank || a.position - b.position || compareSiblings(a.object, b.object));
    children.set(parent, keyed.map((k) => k.object));
  }
  return { byId, children };
}

// Rows of the visible outline. Roots are the objects without a parent, then
// those whose parent is not listed (trashed or hidden). Objects caught in a
// parent cycle are reached from neither; they are appended at depth 0 too so
// that nothing vanishes from the tree.
export function buildTree(
  objects: readonly StoredObject[],
  rules: TypeRules,
  provided: ReadonlySet<string>,
  expanded: ReadonlySet<string>,
): TreeRow[] {
  const shown = objects.filter((o) => !isTreeHidden(o.type, rules) && !isHiddenType(o.type, provided));
  const index = indexTree(shown);
  const rows: TreeRow[] = [];
  const reached = new Set<string>();

  // Marks `root` and everything below it as reached (expanded or not) and
  // emits the rows that show, depth first.
  const walk = (root: StoredObject): void => {
    const stack: { object: StoredObject; depth: number; visible: boolean }[] = [{ object: root, depth: 0, visible: true }];
    reached.add(root.id);
    while (stack.length > 0) {
      const { object, depth, visible } = stack.pop()!;
      const kids = index.children.get(object.id) ?? [];
      const open = expanded.has(object.id);
      if (visible) {
        rows.push({ object, depth, container: isContainer(object.type, rules), hasChildren: kids.length > 0, expanded: open });
      }
      // Pushed last to first so that the first child is walked next.
      for (let i = kids.length - 1; i >= 0; i -= 1) {
        const kid = kids[i];
        if (!reached.has(kid.id)) {
          reached.add(kid.id);
          stack.push({ object: kid, depth: depth + 1, visible: visible && open });
        }
      }
    }
  };

  for (const root of index.children.get(null) ?? []) {
    walk(root);
  }
  const unplaced = shown.filter((o) => !reached.has(o.id)).sort(compareSiblings);
  const orphans = unplaced.filter((o) => o.parent_id !== null && !index.byId.has(o.parent_id));
  for (const orphan of orphans) {
    walk(orphan);
  }
  for (const object of unplaced) {
    if (!reached.has(object.id)) {
      walk(object);
    }
  }
  return rows;
}

// The listed ancestors of `id`, nearest last, at most `limit`; a parent chain
// that loops ends the walk.
export function ancestorIds(id: string, index: TreeIndex, limit: number = ANCESTOR_LIMIT): string[] {
  const object = index.byId.get(id);
  return object === undefined ? [] : ancestorChain(object, (parentId) => index.byId.get(parentId), limit).map((o) => o.id);
}

export function isInside(candidateId: string, ofId: string, index: TreeIndex): boolean {
  const seen = new Set<string>();
  let current: string | null = candidateId;
  while (current !== null && !seen.has(current)) {
    if (current === ofId) {
      return true;
    }
    seen.add(current);
    current = index.byId.get(current)?.parent_id ?? null;
  }
  return false;
}

export function subtree(id: string, index: TreeIndex): StoredObject[] {
  const root = index.byId.get(id);
  if (!root) {
    return [];
  }
  const result: StoredObject[] = [];
  const seen = new Set<string>([id]);
  const stack = [root];
  while (stack.length > 0) {
    const object = stack.pop()!;
    result.push(object);
    const kids = (index.children.get(object.id) ?? []).filter((kid) => !seen.has(kid.id));
    for (let i = kids.length - 1; i >= 0; i -= 1) {
      seen.add(kids[i].id);
      stack.push(kids[i]);
    }
  }
  return result;
}

export type DropPosition = 'inside' | 'before';

function oneLevel(a: StoredObject, b: StoredObject): boolean {
  return (a.parent_id ?? null) === (b.parent_id ?? null) && rankGroup(a.type) === rankGroup(b.type);
}

// `r` is the pointer's height within the target row as a fraction, 0 at the
// top. The upper quarter of a sibling of one level reorders; elsewhere a
// container takes the row inside.
export function dropPosition(dragged: StoredObject, target: StoredObject, r: number, index: TreeIndex, rules: TypeRules): DropPosition | null {
  if (isInside(target.id, dragged.id, index)) {
    return null;
  }
  const siblings = oneLevel(dragged, target);
  if (isContainer(target.type, rules) && target.id !== dragged.parent_id && (!siblings || r >= INSIDE_FROM)) {
    return 'inside';
  }
  return siblings ? 'before' : null;
}

export interface OrderChange {
  object: StoredObject;
  order: number;
}

export function reorderBefore(dragged: StoredObject, target: StoredObject, objects: readonly StoredObject[]): OrderChange[] {
  if (dragged.id === target.id || !oneLevel(dragged, target)) {
    return [];
  }
  const level = objects.filter((o) => o.id !== dragged.id && oneLevel(o, target)).sort(compareSiblings);
  const at = level.findIndex((o) => o.id === target.id);
  if (at < 0) {
    return [];
  }
  level.splice(at, 0, dragged);
  const changes: OrderChange[] = [];
  level.forEach((object, i) => {
    const order = (i + 1) * ORDER_STEP;
    if (readOrder(object.props) !== order) {
      changes.push({ object, order });
    }
  });
  return changes;
}

export function withExpanded(expanded: ReadonlySet<string>, ids: readonly string[]): ReadonlySet<string> {
  if (ids.every((id) => expanded.has(id))) {
    return expanded;
  }
  const next = new Set(expanded);
  for (const id of ids) {
    next.add(id);
  }
  return next;
}
