// The sidebar search's rules as pure functions: which objects a query keeps,
// in what order, what the filters leave, the snippet of a hit, and the
// settings and help sections that match.

import type { StoredObject } from '../../bridge/core';
import type { HelpSection } from '../../help/source';
import type { HaystackCache } from './haystacks';
import { SETTINGS_INDEX, type SettingsEntry } from './settings_index';

export interface SearchFilters {
  kind: string;
  container: string;
  tag: string;
  // "yyyy-mm-dd" or "".
  from: string;
  to: string;
}

export const NO_FILTERS: SearchFilters = { kind: '', container: '', tag: '', from: '', to: '' };

export const SETTINGS_HIT_LIMIT = 6;
export const HELP_HIT_LIMIT = 6;
const SNIPPET_BEFORE = 32;
const SNIPPET_AFTER = 72;
const ELLIPSIS = '…';

export function hasFilters(filters: SearchFilters): boolean {
  return Object.values(filters).some((value) => value !== '');
}

// The lower-cased words of a query, split on blanks.
export function queryWords(query: string): string[] {
  return query
    .toLowerCase()
    .split(/\s+/)
    .filter((word) => word !== '');
}

// The lists arrive newest first already, so the sort is mostly a check.
function newestFirst(objects: StoredObject[]): StoredObject[] {
  for (let i = 1; i < objects.length; i += 1) {
    if (objects[i - 1].updated_at < objects[i].updated_at) {
      return objects.sort((a, b) => b.updated_at - a.updated_at);
    }
  }
  return objects;
}

// The list the hits start from: with a query, the text search's answer
// narrowed to objects holding every word (the held full list stands in
// until the first answer comes); without one, the full list.
export function visibleObjects(query: string, answer: readonly StoredObject[] | null, all: readonly StoredObject[], cache: HaystackCache): StoredObject[] {
  const words = queryWords(query);
  if (words.length === 0) {
    return newestFirst([...all]);
  }
  return newestFirst(cache.holdingAll(answer ?? all, words));
}

// Whether the query of `words` only grew from the one of `before`: every
// earlier word lies inside a word of the new one, as when typing on. An object
// holding the new words then holds the earlier ones too.
function grewFrom(before: readonly string[], words: readonly string[]): boolean {
  return words.length > 0 && before.every((old) => words.some((word) => word.includes(old)));
}

// A text search's answer and the query it was asked for.
export interface HeldAnswer {
  query: string;
  objects: StoredObject[];
}

// The answer the hits of `query` start from: the held one while it lists
// every object the query can keep, that is while the query only grew from the
// one it answered; else none (the full list stands in until the next load).
export function answerFor(query: string, held: HeldAnswer | null): StoredObject[] | null {
  return held !== null && grewFrom(queryWords(held.query), queryWords(query)) ? held.objects : null;
}

// Narrows a list by a query as visibleObjects does, and while the query only
// grows over the same list, narrows the previous result instead of the whole
// list.
export class Narrowing {
  private last: { source: readonly StoredObject[]; words: string[]; found: StoredObject[] } | null = null;

  constructor(private readonly cache: HaystackCache) {}

  visible(query: string, answer: readonly StoredObject[] | null, all: readonly StoredObject[]): StoredObject[] {
    const source = answer ?? all;
    const words = queryWords(query);
    const last = this.last;
    const grown = last !== null && last.source === source && grewFrom(last.words, words);
    const found = visibleObjects(query, grown ? last.found : answer, all, this.cache);
    this.last = { source, words, found };
    return found;
  }
}

// Whether two lists hold the same objects, in the same order and at the same
// `updated_at`: an answer that changes nothing then keeps the list drawn.
export function sameObjects(a: readonly StoredObject[], b: readonly StoredObject[]): boolean {
  return a === b || (a.length === b.length && a.every((object, i) => object.id === b[i].id && object.updated_at === b[i].updated_at));
}

// An object's title trimmed and lower-cased.
export type LowerTitle = (object: StoredObject) => string;
const lowerTitle: LowerTitle = (object) => object.title.trim().toLowerCase();

// Objects titled exactly like the query first, the rest in their order.
export function exactTitleFirst(objects: readonly StoredObject[], query: string, titleOf: LowerTitle = lowerTitle): StoredObject[] {
  const wanted = query.trim().toLowerCase();
  const exact: StoredObject[] = [];
  const rest: StoredObject[] = [];
  for (const object of objects) {
    const equal = wanted !== '' && titleOf(object) === wanted;
    (equal ? exact : rest).push(object);
  }
  return exact.length === 0 ? rest : [...exact, ...rest];
}

// Local midnight starting the day "yyyy-mm-dd", or null for another text.
export function dayStart(day: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (match === null) {
    return null;
  }
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])).getTime();
}

// The next day's local midnight, by the calendar: a day may last 23 or 25
// hours when the clocks change.
export function dayEnd(day: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (match === null) {
    return null;
  }
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]) + 1).getTime();
}

// The ids below `containerId` at any depth; a parent loop ends the walk.
export function descendantIds(containerId: string, all: readonly StoredObject[]): Set<string> {
  const children = new Map<string, string[]>();
  for (const object of all) {
    if (object.parent_id !== null) {
      const list = children.get(object.parent_id) ?? [];
      list.push(object.id);
      children.set(object.parent_id, list);
    }
  }
  const found = new Set<string>();
  const queue = [...(children.get(containerId) ?? [])];
  while (queue.length > 0) {
    const id = queue.pop()!;
    if (found.has(id) || id === containerId) {
      continue;
    }
    found.add(id);
    queue.push(...(children.get(id) ?? []));
  }
  return found;
}

export function parseProps(props: string): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(props);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// The trimmed, non-empty texts of the props `tags` array.
export function objectTags(object: StoredObject): string[] {
  const tags = parseProps(object.props).tags;
  return Array.isArray(tags) ? tags.flatMap((tag) => (typeof tag === 'string' && tag.trim() !== '' ? [tag.trim()] : [])) : [];
}

// The objects of `visible` that the filters keep, hidden types left out.
export function keptByFilters(visible: readonly StoredObject[], all: readonly StoredObject[], filters: SearchFilters, hidden: (type: string) => boolean): StoredObject[] {
  const from = dayStart(filters.from);
  const to = dayEnd(filters.to);
  const below = filters.container === '' ? null : descendantIds(filters.container, all);
  return visible.filter(
    (object) =>
      !hidden(object.type) &&
      (filters.kind === '' || object.type === filters.kind) &&
      (below === null || below.has(object.id)) &&
      (filters.tag === '' || objectTags(object).includes(filters.tag)) &&
      (from === null || object.updated_at >= from) &&
      (to === null || object.updated_at < to),
  );
}

// The hits: hidden types out, then the filters, then exact titles first
// (with a query), looked for among the kept.
export function searchHits(
  visible: readonly StoredObject[],
  all: readonly StoredObject[],
  query: string,
  filters: SearchFilters,
  hidden: (type: string) => boolean,
): StoredObject[] {
  return exactTitleFirst(keptByFilters(visible, all, filters, hidden), query);
}

// A piece of the plain text around the first query word found, cut at
// blanks, with "…" where text was cut; null when no word occurs.
export function snippetOf(plainText: string, query: string): string | null {
  const text = plainText.replace(/\s+/g, ' ').trim();
  const lower = text.toLowerCase();
  let at = -1;
  for (const word of queryWords(query)) {
    const found = lower.indexOf(word);
    if (found >= 0 && (at < 0 || found < at)) {
      at = found;
    }
  }
  if (at < 0) {
    return null;
  }
  let start = Math.max(0, at - SNIPPET_BEFORE);
  let end = Math.min(text.length, at + SNIPPET_AFTER);
  if (start > 0) {
    const blank = text.indexOf(' ', start);
    if (blank >= 0 && blank < at) {
      start = blank + 1;
    }
  }
  if (end < text.length) {
    const blank = text.lastIndexOf(' ', end);
    if (blank > at) {
      end = blank;
    }
  }
  return `${start > 0 ? ELLIPSIS : ''}${text.slice(start, end)}${end < text.length ? ELLIPSIS : ''}`;
}

// Settings entries for a query: label starts with it (0), label holds it
// (1), hint (2), keywords (3); stable among equals, at most six. `translate`
// also lets the shown label and hint match.
export function settingsHits(query: string, translate: (text: string) => string = (text) => text): SettingsEntry[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === '') {
    return [];
  }
  const rankOf = (entry: SettingsEntry): number | null => {
    const labels = [entry.label.toLowerCase(), translate(entry.label).toLowerCase()];
    const hints = [entry.hint.toLowerCase(), translate(entry.hint).toLowerCase()];
    if (labels.some((label) => label.startsWith(wanted))) {
      return 0;
    }
    if (labels.some((label) => label.includes(wanted))) {
      return 1;
    }
    if (hints.some((hint) => hint.includes(wanted))) {
      return 2;
    }
    return entry.keywords.includes(wanted) ? 3 : null;
  };
  return SETTINGS_INDEX.flatMap((entry, order) => {
    const rank = rankOf(entry);
    return rank === null ? [] : [{ entry, rank, order }];
  })
    .sort((a, b) => a.rank - b.rank || a.order - b.order)
    .slice(0, SETTINGS_HIT_LIMIT)
    .map((hit) => hit.entry);
}

// Each help section's lower-cased page title, heading, text and keywords,
// made once per section rather than on every keystroke.
const lowered = new WeakMap<HelpSection, string[]>();
function lowerFields(section: HelpSection): string[] {
  let fields = lowered.get(section);
  if (fields === undefined) {
    fields = [section.pageTitle, section.heading, section.text, section.keywords].map((field) => field.toLowerCase());
    lowered.set(section, fields);
  }
  return fields;
}

// Help sections holding every query word in their page title, heading, text
// or keywords; ranked by the sum of the first field each word is found in.
export function helpHits(query: string, sections: readonly HelpSection[]): HelpSection[] {
  const words = queryWords(query);
  if (words.length === 0) {
    return [];
  }
  // A section headed by exactly the words asked for is always among the
  // shown hits, in its ranked place, so the cap never hides it behind
  // sections that merely mention those words in their page title.
  const phrase = words.join(' ');
  const hits: { section: HelpSection; headed: boolean; rank: number; order: number }[] = [];
  sections.forEach((section, order) => {
    const fields = lowerFields(section);
    let rank = 0;
    for (const word of words) {
      const field = fields.findIndex((text) => text.includes(word));
      if (field < 0) {
        return;
      }
      rank += field;
    }
    const headed = fields[1]!.includes(phrase) && queryWords(fields[1]!).join(' ') === phrase;
    hits.push({ section, headed, rank, order });
  });
  hits.sort((a, b) => a.rank - b.rank || a.order - b.order);
  const room = Math.max(0, HELP_HIT_LIMIT - hits.filter((hit) => hit.headed).length);
  const others = new Set(hits.filter((hit) => !hit.headed).slice(0, room));
  return hits
    .filter((hit) => hit.headed || others.has(hit))
    .slice(0, HELP_HIT_LIMIT)
    .map((hit) => hit.section);
}

export interface FilterChoices {
  kinds: string[];
  containers: { id: string; title: string }[];
  tags: string[];
}

const CHOICE_CONTAINER_TYPES = new Set(['space', 'folder', 'project']);

export function filterChoices(objects: readonly StoredObject[], hidden: (type: string) => boolean): FilterChoices {
  const kinds = [...new Set(objects.filter((o) => !hidden(o.type)).map((o) => o.type))].sort();
  const containers = objects
    .filter((o) => CHOICE_CONTAINER_TYPES.has(o.type))
    .map((o) => ({ id: o.id, title: o.title.trim() === '' ? 'Untitled' : o.title }))
    .sort((a, b) => a.title.localeCompare(b.title));
  const tags = [...new Set(objects.flatMap(objectTags))].sort();
  return { kinds, containers, tags };
}
