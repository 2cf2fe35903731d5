// The Codex tab: the characters, locations, plotlines and memos of one
// manuscript, each with its fields, its notes and its links to scenes.
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { errorText } from '../../../common/errors';
import { parseTypeSchema, type TypeSchema } from '../../../common/type_schema';
import type { DocumentBlock, PluginContext, PluginObject, PluginRelation } from '../../../plugins/corvane-plugin-api';
import type { PluginContext as HostContext } from '../../../plugins/types';
import { FieldEditor } from '../../properties/field_editor';
import type { PropertiesData } from '../../properties/data';
import { setKey } from '../../properties/fields';
import { PanelSaver } from '../../properties/panel_saver';
import {
  appearsIn,
  FreeTextError,
  linkedFrom,
  linkedSceneIds,
  linkPlan,
  listedEntries,
  readRelated,
  repairPlan,
  SCENE_LINKS,
  withRelatedAdded,
  withRelatedRemoved,
  type SceneLink,
} from './codex_model';
import {
  CODEX_KINDS,
  KIND_COLOURS,
  loadScenes,
  MANUSCRIPT_KEY,
  membersOf,
  mergeProps,
  readProps,
  relationsOf,
  typeName,
  type CodexKind,
  type Props,
  type WorldData,
} from './world';
import './codex.css';
import { Select } from '../../../shell/components/Select';

export interface TabProps {
  context: PluginContext;
  manuscriptId: string;
  // Opens an object's page; the plugin interface's by default.
  openObject?(id: string): void;
}

// A change to the store: its error shows, and what the store then holds is loaded again.
export function useStoreAction(reload: () => Promise<void>, setError: (text: string) => void): (work: () => Promise<unknown>) => Promise<void> {
  return useCallback(
    async (work: () => Promise<unknown>) => {
      setError('');
      try {
        await work();
      } catch (cause) {
        setError(errorText(cause));
      }
      await reload();
    },
    [reload, setError],
  );
}

export function opener(context: PluginContext, openObject: TabProps['openObject']): (id: string) => void {
  return openObject ?? ((id) => void context.ui.openObject(id));
}

type T = (text: string, values?: Record<string, unknown>) => string;

const KIND_LABELS: Readonly<Record<CodexKind, string>> = { character: 'Characters', location: 'Locations', plotline: 'Plotlines', memo: 'Memos' };
const NEW_LABELS: Readonly<Record<CodexKind, string>> = { character: '+ New character', location: '+ New location', plotline: '+ New plotline', memo: '+ New memo' };
const NEW_TITLES: Readonly<Record<CodexKind, string>> = { character: 'New character', location: 'New location', plotline: 'New plotline', memo: 'New memo' };
export const STATUS_LABELS: Readonly<Record<string, string>> = { idea: 'Idea', draft: 'Draft', revised: 'Revised', final: 'Final' };
const PREVIEW_BLOCKS = 6;

interface Codex {
  entries: Record<CodexKind, PluginObject[]>;
  scenes: PluginObject[];
  relations: PluginRelation[];
  schemas: Partial<Record<CodexKind, TypeSchema>>;
}

function worldData(context: PluginContext): WorldData & { document: { get(id: string): Promise<DocumentBlock[]> } } {
  return context.data as unknown as WorldData & { document: { get(id: string): Promise<DocumentBlock[]> } };
}

async function loadCodex(context: PluginContext, manuscriptId: string): Promise<Codex> {
  const data = worldData(context);
  const [lists, scenes, types] = await Promise.all([
    Promise.all(CODEX_KINDS.map((kind) => membersOf(data, manuscriptId, kind))),
    loadScenes(data, manuscriptId),
    context.data.types.list().catch(() => []),
  ]);
  const entries = Object.fromEntries(CODEX_KINDS.map((kind, i) => [kind, lists[i]])) as Record<CodexKind, PluginObject[]>;
  // Entries made elsewhere without a parent go under their manuscript.
  for (const entry of lists.flat()) {
    if (entry.parent_id === null) {
      void data.objects.move(entry.id, manuscriptId).catch(() => undefined);
    }
  }
  let relations = await relationsOf(
    data,
    scenes.map((scene) => scene.id),
  );
  const doubled = repairPlan(relations);
  if (doubled.length > 0) {
    await Promise.all(doubled.map((r) => data.relations.delete(r.from, r.to, r.kind).catch(() => false)));
    const gone = new Set(doubled.map((r) => `${r.from}\n${r.to}\n${r.kind}`));
    relations = relations.filter((r) => !gone.has(`${r.from_id}\n${r.to_id}\n${r.kind}`));
  }
  const schemas: Partial<Record<CodexKind, TypeSchema>> = {};
  for (const kind of CODEX_KINDS) {
    const type = types.find((candidate) => candidate.name === typeName(kind));
    if (type !== undefined) {
      schemas[kind] = parseTypeSchema(type.schema);
    }
  }
  return { entries, scenes, relations, schemas };
}

export function sceneTitle(scene: PluginObject, t: T): string {
  return scene.title.trim() === '' ? t('Untitled scene') : scene.title;
}

function entryTitle(entry: PluginObject, t: T): string {
  return entry.title.trim() === '' ? t('Untitled') : entry.title;
}

function initial(entry: PluginObject): string {
  return Array.from(entry.title.trim())[0]?.toUpperCase() ?? '?';
}

export default function CodexTab({ context, manuscriptId, openObject: open }: TabProps) {
  const openObject = opener(context, open);
  const t = useCallback<T>((text, values) => context.i18n.t(text, values), [context]);
  const [codex, setCodex] = useState<Codex | null>(null);
  const [error, setError] = useState('');
  const [kind, setKind] = useState<CodexKind>('character');
  const [filter, setFilter] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const mine = (generation.current += 1);
    try {
      const loaded = await loadCodex(context, manuscriptId);
      if (mine === generation.current) {
        setCodex(loaded);
      }
    } catch (cause) {
      if (mine === generation.current) {
        setError(errorText(cause));
      }
    }
  }, [context, manuscriptId]);

  useEffect(() => {
    setCodex(null);
    void reload();
  }, [reload]);

  const act = useStoreAction(reload, setError);

  const listed = useMemo(() => (codex === null ? [] : listedEntries(codex.entries[kind], filter)), [codex, kind, filter]);
  const selected = listed.find((entry) => entry.id === selectedId) ?? listed[0] ?? null;

  if (codex === null) {
    return (
      <div className="tw-codex">
        {error === '' ? <p className="tw-codex-muted">{t('Loading…')}</p> : <p className="tw-codex-error" role="alert">{error}</p>}
      </div>
    );
  }

  const data = worldData(context);
  const create = () =>
    act(async () => {
      const made = await data.objects.create({
        type: typeName(kind),
        title: NEW_TITLES[kind],
        props: JSON.stringify({ [MANUSCRIPT_KEY]: manuscriptId }),
        parentId: manuscriptId,
      });
      setFilter('');
      setSelectedId(made.id);
    });

  return (
    <div className="tw-codex">
      {error !== '' && (
        <p className="tw-codex-error" role="alert">
          {error}
        </p>
      )}
      <div className="tw-codex-kinds" role="tablist" aria-label={t('Codex')}>
        {CODEX_KINDS.map((k) => (
          <button key={k} type="button" role="tab" aria-selected={k === kind} className="tw-codex-kind" data-kind={k} onClick={() => setKind(k)}>
            {t(KIND_LABELS[k])} <span className="tw-codex-count">{codex.entries[k].length}</span>
          </button>
        ))}
      </div>
      <div className="tw-codex-body">
        <aside className="tw-codex-list">
          <input className="nb-input tw-codex-filter" type="search" placeholder={t('Filter…')} aria-label={t('Filter…')} value={filter} onChange={(event) => setFilter(event.target.value)} />
          <button type="button" className="tw-codex-new" onClick={() => void create()}>
            {t(NEW_LABELS[kind])}
          </button>
          {listed.length === 0 ? (
            <p className="tw-codex-muted">{codex.entries[kind].length === 0 ? t('No entries yet.') : t('No matching entries.')}</p>
          ) : (
            <ul>
              {listed.map((entry) => (
                <li key={entry.id}>
                  <button type="button" className="tw-codex-row" aria-current={entry.id === selected?.id} data-entry-id={entry.id} onClick={() => setSelectedId(entry.id)}>
                    <span className="tw-codex-avatar" style={{ background: KIND_COLOURS[kind] }} aria-hidden="true">
                      {initial(entry)}
                    </span>
                    {entryTitle(entry, t)}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </aside>
        {selected !== null && (
          <EntryPage
            key={selected.id}
            context={context}
            t={t}
            entry={selected}
            kind={kind}
            codex={codex}
            openObject={openObject}
            act={act}
            setError={setError}
            reload={reload}
          />
        )}
      </div>
    </div>
  );
}

interface EntryPageProps {
  context: PluginContext;
  t: T;
  entry: PluginObject;
  kind: CodexKind;
  codex: Codex;
  openObject(id: string): void;
  act(work: () => Promise<unknown>): Promise<void>;
  setError(text: string): void;
  reload(): Promise<void>;
}

function EntryPage({ context, t, entry, kind, codex, openObject, act, setError, reload }: EntryPageProps) {
  const data = worldData(context);
  const [values, setValues] = useState<Props>(() => readProps(entry.props));
  const base = useRef<Props>(readProps(entry.props));
  const [preview, setPreview] = useState<string[]>([]);
  const saver = useMemo(
    () =>
      new PanelSaver(context.data as unknown as PropertiesData, {
        saved: (object, last) => {
          if (last) {
            base.current = readProps(object.props);
          }
        },
        failed: setError,
        busy: () => undefined,
      }),
    [context, setError],
  );
  useEffect(() => () => void saver.flush(), [saver]);

  useEffect(() => {
    let live = true;
    data.document.get(entry.id).then(
      (blocks) => live && setPreview(blocks.slice(0, PREVIEW_BLOCKS).map(blockText).filter((line) => line.trim() !== '')),
      () => live && setPreview([]),
    );
    return () => {
      live = false;
    };
  }, [entry.id, entry.updated_at]);

  const schema = codex.schemas[kind];
  const onChange = (key: string, value: unknown) => {
    const next = setKey(values, key, value);
    setValues(next);
    setError('');
    saver.edit({ objectId: entry.id, base: base.current, next });
  };

  return (
    <section className="tw-codex-entry" aria-label={entryTitle(entry, t)}>
      <header className="tw-codex-head">
        <span className="tw-codex-avatar is-large" style={{ background: KIND_COLOURS[kind] }} aria-hidden="true">
          {initial(entry)}
        </span>
        <h3>{entryTitle(entry, t)}</h3>
        <button type="button" onClick={() => openObject(entry.id)}>
          {t('Edit notes')}
        </button>
        <button type="button" className="is-danger" onClick={() => void act(() => data.objects.trash(entry.id))}>
          {t('Delete')}
        </button>
      </header>
      {schema !== undefined && (
        <Suspense fallback={null}>
          <FieldEditor context={context as unknown as HostContext} typeName={typeName(kind)} schema={schema} values={values} onChange={onChange} objectId={entry.id} allPrimary exclude={['related']} />
        </Suspense>
      )}
      {preview.length > 0 && (
        <div className="tw-codex-preview">
          {preview.map((line, i) => (
            <p key={i}>{line}</p>
          ))}
        </div>
      )}
      {SCENE_LINKS[kind].map((link) => (
        <SceneLinks key={link.relation} t={t} entry={entry} link={link} codex={codex} act={act} data={data} />
      ))}
      {kind === 'character' && <RelatedCharacters t={t} entry={entry} codex={codex} data={data} openObject={openObject} setError={setError} reload={reload} />}
      {kind === 'memo' ? (
        <p className="tw-codex-muted">{t('Open “Edit notes” to write the memo itself. Link it to Board cards from a card\'s right-click menu.')}</p>
      ) : (
        <AppearsIn t={t} entry={entry} codex={codex} openObject={openObject} />
      )}
    </section>
  );
}

function blockText(block: DocumentBlock): string {
  switch (block.kind) {
    case 'list':
      return block.items.join(' · ');
    case 'image':
      return block.alt;
    case 'divider':
      return '';
    default:
      return block.text;
  }
}

function SceneLinks(props: { t: T; entry: PluginObject; link: SceneLink; codex: Codex; act(work: () => Promise<unknown>): Promise<void>; data: WorldData }) {
  const { t, entry, link, codex, act, data } = props;
  const linked = linkedSceneIds(entry.id, link, codex.relations);
  const shown = codex.scenes.filter((scene) => linked.has(scene.id));
  const free = codex.scenes.filter((scene) => !linked.has(scene.id));
  const add = (sceneId: string) =>
    act(async () => {
      const plan = linkPlan(sceneId, entry.id, link, codex.relations);
      await data.relations.create(plan.create.from, plan.create.to, plan.create.kind);
      for (const old of plan.remove) {
        await data.relations.delete(old.from, old.to, old.kind);
      }
    });
  const remove = (sceneId: string) =>
    act(() => (link.fromScene ? data.relations.delete(sceneId, entry.id, link.relation) : data.relations.delete(entry.id, sceneId, link.relation)));
  return (
    <div className="tw-codex-links" data-relation={link.relation}>
      <h4>{t(link.label)}</h4>
      <div className="tw-codex-chips">
        {shown.length === 0 && <span className="tw-codex-muted">{t('none')}</span>}
        {shown.map((scene) => (
          <span key={scene.id} className="tw-codex-chip">
            {sceneTitle(scene, t)}
            <button type="button" aria-label={t('Remove {title}', { title: sceneTitle(scene, t) })} onClick={() => void remove(scene.id)}>
              ×
            </button>
          </span>
        ))}
        {free.length > 0 && (
          <Select
            ariaLabel={t('Add scene…')}
            value=""
            placeholder={t('Add scene…')}
            options={free.map((scene) => ({ value: scene.id, label: sceneTitle(scene, t) }))}
            onChange={(id) => void add(id)}
          />
        )}
      </div>
    </div>
  );
}

function RelatedCharacters(props: {
  t: T;
  entry: PluginObject;
  codex: Codex;
  data: WorldData;
  openObject(id: string): void;
  setError(text: string): void;
  reload(): Promise<void>;
}) {
  const { t, entry, codex, data, openObject, setError, reload } = props;
  const [label, setLabel] = useState('');
  const characters = codex.entries.character;
  const byId = new Map(characters.map((c) => [c.id, c] as const));
  const related = readRelated(readProps(entry.props).related);
  const listedIds = new Set(related.kind === 'list' ? related.entries.map((e) => e.toId) : []);
  const others = characters.filter((c) => c.id !== entry.id && !listedIds.has(c.id));
  const write = async (change: (props: Props) => Props) => {
    setError('');
    try {
      await mergeProps(data, entry.id, change);
    } catch (cause) {
      setError(cause instanceof FreeTextError ? t(cause.message) : errorText(cause));
    }
    await reload();
  };
  const name = (id: string) => {
    const character = byId.get(id);
    return character === undefined ? id : entryTitle(character, t);
  };
  return (
    <div className="tw-codex-related">
      <h4>{t('Related characters')}</h4>
      {related.kind === 'text' ? (
        <p className="tw-codex-free-text">{related.text}</p>
      ) : (
        <ul>
          {related.entries.map((e) => (
            <li key={e.toId}>
              <button type="button" className="tw-codex-link" onClick={() => openObject(e.toId)}>
                {name(e.toId)}
              </button>
              {e.label !== '' && <span className="tw-codex-muted"> {e.label}</span>}
              <button type="button" aria-label={t('Remove {title}', { title: name(e.toId) })} onClick={() => void write((p) => withRelatedRemoved(p, e.toId))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <ul>
        {linkedFrom(characters, entry.id).map(({ character, label: text }) => (
          <li key={character.id}>
            <button type="button" className="tw-codex-link" onClick={() => openObject(character.id)}>
              {entryTitle(character, t)}
            </button>
            <span className="tw-codex-muted">
              {text !== '' && ` ${text}`}
              {t(' (linked from)')}
            </span>
          </li>
        ))}
      </ul>
      <div className="tw-codex-add-related">
        <input className="nb-input" placeholder={t('Relationship (e.g. sister)')} aria-label={t('Relationship (e.g. sister)')} value={label} onChange={(event) => setLabel(event.target.value)} />
        <Select
          ariaLabel={t('Add character…')}
          value=""
          placeholder={t('Add character…')}
          options={others.map((c) => ({ value: c.id, label: entryTitle(c, t) }))}
          onChange={(toId) => void write((p) => withRelatedAdded(p, toId, label)).then(() => setLabel(''))}
        />
      </div>
    </div>
  );
}

function AppearsIn(props: { t: T; entry: PluginObject; codex: Codex; openObject(id: string): void }) {
  const { t, entry, codex, openObject } = props;
  const scenes = appearsIn(entry, codex.scenes, codex.relations);
  return (
    <div className="tw-codex-appears">
      <h4>{t('Appears in')}</h4>
      {scenes.length === 0 ? (
        <p className="tw-codex-muted">{t('No linked scenes yet.')}</p>
      ) : (
        <ul>
          {scenes.map((scene) => {
            const status = readProps(scene.props).status;
            return (
              <li key={scene.id}>
                <button type="button" className="tw-codex-link" onClick={() => openObject(scene.id)}>
                  {sceneTitle(scene, t)}
                </button>{' '}
                <span className="tw-codex-status">{t(STATUS_LABELS[typeof status === 'string' && status in STATUS_LABELS ? status : 'idea'])}</span>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
