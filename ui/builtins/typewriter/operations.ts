// The writes of the Manuscript and Progress tabs. Props are always merged
// into the object's current copy, so a key written elsewhere meanwhile (the
// board's, the properties panel's) is kept.
import { errorText } from '../../common/errors';
import { toLineDocument } from '../../editor/content_format';
import type { PluginContext, PluginObject } from '../../plugins/corvane-plugin-api';
import { compiledMarkdown, compileManuscript, exportFileName, type Compiled } from './compile';
import { DOCX_MIME, manuscriptDocx } from './docx';
import { CHAPTER_TYPE, FONT_KEY, MANUSCRIPT_KEY, ORDER_KEY, PART_TYPE, readProps, SCENE_TYPE, UNTITLED_MANUSCRIPT } from './model';
import { nextChildOrder, ORDER_STEP, type Drop, type Outline } from './outline';
import { printManuscript } from './print';
import { saveSnapshot, type Snapshot } from './snapshots';
import type { Template } from './templates';
import { countWords, textLines } from './text';
import { formatMoment } from '../../i18n/format';

export const POV = 'tw.pov';
export const PRESENT = 'tw.present';
export const SET_IN = 'tw.setIn';
export const COVERS = 'tw.covers';
const SAVED_NOTICE_MS = 8000;

type Patch = Record<string, unknown | undefined>;

function isConflict(error: unknown): boolean {
  return /conflict/i.test(errorText(error));
}

// Loads the object, merges `patch` (undefined removes a key) and saves with
// its `updated_at`; a conflict with a save made in between is tried once more.
export async function mergeProps(api: PluginContext, id: string, patch: Patch): Promise<PluginObject> {
  for (let attempt = 0; ; attempt++) {
    const object = await api.data.objects.get(id);
    if (object === null) {
      throw new Error(api.i18n.t('Object {id} was not found.', { id }));
    }
    const props = readProps(object.props);
    for (const [key, value] of Object.entries(patch)) {
      if (value === undefined) {
        delete props[key];
      } else {
        props[key] = value;
      }
    }
    try {
      return await api.data.objects.update(id, { props: JSON.stringify(props) }, object.updated_at);
    } catch (error) {
      if (attempt > 0 || !isConflict(error)) {
        throw error;
      }
    }
  }
}

const NEW_TITLES: Readonly<Record<string, string>> = { [PART_TYPE]: 'New part', [CHAPTER_TYPE]: 'New chapter', [SCENE_TYPE]: 'New scene' };

export async function addMember(api: PluginContext, outline: Outline, manuscript: PluginObject, type: string, parentId: string): Promise<PluginObject> {
  const props: Record<string, unknown> = { [MANUSCRIPT_KEY]: outline.manuscriptId, [ORDER_KEY]: nextChildOrder(outline, parentId) };
  const font = readProps(manuscript.props)[FONT_KEY];
  if (type === SCENE_TYPE && typeof font === 'string' && font !== '') {
    props[FONT_KEY] = font;
  }
  return api.data.objects.create({ type, title: api.i18n.t(NEW_TITLES[type] ?? 'Untitled'), props: JSON.stringify(props), parentId });
}

export async function applyTemplate(api: PluginContext, manuscriptId: string, template: Template): Promise<void> {
  for (const [actIndex, act] of template.acts.entries()) {
    const part = await api.data.objects.create({
      type: PART_TYPE,
      title: act.title,
      parentId: manuscriptId,
      props: JSON.stringify({ [MANUSCRIPT_KEY]: manuscriptId, [ORDER_KEY]: (actIndex + 1) * ORDER_STEP }),
    });
    for (const [beatIndex, beat] of act.beats.entries()) {
      await api.data.objects.create({
        type: CHAPTER_TYPE,
        title: beat.title,
        parentId: part.id,
        props: JSON.stringify({ [MANUSCRIPT_KEY]: manuscriptId, [ORDER_KEY]: (beatIndex + 1) * ORDER_STEP, synopsis: beat.synopsis }),
      });
    }
  }
}

export async function moveMember(api: PluginContext, outline: Outline, id: string, drop: Drop): Promise<void> {
  const member = outline.members.get(id);
  if (member === undefined) {
    return;
  }
  if ((member.object.parent_id ?? outline.manuscriptId) !== drop.parentId) {
    await api.data.objects.move(id, drop.parentId);
  }
  await mergeProps(api, id, { [MANUSCRIPT_KEY]: outline.manuscriptId, [ORDER_KEY]: drop.order });
}

// Swaps the orders of two siblings; the second is loaded again before its save.
export async function swapOrders(api: PluginContext, outline: Outline, first: string, second: string): Promise<void> {
  const a = outline.members.get(first);
  const b = outline.members.get(second);
  if (a === undefined || b === undefined) {
    return;
  }
  const orderA = a.props[ORDER_KEY];
  const orderB = b.props[ORDER_KEY];
  await mergeProps(api, first, { [ORDER_KEY]: typeof orderB === 'number' ? orderB : 0 });
  await mergeProps(api, second, { [ORDER_KEY]: typeof orderA === 'number' ? orderA : 0 });
}

// Links `toId` as the only relation of `kind` from the scene.
export async function setSingleRelation(api: PluginContext, sceneId: string, kind: string, toId: string | null): Promise<void> {
  const relations = await api.data.relations.list(sceneId);
  for (const relation of relations) {
    if (relation.kind === kind && relation.from_id === sceneId && relation.to_id !== toId) {
      await api.data.relations.delete(sceneId, relation.to_id, kind);
    }
  }
  if (toId !== null && !relations.some((relation) => relation.kind === kind && relation.from_id === sceneId && relation.to_id === toId)) {
    await api.data.relations.create(sceneId, toId, kind);
  }
}

// Answers the notice to show.
export function snapshotNow(api: PluginContext, object: PluginObject, now: Date): string {
  const lines = textLines(object.content);
  const words = countWords(lines);
  if (!saveSnapshot(api.storage, object.id, { at: now.toISOString(), words, lines })) {
    throw new Error(api.i18n.t('The snapshot could not be saved: the page storage is full.'));
  }
  return api.i18n.t('Snapshot saved — {n} words.', { n: words.toLocaleString(api.i18n.locale) });
}

export function snapshotTime(api: PluginContext, snapshot: Snapshot): string {
  return formatMoment(new Date(snapshot.at), api.i18n.locale);
}

export async function openSnapshot(api: PluginContext, object: PluginObject, snapshot: Snapshot): Promise<void> {
  const title = object.title.trim() === '' ? api.i18n.t('Untitled') : object.title;
  const note = await api.data.objects.create({
    type: 'note',
    title: api.i18n.t('{title} — snapshot {when}', { title, when: snapshotTime(api, snapshot) }),
    content: toLineDocument(snapshot.lines.join('\n')),
    props: '{}',
  });
  await api.ui.openObject(note.id);
}

function manuscriptTitle(api: PluginContext, manuscript: PluginObject, fallback: string): string {
  return manuscript.title.trim() === '' ? api.i18n.t(fallback) : manuscript.title;
}

export function compileFor(api: PluginContext, outline: Outline): Compiled {
  return compileManuscript(outline, api.i18n.t('Untitled'));
}

export async function compileToNote(api: PluginContext, manuscript: PluginObject, outline: Outline): Promise<void> {
  const markdown = compiledMarkdown(manuscriptTitle(api, manuscript, UNTITLED_MANUSCRIPT), compileFor(api, outline), api.i18n.t('Notes'));
  const note = await api.data.objects.create({
    type: 'note',
    title: api.i18n.t('{title} — compiled', { title: manuscriptTitle(api, manuscript, 'Manuscript') }),
    content: toLineDocument(markdown),
    props: '{}',
  });
  await api.ui.openObject(note.id);
}

export async function exportWord(api: PluginContext, manuscript: PluginObject, outline: Outline): Promise<void> {
  const title = manuscriptTitle(api, manuscript, 'Manuscript');
  const base64 = await manuscriptDocx(title, compileFor(api, outline), api.i18n.t('Notes'));
  const path = await api.ui.exportBinaryAs(exportFileName(title, '.docx'), base64, DOCX_MIME);
  if (path !== null) {
    api.ui.notice(api.i18n.t('Saved to {path}', { path }), { timeoutMs: SAVED_NOTICE_MS });
  }
}

export async function printWhole(api: PluginContext, manuscript: PluginObject, outline: Outline): Promise<void> {
  const title = manuscriptTitle(api, manuscript, UNTITLED_MANUSCRIPT);
  if (!(await printManuscript(title, compileFor(api, outline), api.i18n.t('Notes')))) {
    throw new Error(api.i18n.t('Printing is not available in this host.'));
  }
}
