// Matching wiki-link targets to objects, the link menu's candidates and the
// backlinks of an object. Everything works on the object list the object page
// keeps (newest `updated_at` first) and needs no back-end call.

import type { Relation } from '../../bridge/core';
import { t } from '../../i18n';
import { contentPlainText } from '../plain_text';

// The fields of an object these rules read. `props` is the store's JSON text
// (or an already parsed record).
export interface LinkObject {
  id: string;
  title: string;
  content: string;
  props: string | Record<string, unknown> | null;
  updated_at: number;
}

export const SUGGESTION_LIMIT = 8;

// The props arrays whose strings also name an object.
const KEY_ARRAYS = ['aliases', 'previousTitles', 'titleAliases'] as const;

// Trimmed, runs of white space as one blank, lower-cased in the page's locale.
export function normalizeLinkText(text: string): string {
  return text.trim().replace(/\s+/g, ' ').toLocaleLowerCase();
}

function parseProps(props: LinkObject['props']): Record<string, unknown> {
  if (props !== null && typeof props === 'object') {
    return props;
  }
  if (typeof props !== 'string' || props === '') {
    return {};
  }
  try {
    const parsed: unknown = JSON.parse(props);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// Keys, plain text and links are derived per object record; the list hands
// the same records around until it reloads, so these caches stay small.
const keyCache = new WeakMap<LinkObject, ReadonlySet<string>>();
const textCache = new WeakMap<LinkObject, string>();

// The normalised names an object answers to: id, title, aliases, former
// titles and title aliases; non-strings and empty keys are skipped.
export function objectKeys(object: LinkObject): ReadonlySet<string> {
  const cached = keyCache.get(object);
  if (cached !== undefined) {
    return cached;
  }
  const keys = new Set<string>();
  const add = (value: unknown) => {
    if (typeof value === 'string') {
      const key = normalizeLinkText(value);
      if (key !== '') {
        keys.add(key);
      }
    }
  };
  add(object.id);
  add(object.title);
  const props = parseProps(object.props);
  for (const name of KEY_ARRAYS) {
    const list = props[name];
    if (Array.isArray(list)) {
      list.forEach(add);
    }
  }
  keyCache.set(object, keys);
  return keys;
}

function cached<V>(cache: WeakMap<LinkObject, V>, object: LinkObject, make: (object: LinkObject) => V): V {
  let value = cache.get(object);
  if (value === undefined) {
    value = make(object);
    cache.set(object, value);
  }
  return value;
}

function plainTextOf(object: LinkObject): string {
  return cached(textCache, object, (o) => contentPlainText(o.content));
}

const WIKI_LINK = /\[\[([^\]|]*)(?:\|[^\]]*)?\]\]/g;

// The link targets in a text, in order. A target holding "#" after its first
// character also counts with the part before the first "#" (when that part
// is not empty), right after the whole.
export function linksInText(text: string): string[] {
  const targets: string[] = [];
  for (const match of text.matchAll(WIKI_LINK)) {
    const target = match[1].trim();
    if (target === '') {
      continue;
    }
    targets.push(target);
    // A "#" first is part of the name (the page before it would be empty).
    const hash = target.indexOf('#');
    if (hash > 0) {
      const page = target.slice(0, hash).trim();
      if (page !== '' && page !== target) {
        targets.push(page);
      }
    }
  }
  return targets;
}

const titleCache = new WeakMap<LinkObject, string>();

// The normalised title, computed once per object record (so once per list
// load, not once per key typed in the link menu).
function normalizedTitle(object: LinkObject): string {
  return cached(titleCache, object, (o) => normalizeLinkText(o.title));
}

// The lookups of one list, built the first time a target is resolved in it:
// each normalised title and each key to the first object (the newest) that
// has it. Lists are never changed in place (a change is a new list), so an
// index lives as long as its list.
interface LinkIndex<T> {
  byTitle: Map<string, T>;
  byKey: Map<string, T> | null;
}

const indexCache = new WeakMap<readonly LinkObject[], LinkIndex<LinkObject>>();

function linkIndex<T extends LinkObject>(objects: readonly T[]): LinkIndex<T> {
  let index = indexCache.get(objects) as LinkIndex<T> | undefined;
  if (index === undefined) {
    const byTitle = new Map<string, T>();
    for (const object of objects) {
      const title = normalizedTitle(object);
      if (!byTitle.has(title)) {
        byTitle.set(title, object);
      }
    }
    index = { byTitle, byKey: null };
    indexCache.set(objects, index as LinkIndex<LinkObject>);
  }
  return index;
}

// Keys are needed only for targets that name no title, so they are indexed
// on the first such target.
function firstWithKey<T extends LinkObject>(key: string, objects: readonly T[]): T | null {
  const index = linkIndex(objects);
  if (index.byKey === null) {
    const byKey = new Map<string, T>();
    for (const object of objects) {
      for (const name of objectKeys(object)) {
        if (!byKey.has(name)) {
          byKey.set(name, object);
        }
      }
    }
    index.byKey = byKey;
  }
  return index.byKey.get(key) ?? null;
}

// The object a link target names, or null. Titles win over other keys; among
// equals the first in the list (the newest) wins.
export function resolveWikiLink<T extends LinkObject>(target: string, objects: readonly T[]): T | null {
  const wanted = normalizeLinkText(target);
  if (wanted === '') {
    return null;
  }
  const byTitle = linkIndex(objects).byTitle.get(wanted);
  if (byTitle !== undefined) {
    return byTitle;
  }
  const byKey = firstWithKey(wanted, objects);
  if (byKey !== null) {
    return byKey;
  }
  const hash = target.trim().indexOf('#');
  if (hash > 0) {
    const page = normalizeLinkText(target.trim().slice(0, hash));
    if (page !== '' && page !== wanted) {
      return firstWithKey(page, objects);
    }
  }
  return null;
}

// A list's titled objects, newest first and then by id: the order within
// each rank of the link menu. Sorted once per list.
const newestCache = new WeakMap<readonly LinkObject[], readonly LinkObject[]>();

function newestFirst<T extends LinkObject>(objects: readonly T[]): readonly T[] {
  let sorted = newestCache.get(objects) as readonly T[] | undefined;
  if (sorted === undefined) {
    sorted = objects
      .filter((object) => normalizedTitle(object) !== '')
      .sort((a, b) => (a.updated_at !== b.updated_at ? b.updated_at - a.updated_at : a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    newestCache.set(objects, sorted);
  }
  return sorted;
}

// Candidates for the link menu: other objects with a title, those whose title
// starts with the filter before those holding it elsewhere, newest first
// within a rank, then by id. The list is walked in that order, so the walk
// ends once `limit` titles starting with the filter are found: a key typed
// in the menu costs the rows it finds, however long the list.
export function suggestLinkTargets<T extends LinkObject>(
  filter: string,
  objects: readonly T[],
  openId: string | null = null,
  limit = SUGGESTION_LIMIT,
): T[] {
  if (limit <= 0) {
    return [];
  }
  const wanted = normalizeLinkText(filter);
  const starts: T[] = [];
  const inner: T[] = [];
  for (const object of newestFirst(objects)) {
    if (object.id === openId) {
      continue;
    }
    const title = normalizedTitle(object);
    if (title.startsWith(wanted)) {
      starts.push(object);
      if (starts.length === limit) {
        break;
      }
    } else if (inner.length < limit && title.includes(wanted)) {
      inner.push(object);
    }
  }
  return starts.concat(inner).slice(0, limit);
}

export interface Backlink<T extends LinkObject = LinkObject> {
  source: T;
  // The line of the source holding the link, or the English relation label.
  context: string;
  fromRelation: boolean;
  // The link target as written, or the relation kind.
  target: string;
}

const RELATION_LABELS: Readonly<Record<string, string>> = {
  links_to: 'Links here',
  depends_on: 'Depends on this',
  blocks: 'Blocked by this',
};

// The English label of a relation kind (translate when showing it).
export function relationLabel(kind: string): string {
  return RELATION_LABELS[kind] ?? 'Links here';
}

function contextLine(text: string, key: string, target: string): string {
  for (const line of text.split('\n')) {
    if (linksInText(line).some((found) => normalizeLinkText(found) === key)) {
      return line.trim();
    }
  }
  return `[[${target}]]`;
}

// The objects pointing at `open`: by a wiki link in their content or by a
// relation to it (never by being its child). One entry per source, a relation
// taking the place of a link; sorted by source title.
export function findBacklinks<T extends LinkObject>(
  open: LinkObject,
  objects: readonly T[],
  relations: readonly Relation[],
): Backlink<T>[] {
  const keys = objectKeys(open);
  const entries: Backlink<T>[] = [];
  const bySource = new Map<string, number>();
  for (const source of objects) {
    if (source.id === open.id) {
      continue;
    }
    const text = plainTextOf(source);
    if (!text.includes('[[')) {
      continue;
    }
    const target = linksInText(text).find((found) => keys.has(normalizeLinkText(found)));
    if (target !== undefined) {
      bySource.set(source.id, entries.length);
      entries.push({ source, context: contextLine(text, normalizeLinkText(target), target), fromRelation: false, target });
    }
  }
  const listed = new Map(objects.map((object) => [object.id, object]));
  const replaced = new Set<string>();
  for (const relation of relations) {
    const source = listed.get(relation.from_id);
    if (relation.to_id !== open.id || relation.from_id === open.id || relation.kind === 'in' || source === undefined) {
      continue;
    }
    if (replaced.has(source.id)) {
      continue;
    }
    replaced.add(source.id);
    const entry: Backlink<T> = { source, context: relationLabel(relation.kind), fromRelation: true, target: relation.kind };
    const at = bySource.get(source.id);
    if (at === undefined) {
      bySource.set(source.id, entries.length);
      entries.push(entry);
    } else {
      entries[at] = entry;
    }
  }
  return entries.sort((a, b) => a.source.title.localeCompare(b.source.title));
}

// The title the editor shows for a link: the resolved object's title, or
// null when the target names nothing.
export function wikiLinkTitle(target: string, objects: readonly LinkObject[]): string | null {
  const found = resolveWikiLink(target, objects);
  if (found === null) {
    return null;
  }
  return found.title.trim() === '' ? t('Untitled note') : found.title;
}

// The notice for following a link that names nothing.
export function unresolvedLinkNotice(target: string): string {
  return t('No note found for [[{target}]].', { target });
}
