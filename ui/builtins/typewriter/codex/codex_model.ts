// The Codex's rules, free of the page: which scene links an entry kind has,
// what linking a scene changes, the related-characters list (and the free
// text it may hold instead), and the repair of doubled POV and setting links.
import type { PluginObject, PluginRelation } from '../../../plugins/corvane-plugin-api';
import { kindOf, readProps, type CodexKind } from './world';

export const POV = 'tw.pov';
export const PRESENT = 'tw.present';
export const SET_IN = 'tw.setIn';
export const COVERS = 'tw.covers';

// A scene link section of an entry page. `fromScene`: the relation runs from
// the scene to the entry (else from the entry to the scene). `single`: a
// scene holds at most one such relation.
export interface SceneLink {
  relation: string;
  label: string;
  fromScene: boolean;
  single: boolean;
}

export const SCENE_LINKS: Readonly<Record<CodexKind, readonly SceneLink[]>> = {
  character: [
    { relation: POV, label: 'POV of scenes', fromScene: true, single: true },
    { relation: PRESENT, label: 'Present in scenes', fromScene: true, single: false },
  ],
  location: [{ relation: SET_IN, label: 'Setting for scenes', fromScene: true, single: true }],
  plotline: [{ relation: COVERS, label: 'Covers scenes', fromScene: false, single: false }],
  memo: [],
};

export interface RelationEnds {
  from: string;
  to: string;
  kind: string;
}

function ends(relation: PluginRelation): RelationEnds {
  return { from: relation.from_id, to: relation.to_id, kind: relation.kind };
}

// The ids of the scenes `link` joins to the entry.
export function linkedSceneIds(entryId: string, link: SceneLink, relations: readonly PluginRelation[]): Set<string> {
  const ids = new Set<string>();
  for (const relation of relations) {
    if (relation.kind !== link.relation) {
      continue;
    }
    if (link.fromScene && relation.to_id === entryId) {
      ids.add(relation.from_id);
    } else if (!link.fromScene && relation.from_id === entryId) {
      ids.add(relation.to_id);
    }
  }
  return ids;
}

// What linking `sceneId` to the entry writes: the new relation, and for a
// one-per-scene link every other such relation of that scene to remove.
export function linkPlan(sceneId: string, entryId: string, link: SceneLink, relations: readonly PluginRelation[]): { create: RelationEnds; remove: RelationEnds[] } {
  const create = link.fromScene ? { from: sceneId, to: entryId, kind: link.relation } : { from: entryId, to: sceneId, kind: link.relation };
  const remove = link.single
    ? relations.filter((r) => r.kind === link.relation && r.from_id === sceneId && r.to_id !== entryId).map(ends)
    : [];
  return { create, remove };
}

// The relations to delete so that no scene holds more than one POV or one
// setting: the one to the smallest target id stays.
export function repairPlan(relations: readonly PluginRelation[]): RelationEnds[] {
  const groups = new Map<string, PluginRelation[]>();
  for (const relation of relations) {
    if (relation.kind === POV || relation.kind === SET_IN) {
      const key = `${relation.kind}\n${relation.from_id}`;
      groups.set(key, [...(groups.get(key) ?? []), relation]);
    }
  }
  const remove: RelationEnds[] = [];
  for (const group of groups.values()) {
    const targets = [...new Set(group.map((r) => r.to_id))].sort();
    for (const target of targets.slice(1)) {
      remove.push({ from: group[0].from_id, to: target, kind: group[0].kind });
    }
  }
  return remove;
}

// The scenes an entry appears in, in reading order: covered scenes for a
// plotline, else scenes with a POV, presence or setting link to it.
export function appearsIn(entry: PluginObject, scenes: readonly PluginObject[], relations: readonly PluginRelation[]): PluginObject[] {
  const kind = kindOf(entry) as CodexKind;
  const links = kind === 'plotline' ? SCENE_LINKS.plotline : [...SCENE_LINKS.character, ...SCENE_LINKS.location];
  const ids = new Set<string>();
  for (const link of links) {
    for (const id of linkedSceneIds(entry.id, link, relations)) {
      ids.add(id);
    }
  }
  return scenes.filter((scene) => ids.has(scene.id));
}

// The entries of a kind whose title holds `filter` (case-insensitive), by title.
export function listedEntries(entries: readonly PluginObject[], filter: string): PluginObject[] {
  const wanted = filter.trim().toLowerCase();
  return entries
    .filter((entry) => wanted === '' || entry.title.toLowerCase().includes(wanted))
    .sort((a, b) => a.title.localeCompare(b.title) || (a.id < b.id ? -1 : 1));
}

// ---- related characters ----

export interface RelatedEntry {
  toId: string;
  label: string;
}

// The `related` prop as the Codex reads it: a list (JSON text of a list, or
// a list written by another client), or free text someone typed into it.
export type Related = { kind: 'list'; items: unknown[]; entries: RelatedEntry[] } | { kind: 'text'; text: string };

function relatedEntry(item: unknown): RelatedEntry | null {
  if (item === null || typeof item !== 'object' || Array.isArray(item)) {
    return null;
  }
  const { toId, label } = item as Record<string, unknown>;
  return typeof toId === 'string' ? { toId, label: typeof label === 'string' ? label : '' } : null;
}

function asList(items: unknown[]): Related {
  return { kind: 'list', items, entries: items.map(relatedEntry).filter((entry): entry is RelatedEntry => entry !== null) };
}

export function readRelated(value: unknown): Related {
  if (value === undefined || value === null) {
    return asList([]);
  }
  if (Array.isArray(value)) {
    return asList(value);
  }
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  if (text.trim() === '') {
    return asList([]);
  }
  try {
    const parsed: unknown = JSON.parse(text);
    if (Array.isArray(parsed)) {
      return asList(parsed);
    }
  } catch {
    // Not JSON: free text.
  }
  return { kind: 'text', text };
}

export const FREE_TEXT_ERROR = '"Related" holds free text, which is kept as it is. Clear it in the properties panel to link characters here.';

export class FreeTextError extends Error {
  constructor() {
    super(FREE_TEXT_ERROR);
  }
}

// The props with {toId, trimmed label} appended to `related`; refused
// (FreeTextError) when `related` holds free text, which stays untouched.
export function withRelatedAdded(props: Record<string, unknown>, toId: string, label: string): Record<string, unknown> {
  const related = readRelated(props.related);
  if (related.kind === 'text') {
    throw new FreeTextError();
  }
  return { ...props, related: JSON.stringify([...related.items, { toId, label: label.trim() }]) };
}

// The props without the related entries pointing at `toId`; free text stays.
export function withRelatedRemoved(props: Record<string, unknown>, toId: string): Record<string, unknown> {
  const related = readRelated(props.related);
  if (related.kind === 'text') {
    throw new FreeTextError();
  }
  return { ...props, related: JSON.stringify(related.items.filter((item) => relatedEntry(item)?.toId !== toId)) };
}

// The characters whose own list points at `characterId`, with their labels.
export function linkedFrom(characters: readonly PluginObject[], characterId: string): { character: PluginObject; label: string }[] {
  const out: { character: PluginObject; label: string }[] = [];
  for (const character of characters) {
    if (character.id === characterId) {
      continue;
    }
    const related = readRelated(readProps(character.props).related);
    const entry = related.kind === 'list' ? related.entries.find((e) => e.toId === characterId) : undefined;
    if (entry !== undefined) {
      out.push({ character, label: entry.label });
    }
  }
  return out;
}
