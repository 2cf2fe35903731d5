// The typewriter's commands: "Set up Typewriter" installs the types, and
// "New manuscript" makes a manuscript.
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { installTypes, isRecord, MANUSCRIPT_TYPE, TYPE_MODELS, TYPEWRITER_ID, UNTITLED_MANUSCRIPT, type TypesData } from './model';

export interface CommandData extends TypesData {
  objects: { create(draft: { type: string; title: string; props?: string; parentId?: string | null }): Promise<PluginObject> };
}

export async function setUpTypewriter(data: TypesData): Promise<{ pluginId: string; typeCount: number; types: string[] }> {
  const types = await installTypes(data);
  return { pluginId: TYPEWRITER_ID, typeCount: TYPE_MODELS.length, types };
}

export async function newManuscript(data: CommandData, input: unknown): Promise<PluginObject> {
  await installTypes(data).catch(() => undefined);
  const fields = isRecord(input) ? input : {};
  const title = (typeof fields.title === 'string' ? fields.title.trim() : '') || UNTITLED_MANUSCRIPT;
  const parentId = typeof fields.parentId === 'string' && fields.parentId !== '' ? fields.parentId : undefined;
  return data.objects.create({ type: MANUSCRIPT_TYPE, title, props: '{}', parentId });
}
