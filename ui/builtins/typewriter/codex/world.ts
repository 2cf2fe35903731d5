// The story world of one manuscript as the Codex and the Board read it:
// its codex entries, its scenes in reading order, and the props writes both
// tabs make (load, merge one change, save; once more after a "conflict").
import { errorText } from '../../../common/errors';
import type { ObjectChanges, ObjectDraft, ObjectQuery, PluginObject, PluginRelation } from '../../../plugins/corvane-plugin-api';
import { readProps, SCENE_TYPE, TYPEWRITER_ID } from '../model';
import { belongsTo, buildOutline, outlineRows } from '../outline';

export { MANUSCRIPT_KEY, readProps } from '../model';

export type CodexKind = 'character' | 'location' | 'plotline' | 'memo';
export const CODEX_KINDS: readonly CodexKind[] = ['character', 'location', 'plotline', 'memo'];

export const KIND_COLOURS: Readonly<Record<CodexKind, string>> = {
  character: 'var(--corvane-accent, #7557e8)',
  location: 'var(--corvane-success, #3d9970)',
  plotline: 'var(--corvane-warning, #e0a000)',
  memo: 'var(--corvane-highlight-purple, #8e6cc0)',
};

// How many objects of each kind a load reads.
export const LIMITS = { entry: 2000, beat: 2000, scene: 5000, part: 1000, chapter: 2000 } as const;

const TYPE_PREFIX = `${TYPEWRITER_ID}.`;

export function typeName(kind: string): string {
  return `${TYPE_PREFIX}${kind}`;
}

export function kindOf(object: { type: string }): string {
  return object.type.startsWith(TYPE_PREFIX) ? object.type.slice(TYPE_PREFIX.length) : '';
}

export type Props = Record<string, unknown>;

// The scenes in reading order: depth first through the outline (parts and
// chapters by `order`).
export function readingOrder(manuscriptId: string, members: readonly PluginObject[]): PluginObject[] {
  return outlineRows(buildOutline(manuscriptId, members))
    .map((row) => row.member.object)
    .filter((object) => object.type === SCENE_TYPE);
}

export interface WorldData {
  objects: {
    get(id: string): Promise<PluginObject | null>;
    create(draft: ObjectDraft): Promise<PluginObject>;
    update(id: string, changes: ObjectChanges, expectedUpdatedAt?: number): Promise<PluginObject>;
    move(id: string, parentId?: string): Promise<PluginObject>;
    trash(id: string): Promise<PluginObject | null>;
    query(query?: ObjectQuery): Promise<PluginObject[]>;
  };
  relations: {
    listForObjects(objectIds: string[]): Promise<Record<string, PluginRelation[]>>;
    create(fromId: string, toId: string, kind: string): Promise<PluginRelation>;
    delete(fromId: string, toId: string, kind: string): Promise<boolean>;
  };
}

// The live objects of `kind` that belong to the manuscript.
export async function membersOf(data: WorldData, manuscriptId: string, kind: keyof typeof LIMITS | CodexKind): Promise<PluginObject[]> {
  const limit = kind in LIMITS ? LIMITS[kind as keyof typeof LIMITS] : LIMITS.entry;
  const found = await data.objects.query({ type: typeName(kind), limit });
  return found.filter((object) => object.type === typeName(kind) && object.trashed_at === null && belongsTo(object, manuscriptId));
}

// The scenes of the manuscript in reading order.
export async function loadScenes(data: WorldData, manuscriptId: string): Promise<PluginObject[]> {
  const [parts, chapters, scenes] = await Promise.all([
    membersOf(data, manuscriptId, 'part'),
    membersOf(data, manuscriptId, 'chapter'),
    membersOf(data, manuscriptId, 'scene'),
  ]);
  return readingOrder(manuscriptId, [...parts, ...chapters, ...scenes]);
}

// Every relation touching `ids`, once each (by ends and kind).
export async function relationsOf(data: WorldData, ids: readonly string[]): Promise<PluginRelation[]> {
  if (ids.length === 0) {
    return [];
  }
  const answer = await data.relations.listForObjects([...ids]);
  const seen = new Set<string>();
  const out: PluginRelation[] = [];
  for (const list of Object.values(answer)) {
    for (const relation of list) {
      const key = `${relation.from_id}\n${relation.to_id}\n${relation.kind}`;
      if (!seen.has(key)) {
        seen.add(key);
        out.push(relation);
      }
    }
  }
  return out;
}

const SAVE_ATTEMPTS = 2;

// Loads the object, applies `change` to its current props and saves them
// with the fresh `updated_at`; a "conflict" (another writer between load and
// save) repeats this once. `change` may throw to refuse the write.
export async function mergeProps(data: Pick<WorldData, 'objects'>, id: string, change: (props: Props) => Props): Promise<PluginObject> {
  for (let attempt = 1; ; attempt += 1) {
    const object = await data.objects.get(id);
    if (object === null) {
      throw new Error('not_found');
    }
    try {
      return await data.objects.update(id, { props: JSON.stringify(change(readProps(object.props))) }, object.updated_at);
    } catch (error) {
      if (attempt >= SAVE_ATTEMPTS || !errorText(error).includes('conflict')) {
        throw error;
      }
    }
  }
}
