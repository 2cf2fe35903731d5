// Where an object may be moved: the destinations the move dialog offers,
// with their paths and grouping, and the dialog's filter.
import type { StoredObject } from '../../bridge/core';
import type { TypeRules } from '../objects';
import { isContainer } from '../objects';
import { ancestorIds, indexTree, isInside } from './tree_model';

export type CandidateGroup = 'top' | 'projects' | 'folders' | 'other';

// id null stands for the top level.
export interface MoveCandidate {
  id: string | null;
  title: string;
  path: string;
  group: CandidateGroup;
}

const GROUP_ORDER: readonly CandidateGroup[] = ['top', 'projects', 'folders', 'other'];
const PATH_SEPARATOR = ' / ';

function groupOf(type: string): CandidateGroup {
  if (type === 'project') {
    return 'projects';
  }
  return type === 'folder' ? 'folders' : 'other';
}

function collatorFor(locale: string): Intl.Collator {
  try {
    return new Intl.Collator(locale, { sensitivity: 'base' });
  } catch {
    // A malformed locale tag must not take the dialog down.
    return new Intl.Collator(undefined, { sensitivity: 'base' });
  }
}

export function moveCandidates(
  object: StoredObject,
  objects: readonly StoredObject[],
  rules: TypeRules,
  locale: string,
  texts: { untitled: string; topLevel: string },
): MoveCandidate[] {
  const index = indexTree(objects);
  const titleOf = (o: StoredObject): string => (o.title.trim() === '' ? texts.untitled : o.title);
  const found: MoveCandidate[] = objects
    .filter((c) => isContainer(c.type, rules) && c.id !== object.id && c.id !== object.parent_id && !isInside(c.id, object.id, index))
    .map((c) => ({
      id: c.id,
      title: titleOf(c),
      path: ancestorIds(c.id, index, Number.POSITIVE_INFINITY)
        .map((id) => titleOf(index.byId.get(id)!))
        .join(PATH_SEPARATOR),
      group: groupOf(c.type),
    }));

  // Two top-level destinations with the same title would look alike; the
  // path tells them apart.
  const titleCounts = new Map<string, number>();
  for (const c of found) {
    titleCounts.set(c.title, (titleCounts.get(c.title) ?? 0) + 1);
  }
  for (const c of found) {
    if (c.path === '' && (titleCounts.get(c.title) ?? 0) > 1) {
      c.path = texts.topLevel;
    }
  }

  const collator = collatorFor(locale);
  found.sort(
    (a, b) =>
      GROUP_ORDER.indexOf(a.group) - GROUP_ORDER.indexOf(b.group) || collator.compare(a.title, b.title) || collator.compare(a.path, b.path),
  );
  if (object.parent_id !== null) {
    found.unshift({ id: null, title: texts.topLevel, path: '', group: 'top' });
  }
  return found;
}

export function foldText(text: string): string {
  return text
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/ł/g, 'l');
}

export function filterCandidates(list: readonly MoveCandidate[], filter: string): MoveCandidate[] {
  const words = foldText(filter).split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) {
    return [...list];
  }
  return list.filter((c) => {
    const title = foldText(c.title);
    const path = foldText(c.path);
    return words.every((w) => title.includes(w) || path.includes(w));
  });
}
