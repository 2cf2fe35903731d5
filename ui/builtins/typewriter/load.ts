// Reading one manuscript for the tabs: the manuscript with its parts,
// chapters and scenes, and (asked for once those are painted) its codex
// entries and the scenes' links.
import type { PluginContext, PluginObject, PluginRelation } from '../../plugins/corvane-plugin-api';
import { CHAPTER_TYPE, CHARACTER_TYPE, LOCATION_TYPE, PART_TYPE, PLOTLINE_TYPE, SCENE_TYPE } from './model';
import { belongsTo } from './outline';

const MEMBER_QUERIES: readonly [string, number][] = [
  [PART_TYPE, 1000],
  [CHAPTER_TYPE, 2000],
  [SCENE_TYPE, 5000],
];
const CODEX_QUERIES: readonly [string, number][] = [
  [CHARACTER_TYPE, 2000],
  [LOCATION_TYPE, 2000],
  [PLOTLINE_TYPE, 2000],
];

export interface ManuscriptData {
  manuscript: PluginObject;
  members: PluginObject[];
  characters: PluginObject[];
  locations: PluginObject[];
  plotlines: PluginObject[];
  relations: Record<string, PluginRelation[]>;
  // Whether the codex entries and relations above are loaded yet.
  linksLoaded: boolean;
}

async function queryOwn(api: PluginContext, id: string, queries: readonly [string, number][]): Promise<PluginObject[]> {
  const lists = await Promise.all(queries.map(([type, limit]) => api.data.objects.query({ type, limit })));
  return lists.flat().filter((object) => belongsTo(object, id));
}

// The manuscript and its parts, chapters and scenes; null when it is gone.
export async function loadManuscript(api: PluginContext, id: string): Promise<ManuscriptData | null> {
  const [manuscript, members] = await Promise.all([api.data.objects.get(id), queryOwn(api, id, MEMBER_QUERIES)]);
  if (manuscript === null || manuscript.trashed_at !== null) {
    return null;
  }
  return { manuscript, members, characters: [], locations: [], plotlines: [], relations: {}, linksLoaded: false };
}

// The codex entries and the scenes' relations, which the outline draws once they come.
export async function loadLinks(api: PluginContext, id: string, members: readonly PluginObject[]): Promise<Omit<ManuscriptData, 'manuscript' | 'members'>> {
  const scenes = members.filter((object) => object.type === SCENE_TYPE).map((object) => object.id);
  const [codex, relations] = await Promise.all([queryOwn(api, id, CODEX_QUERIES), scenes.length === 0 ? {} : api.data.relations.listForObjects(scenes)]);
  return {
    characters: codex.filter((object) => object.type === CHARACTER_TYPE),
    locations: codex.filter((object) => object.type === LOCATION_TYPE),
    plotlines: codex.filter((object) => object.type === PLOTLINE_TYPE),
    relations,
    linksLoaded: true,
  };
}
