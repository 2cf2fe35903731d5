// The Manuscript tab: the outline of parts, chapters and scenes with their
// word counts, adding, renaming, dragging and the right-click menu, the
// scene panel, and the story-structure templates of an empty outline.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from 'react';

import { errorText } from '../../common/errors';
import type { MenuItem, PluginContext, PluginObject } from '../../plugins/corvane-plugin-api';
import { TreeIcon, treeIconName } from '../../shell/tree/icons';
import { CHAPTER_TYPE, FONT_GROUPS, FONT_KEY, FONT_OPTIONS, PART_TYPE, SCENE_TYPE, TYPE_MODELS } from './model';
import {
  addMember,
  applyTemplate,
  COVERS,
  mergeProps,
  moveMember,
  openSnapshot,
  POV,
  PRESENT,
  SET_IN,
  setSingleRelation,
  snapshotNow,
  snapshotTime,
  swapOrders,
} from './operations';
import { dropPlace, neighbour, outlineRows, type Outline, type Row } from './outline';
import { snapshotsOf } from './snapshots';
import { TEMPLATES } from './templates';
import type { TabProps } from './TypewriterSurface';
import { rowWords, useManuscript, type ManuscriptData } from './use_manuscript';
import { ManuscriptPending } from './ManuscriptPending';
import { afterFrames, rowsOnScreen } from './frames';
import { Select } from '../../shell/components/Select';

export const INDENT_PX = 18;
// A long outline is drawn in steps: the rows the screen shows at once (at
// most FIRST_ROWS), the rest a small batch a frame, so the first screen and
// the total do not wait for them and the page keeps answering meanwhile.
// typewriter.css leaves the first FIRST_ROWS rows out of its
// content-visibility rule: keep the two in step.
const FIRST_ROWS = 25;
const MORE_ROWS = 20;
// A row's least height: typewriter.css gives its line 32 pixels and the row
// a 1-pixel border above and below.
const ROW_PX = 34;
const DEFAULT_TARGET = 1000;
const STATUSES = ['idea', 'draft', 'revised', 'final'] as const;
const STATUS_LABELS: Record<string, string> = { idea: 'Idea', draft: 'Draft', revised: 'Revised', final: 'Final' };

type T = (text: string, values?: Record<string, unknown>) => string;

// The texts every row shows alike, translated once per drawing of the tab.
interface RowTexts {
  grip: string;
  expand: string;
  collapse: string;
  showLinks: string;
  hideLinks: string;
  statuses: Record<string, string>;
}

function rowTexts(t: T): RowTexts {
  return {
    grip: t('Drag to reorder'),
    expand: t('Expand'),
    collapse: t('Collapse'),
    showLinks: t('Show links'),
    hideLinks: t('Hide links'),
    statuses: Object.fromEntries(STATUSES.map((value) => [value, t(STATUS_LABELS[value])])),
  };
}

function titleOf(object: PluginObject, t: T, fallback = 'Untitled'): string {
  return object.title.trim() === '' ? t(fallback) : object.title;
}

function povOf(data: ManuscriptData, sceneId: string): string | undefined {
  return (data.relations[sceneId] ?? []).find((relation) => relation.kind === POV && relation.from_id === sceneId)?.to_id;
}

// The title of the scene's POV character, or null.
function povTitle(data: ManuscriptData, sceneId: string, t: T): string | null {
  const povId = povOf(data, sceneId);
  const character = povId === undefined ? undefined : data.characters.find((entry) => entry.id === povId);
  return character === undefined ? null : titleOf(character, t);
}

// Numbers in the interface's locale, through one formatter.
export function useNumberFormat(context: PluginContext): (n: number) => string {
  const locale = context.i18n.locale;
  return useMemo(() => {
    const formatter = new Intl.NumberFormat(locale);
    return (n: number) => formatter.format(n);
  }, [locale]);
}

// "{count} words" with the count in the locale's digit grouping.
export function wordsText(t: T, count: number, format: (n: number) => string): string {
  return t('{count} words', { count }).replace(String(count), format(count));
}

function positive(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null;
}

export function ManuscriptTab({ context, manuscriptId }: TabProps) {
  const state = useManuscript(context, manuscriptId);
  const t = useCallback<T>((text, values) => context.i18n.t(text, values), [context]);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [renaming, setRenaming] = useState<string | null>(null);
  const [panel, setPanel] = useState<string | null>(null);
  const [notice, setNotice] = useState('');
  const [busy, setBusy] = useState(false);
  const format = useNumberFormat(context);
  const locale = context.i18n.locale;
  // A new language draws the rows again.
  const texts = useMemo(() => rowTexts(t), [t, locale]);

  // One write at a time; the outline is reloaded after it, whatever happened.
  const stateRef = useRef(state);
  stateRef.current = state;
  // The rows' menus read the data as it is when they open.
  const dataOf = useCallback(() => stateRef.current.data!, []);
  const run = useCallback(async (work: () => Promise<string | void>) => {
    setBusy(true);
    stateRef.current.setError('');
    setNotice('');
    try {
      const done = await work();
      if (typeof done === 'string') {
        setNotice(done);
      }
    } catch (error) {
      stateRef.current.setError(errorText(error));
    } finally {
      await stateRef.current.reload();
      setBusy(false);
    }
  }, []);

  const { data, outline } = state;
  const rows = useMemo(() => (outline === null ? [] : outlineRows(outline, collapsed)), [outline, collapsed]);
  const listRef = useRef<HTMLUListElement>(null);
  // Null until the list is on the page and the rows its screen shows are
  // counted, which happens before that frame is painted.
  const [drawn, setDrawn] = useState<number | null>(null);
  useLayoutEffect(() => {
    if (drawn === null && listRef.current !== null) {
      setDrawn(Math.min(FIRST_ROWS, rowsOnScreen(listRef.current, ROW_PX)));
    }
  });
  useEffect(() => {
    if (drawn === null || drawn >= rows.length) {
      return undefined;
    }
    // After the next frame is painted, so the screen so far shows first;
    // the first batch waits one frame more: adding rows to the list makes
    // the next frame a slow one, which must not hold back the first screen.
    return afterFrames(drawn <= FIRST_ROWS ? 2 : 1, () => setDrawn((count) => (count ?? 0) + MORE_ROWS));
  }, [drawn, rows.length]);
  const manuscript = state.data?.manuscript ?? null;
  const add = useCallback(
    (type: string, parentId: string) =>
      run(async () => {
        if (outline === null || manuscript === null) {
          return;
        }
        const made = await addMember(context, outline, manuscript, type, parentId);
        setRenaming(made.id);
        if (parentId !== manuscriptId) {
          setCollapsed((old) => new Set([...old].filter((id) => id !== parentId)));
        }
      }),
    [run, outline, manuscript, context, manuscriptId],
  );
  const onToggle = useCallback((row: Row) => {
    if (row.member.object.type === SCENE_TYPE) {
      setPanel((open) => (open === row.id ? null : row.id));
    } else {
      setCollapsed((old) => {
        const next = new Set(old);
        if (!next.delete(row.id)) {
          next.add(row.id);
        }
        return next;
      });
    }
  }, []);
  const onRenamed = useCallback(
    (id: string, title: string | null) => {
      setRenaming(null);
      if (title !== null) {
        void run(async () => {
          await context.data.objects.update(id, { title });
        });
      }
    },
    [run, context],
  );
  if (state.loading || data === null || outline === null) {
    return <ManuscriptPending state={state} t={t} />;
  }
  return (
    <section className="tw-manuscript" aria-busy={busy}>
      <div className="tw-toolbar">
        <button type="button" className="nb-button" disabled={busy} onClick={() => void add(PART_TYPE, manuscriptId)}>
          {t('Add part')}
        </button>
        <button type="button" className="nb-button" disabled={busy} onClick={() => void add(CHAPTER_TYPE, manuscriptId)}>
          {t('Add chapter')}
        </button>
        <span className="tw-total" data-words={state.total}>
          {wordsText(t, state.total, format)}
        </span>
      </div>
      {rows.length === 0 && (
        <div className="tw-start">
          <p>
            {t('Start from ')}
            {TEMPLATES.map((template) => (
              <button key={template.id} type="button" className="nb-button" disabled={busy} onClick={() => void run(() => applyTemplate(context, manuscriptId, template))}>
                {t(template.name)}
              </button>
            ))}
          </p>
          <p className="tw-hint">
            {t('Add a chapter and write straight into it. Split it into scenes only if you want per-scene POV/status tracking — or start from a story-structure template above.')}
          </p>
        </div>
      )}
      <ul className="tw-outline" role="tree" ref={listRef}>
        {rows.slice(0, drawn ?? 0).map((row) => (
          <OutlineRow
            key={row.id}
            row={row}
            context={context}
            povTitle={povTitle(data, row.id, t)}
            dataOf={dataOf}
            panelData={panel === row.id ? data : null}
            outline={outline}
            counts={state.counts}
            t={t}
            texts={texts}
            format={format}
            collapsed={collapsed.has(row.id)}
            renaming={renaming === row.id}
            panelOpen={panel === row.id}
            onToggle={onToggle}
            onRenamed={onRenamed}
            onAdd={add}
            run={run}
            startRename={setRenaming}
          />
        ))}
      </ul>
      <p className="tw-error" role="alert">
        {state.error}
      </p>
      <p className="tw-notice" role="status">
        {notice}
      </p>
    </section>
  );
}

interface RowProps {
  row: Row;
  context: PluginContext;
  povTitle: string | null;
  dataOf(): ManuscriptData;
  // Set on the scene whose panel is open.
  panelData: ManuscriptData | null;
  outline: Outline;
  counts: ReadonlyMap<string, number>;
  t: T;
  texts: RowTexts;
  format(n: number): string;
  collapsed: boolean;
  renaming: boolean;
  panelOpen: boolean;
  onToggle(row: Row): void;
  onRenamed(id: string, title: string | null): void;
  onAdd(type: string, parentId: string): Promise<void>;
  run(work: () => Promise<string | void>): Promise<void>;
  startRename(id: string): void;
}

const DRAG_TYPE = 'application/x-corvane-typewriter-row';

// Drawn again only when its own inputs change.
const OutlineRow = memo(function OutlineRow(props: RowProps) {
  const { row, context, outline, counts, t, texts, format, run } = props;
  const { object, props: memberProps } = row.member;
  const type = object.type;
  const isScene = type === SCENE_TYPE;
  const words = isScene ? (counts.get(row.id) ?? 0) : rowWords(outline, counts, row.id);
  const target = positive(memberProps.wordTarget);
  const fill = Math.min(100, (words / (target ?? DEFAULT_TARGET)) * 100);
  const status = typeof memberProps.status === 'string' && STATUSES.includes(memberProps.status as (typeof STATUSES)[number]) ? memberProps.status : 'idea';
  const title = titleOf(object, t);

  const onDrop = (event: DragEvent<HTMLLIElement>) => {
    const dragged = event.dataTransfer.getData(DRAG_TYPE) || event.dataTransfer.getData('text/plain');
    event.preventDefault();
    event.currentTarget.classList.remove('is-drop-target');
    const box = event.currentTarget.getBoundingClientRect();
    const fraction = box.height > 0 ? (event.clientY - box.top) / box.height : 0.5;
    const drop = dropPlace(outline, dragged, row.id, fraction);
    if (drop !== null) {
      void run(() => moveMember(context, outline, dragged, drop));
    }
  };

  const menu = (event: MouseEvent) => {
    event.preventDefault();
    const data = props.dataOf();
    const povId = povOf(data, row.id);
    const items: MenuItem[] = [{ id: 'open', label: t('Open'), onSelect: () => void context.ui.openObject(row.id) }];
    if (type === PART_TYPE) {
      items.push({ id: 'add-inside', label: t('Add chapter inside'), onSelect: () => void props.onAdd(CHAPTER_TYPE, row.id) });
    } else if (type === CHAPTER_TYPE) {
      items.push({ id: 'add-inside', label: t('Add scene inside'), onSelect: () => void props.onAdd(SCENE_TYPE, row.id) });
    }
    for (const [id, label, step] of [
      ['up', 'Move up', -1],
      ['down', 'Move down', 1],
    ] as const) {
      const other = neighbour(outline, row.id, step);
      items.push({ id, label: t(label), disabled: other === null, onSelect: () => other !== null && void run(() => swapOrders(context, outline, row.id, other)) });
    }
    if (isScene && data.characters.length > 0) {
      items.push({ id: 'pov', label: t('Set POV'), disabled: true, separatorBefore: true, onSelect: () => undefined });
      for (const character of data.characters) {
        items.push({
          id: `pov-${character.id}`,
          label: `${character.id === povId ? '✓ ' : ''}${titleOf(character, t)}`,
          onSelect: () => void run(() => setSingleRelation(context, row.id, POV, character.id)),
        });
      }
      if (povId !== undefined) {
        items.push({ id: 'clear-pov', label: t('Clear POV'), onSelect: () => void run(() => setSingleRelation(context, row.id, POV, null)) });
      }
    }
    if (isScene) {
      for (const group of FONT_GROUPS) {
        items.push({ id: `font-${group.group}`, label: `${t('Font · ')}${t(group.label)}`, disabled: true, separatorBefore: true, onSelect: () => undefined });
        for (const font of FONT_OPTIONS.filter((option) => option.group === group.group)) {
          items.push({
            id: `font-${font.value}`,
            label: `${memberProps[FONT_KEY] === font.value ? '✓ ' : ''}${t(font.label)}`,
            onSelect: () => void run(async () => void (await mergeProps(context, row.id, { [FONT_KEY]: font.value }))),
          });
        }
      }
      if (typeof memberProps[FONT_KEY] === 'string') {
        items.push({
          id: 'clear-font',
          label: t('Clear font (use manuscript default)'),
          onSelect: () => void run(async () => void (await mergeProps(context, row.id, { [FONT_KEY]: undefined }))),
        });
      }
    }
    const snapshots = snapshotsOf(context.storage, row.id);
    items.push({
      id: 'snapshot',
      label: `${t('Snapshot text now')}${snapshots.length > 0 ? t(' ({count} saved)', { count: snapshots.length }) : ''}`,
      separatorBefore: true,
      onSelect: () => void run(async () => snapshotNow(context, object, new Date())),
    });
    if (snapshots.length > 0) {
      items.push({ id: 'snapshots', label: t('Snapshots'), disabled: true, onSelect: () => undefined });
      for (const [index, snapshot] of [...snapshots].reverse().entries()) {
        items.push({
          id: `snapshot-${index}`,
          label: `${snapshotTime(context, snapshot)} · ${wordsText(t, snapshot.words, format)}`,
          onSelect: () => void run(() => openSnapshot(context, object, snapshot)),
        });
      }
    }
    items.push({ id: 'delete', label: t('Delete'), separatorBefore: true, onSelect: () => void run(async () => void (await context.data.objects.trash(row.id))) });
    context.ui.menu(items, { x: event.clientX, y: event.clientY });
  };

  return (
    <li
      className="tw-row"
      role="treeitem"
      data-id={row.id}
      data-type={type.slice(type.lastIndexOf('.') + 1)}
      data-level={row.level}
      style={{ paddingLeft: row.level * INDENT_PX }}
      onContextMenu={menu}
      onDragOver={(event) => {
        event.preventDefault();
        event.currentTarget.classList.add('is-drop-target');
      }}
      onDragLeave={(event) => event.currentTarget.classList.remove('is-drop-target')}
      onDrop={onDrop}
    >
      <div className="tw-row-line">
        <span
          className="tw-grip"
          title={texts.grip}
          draggable
          onDragStart={(event) => {
            event.dataTransfer.setData(DRAG_TYPE, row.id);
            event.dataTransfer.setData('text/plain', row.id);
            event.dataTransfer.effectAllowed = 'move';
          }}
        >
          ⋮⋮
        </span>
        <button type="button" className="tw-twist" onClick={() => props.onToggle(row)} aria-label={isScene ? (props.panelOpen ? texts.hideLinks : texts.showLinks) : props.collapsed ? texts.expand : texts.collapse}>
          {isScene ? (props.panelOpen ? '▾' : '▸') : props.collapsed ? '▸' : '▾'}
        </button>
        {props.renaming ? (
          <RenameField initial={object.title} label={t('Title')} onDone={(title) => props.onRenamed(row.id, title)} />
        ) : (
          <button type="button" className="tw-title" onClick={() => void context.ui.openObject(row.id)} onDoubleClick={() => props.startRename(row.id)}>
            <TreeIcon name={treeIconName(type, TYPE_MODELS.find((model) => model.name === type)?.icon)} />
            {title}
          </button>
        )}
        {typeof memberProps.synopsis === 'string' && memberProps.synopsis !== '' && <span className="tw-synopsis">{memberProps.synopsis}</span>}
        {isScene && props.povTitle !== null && <span className="tw-pov">{props.povTitle}</span>}
        {isScene && (
          <Select
            className="tw-status"
            ariaLabel={t('Status of {title}', { title })}
            value={status}
            options={STATUSES.map((value) => ({ value, label: texts.statuses[value] }))}
            onChange={(next) => void run(async () => void (await mergeProps(context, row.id, { status: next })))}
          />
        )}
        <span className="tw-meter" title={target === null ? undefined : t('{count} / {target} words', { count: format(words), target: format(target) })}>
          <span className="tw-meter-bar" style={{ width: `${fill}%` }} />
          <span className="tw-meter-text" data-words={words}>
            {wordsText(t, words, format)}
          </span>
        </span>
      </div>
      {isScene && props.panelData !== null && <ScenePanel scene={object} context={context} data={props.panelData} t={t} run={run} />}
    </li>
  );
});

function RenameField({ initial, label, onDone }: { initial: string; label: string; onDone(title: string | null): void }) {
  const [value, setValue] = useState(initial);
  const [done, setDone] = useState(false);
  const finish = (save: boolean) => {
    if (done) {
      return;
    }
    setDone(true);
    const trimmed = value.trim();
    onDone(save && trimmed !== '' && trimmed !== initial ? trimmed : null);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      finish(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      finish(false);
    }
  };
  return (
    <input
      className="tw-rename"
      aria-label={label}
      autoFocus
      onFocus={(event) => event.currentTarget.select()}
      value={value}
      onChange={(event) => setValue(event.target.value)}
      onKeyDown={onKey}
      onBlur={() => finish(true)}
    />
  );
}

interface PanelProps {
  scene: PluginObject;
  context: PluginContext;
  data: ManuscriptData;
  t: T;
  run(work: () => Promise<string | void>): Promise<void>;
}

// The scene's characters present, its setting and its plotlines; a chip
// removes its link.
function ScenePanel({ scene, context, data, t, run }: PanelProps) {
  const relations = data.relations[scene.id] ?? [];
  const linked = (kind: string, from: 'scene' | 'other') =>
    relations.filter((relation) => relation.kind === kind && (from === 'scene' ? relation.from_id === scene.id : relation.to_id === scene.id));
  const present = linked(PRESENT, 'scene').map((relation) => relation.to_id);
  const setting = linked(SET_IN, 'scene').map((relation) => relation.to_id);
  const covering = linked(COVERS, 'other').map((relation) => relation.from_id);
  const chip = (object: PluginObject | undefined, id: string, remove: () => Promise<unknown>) => (
    <button key={id} type="button" className="tw-chip" title={t('Remove')} onClick={() => void run(async () => void (await remove()))}>
      {object === undefined ? id : titleOf(object, t)} ×
    </button>
  );
  const pick = async (choices: PluginObject[], placeholder: string): Promise<PluginObject | null> =>
    context.ui.suggest(choices, (object) => titleOf(object, t), { placeholder: t(placeholder) });
  const find = (list: PluginObject[], id: string) => list.find((object) => object.id === id);
  return (
    <div className="tw-scene-panel">
      <div className="tw-panel-group">
        <span className="tw-panel-label">{t('Present')}</span>
        {present.map((id) => chip(find(data.characters, id), id, () => context.data.relations.delete(scene.id, id, PRESENT)))}
        <button
          type="button"
          className="nb-button"
          onClick={() =>
            void run(async () => {
              const chosen = await pick(data.characters.filter((character) => !present.includes(character.id)), 'Add character…');
              if (chosen !== null) {
                await context.data.relations.create(scene.id, chosen.id, PRESENT);
              }
            })
          }
        >
          {t('Add character…')}
        </button>
      </div>
      <div className="tw-panel-group">
        <span className="tw-panel-label">{t('Setting')}</span>
        {setting.map((id) => chip(find(data.locations, id), id, () => context.data.relations.delete(scene.id, id, SET_IN)))}
        <button
          type="button"
          className="nb-button"
          onClick={() =>
            void run(async () => {
              const chosen = await pick(data.locations, 'Set location…');
              if (chosen !== null) {
                await setSingleRelation(context, scene.id, SET_IN, chosen.id);
              }
            })
          }
        >
          {t('Set location…')}
        </button>
      </div>
      <div className="tw-panel-group">
        <span className="tw-panel-label">{t('Plotlines')}</span>
        {covering.map((id) => chip(find(data.plotlines, id), id, () => context.data.relations.delete(id, scene.id, COVERS)))}
        <button
          type="button"
          className="nb-button"
          onClick={() =>
            void run(async () => {
              const chosen = await pick(data.plotlines.filter((plotline) => !covering.includes(plotline.id)), 'Add plotline…');
              if (chosen !== null) {
                await context.data.relations.create(chosen.id, scene.id, COVERS);
              }
            })
          }
        >
          {t('Add plotline…')}
        </button>
      </div>
    </div>
  );
}
