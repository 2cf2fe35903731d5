// The manuscript outline: members grouped by parent and ordered, the rows
// the Manuscript tab draws, and where a dragged row lands.
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { CHAPTER_TYPE, MANUSCRIPT_KEY, MANUSCRIPT_TYPE, orderOf, PART_TYPE, readProps, SCENE_TYPE } from './model';

export const ORDER_STEP = 100;
const HALF_STEP = ORDER_STEP / 2;

export interface Member {
  object: PluginObject;
  props: Record<string, unknown>;
}

export interface Outline {
  manuscriptId: string;
  members: Map<string, Member>;
  // Parent id (the manuscript's for top-level members) to ordered child ids.
  children: Map<string, string[]>;
}

export interface Row {
  id: string;
  level: number;
  member: Member;
}

const HOLDS: Readonly<Record<string, readonly string[]>> = {
  [MANUSCRIPT_TYPE]: [PART_TYPE, CHAPTER_TYPE],
  [PART_TYPE]: [CHAPTER_TYPE],
  [CHAPTER_TYPE]: [SCENE_TYPE],
};

export function canHold(parentType: string, childType: string): boolean {
  return HOLDS[parentType]?.includes(childType) ?? false;
}

export function belongsTo(object: PluginObject, manuscriptId: string): boolean {
  return readProps(object.props)[MANUSCRIPT_KEY] === manuscriptId;
}

// Builds the outline of the members of `manuscriptId` among `objects`. A
// member whose parent is not a live member (none, trashed, elsewhere) counts
// as the manuscript's child, so nothing vanishes from totals and compiles.
export function buildOutline(manuscriptId: string, objects: readonly PluginObject[]): Outline {
  const members = new Map<string, Member>();
  for (const object of objects) {
    if (object.trashed_at === null && object.id !== manuscriptId) {
      const props = readProps(object.props);
      if (props[MANUSCRIPT_KEY] === manuscriptId) {
        members.set(object.id, { object, props });
      }
    }
  }
  const children = new Map<string, string[]>();
  for (const [id, member] of members) {
    const parent = parentOf(manuscriptId, members, member);
    const list = children.get(parent) ?? [];
    list.push(id);
    children.set(parent, list);
  }
  for (const list of children.values()) {
    list.sort((a, b) => compareMembers(members.get(a)!, members.get(b)!));
  }
  return { manuscriptId, members, children };
}

function parentOf(manuscriptId: string, members: ReadonlyMap<string, Member>, member: Member): string {
  const parent = member.object.parent_id;
  return parent !== null && parent !== member.object.id && members.has(parent) && !isBelow(members, parent, member.object.id) ? parent : manuscriptId;
}

// Whether `id` sits (through parents) below `ancestor`: a parent loop counts
// its members as top-level rather than losing them.
function isBelow(members: ReadonlyMap<string, Member>, id: string, ancestor: string): boolean {
  const seen = new Set<string>();
  for (let current: string | null = id; current !== null && !seen.has(current); ) {
    if (current === ancestor) {
      return true;
    }
    seen.add(current);
    current = members.get(current)?.object.parent_id ?? null;
  }
  return false;
}

function compareMembers(a: Member, b: Member): number {
  return orderOf(a.props) - orderOf(b.props) || a.object.created_at - b.object.created_at || (a.object.id < b.object.id ? -1 : a.object.id > b.object.id ? 1 : 0);
}

export function childIds(outline: Outline, parentId: string): string[] {
  return outline.children.get(parentId) ?? [];
}

export function parentIdOf(outline: Outline, id: string): string {
  for (const [parent, list] of outline.children) {
    if (list.includes(id)) {
      return parent;
    }
  }
  return outline.manuscriptId;
}

// Depth-first rows; the children of collapsed ids are left out.
export function outlineRows(outline: Outline, collapsed: ReadonlySet<string> = new Set()): Row[] {
  const rows: Row[] = [];
  const walk = (parent: string, level: number) => {
    for (const id of childIds(outline, parent)) {
      rows.push({ id, level, member: outline.members.get(id)! });
      if (!collapsed.has(id)) {
        walk(id, level + 1);
      }
    }
  };
  walk(outline.manuscriptId, 0);
  return rows;
}

// The order of a new last child of `parentId`.
export function nextChildOrder(outline: Outline, parentId: string): number {
  const orders = childIds(outline, parentId).map((id) => orderOf(outline.members.get(id)!.props));
  return orders.length === 0 ? ORDER_STEP : Math.max(...orders) + ORDER_STEP;
}

export interface Drop {
  parentId: string;
  order: number;
}

export const INSIDE_FROM = 0.25;
export const INSIDE_TO = 0.75;

function typeOf(outline: Outline, id: string): string {
  return id === outline.manuscriptId ? MANUSCRIPT_TYPE : (outline.members.get(id)?.object.type ?? '');
}

// Where `draggedId` lands when dropped on `targetId` at `fraction` of the
// target row's height (0 top, 1 bottom); null when the drop is refused.
export function dropPlace(outline: Outline, draggedId: string, targetId: string, fraction: number): Drop | null {
  const dragged = outline.members.get(draggedId);
  const target = outline.members.get(targetId);
  if (dragged === undefined || target === undefined || draggedId === targetId || isBelow(outline.members, targetId, draggedId)) {
    return null;
  }
  const type = dragged.object.type;
  if (canHold(target.object.type, type) && fraction >= INSIDE_FROM && fraction <= INSIDE_TO) {
    return { parentId: targetId, order: nextChildOrder({ ...outline, children: withoutDragged(outline, draggedId) }, targetId) };
  }
  const parentId = parentIdOf(outline, targetId);
  if (!canHold(typeOf(outline, parentId), type)) {
    return null;
  }
  const siblings = childIds(outline, parentId).filter((id) => id !== draggedId);
  const index = siblings.indexOf(targetId);
  const orderAt = (i: number) => orderOf(outline.members.get(siblings[i])!.props);
  const here = orderAt(index);
  if (fraction < 0.5) {
    return { parentId, order: index > 0 ? (orderAt(index - 1) + here) / 2 : here - HALF_STEP };
  }
  return { parentId, order: index < siblings.length - 1 ? (here + orderAt(index + 1)) / 2 : here + HALF_STEP };
}

function withoutDragged(outline: Outline, draggedId: string): Map<string, string[]> {
  return new Map([...outline.children].map(([parent, list]) => [parent, list.filter((id) => id !== draggedId)]));
}

// The sibling that "Move up" (-1) or "Move down" (+1) swaps orders with.
export function neighbour(outline: Outline, id: string, step: -1 | 1): string | null {
  const siblings = childIds(outline, parentIdOf(outline, id));
  const index = siblings.indexOf(id);
  return siblings[index + step] ?? null;
}

// The ids below `id` (depth first), itself excluded.
export function descendants(outline: Outline, id: string): string[] {
  const found: string[] = [];
  const walk = (parent: string) => {
    for (const child of childIds(outline, parent)) {
      found.push(child);
      walk(child);
    }
  };
  walk(id);
  return found;
}
