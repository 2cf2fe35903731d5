// The views surface: a container's records through its saved views, with
// the toolbar that edits views, the create form, the filter editor, CSV
// export and import, and the drawing component. Shown in a container's
// "Tasks" and "Table" tabs, and on its own with a container picker.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { errorText } from '../../common/errors';
import { buildCsv, csvFileName } from '../../common/work/csv';
import { typeLabel as viewTypeLabel, type Translate } from '../../common/work/labels';
import { isRecordObject, parseProps, toWorkRecord } from '../../common/work/records';
import { STATUS_UNAVAILABLE, type WorkType } from '../../common/work/status';
import { activeViewKey, newRecordId, readContainerViews, recordsForView, VIEW_LAYOUTS, type ViewLayout, type ViewRecord } from '../../common/work/views';
import { Select } from '../../shell/components';
import { readRaw, writeRaw } from '../../shell/prefs';
import { usePreferencesRedraw } from '../fallback/surface_frame';
import { CreateForm, type CreateFormState } from './CreateForm';
import { CsvImportDialog } from './CsvImportDialog';
import { FilterEditor, filterHasChildren } from './FilterEditor';
import { ErrorLine, MenuItem } from './parts';
import { RecordsView, type ViewItem } from './RecordsView';
import {
  boardStatuses,
  creatableTypes,
  createLabel,
  createPreset,
  displayedRecords,
  emptyStatusCount,
  hasStatusField,
  priorityOptions,
  statusColumnOf,
  statusColumns,
  typeIcons,
  type CreateOpener,
  type ViewSort,
} from './records_model';
import { LoadSequence, ReloadScheduler, SerialQueue } from './scheduling';
import type { TableState } from './TableLayout';
import {
  CONFLICT_NOTICE,
  createRecord,
  isConflict,
  renameRecord,
  saveContainerViews,
  TRASH_NOTICE,
  writeContainerProps,
  writeRecordProp,
  type SurfaceObject,
  type ViewsData,
} from './views_data';
import './views.css';

export const UNDO_MS = 8000;
// Set as soon as the records of a view have been answered, for timing the paint that follows.
export const RECORDS_QUERIED_MARK = 'corvane-views-records-queried';
const PICKER_LIMIT = 200;
const LIVE_EVENTS = ['workspace.changed', 'object.created', 'object.updated', 'object.trashed', 'object.deleted'];
const LAYOUT_LABELS: Readonly<Record<ViewLayout, string>> = { gallery: 'Gallery', list: 'List', table: 'Table', kanban: 'Kanban', calendar: 'Calendar' };
const SORT_FIELDS: ReadonlyArray<[string, string]> = [
  ['', 'Manual'],
  ['title', 'Title'],
  ['created_at', 'Created'],
  ['updated_at', 'Updated'],
  ['due', 'Due date'],
  ['priority', 'Priority'],
];

export interface ViewsContext {
  data: ViewsData;
  events: { on(event: string, handler: (payload: unknown) => void): { dispose(): void } };
  ui: {
    notice(text: string, options?: { timeoutMs?: number }): unknown;
    exportFile(name: string, text: string): Promise<string>;
    openObject(id: string): unknown;
  };
  i18n: { t: Translate; locale?: string | (() => string) };
}

export interface ViewsSurfaceProps {
  context: unknown;
  pluginId?: string;
  inContainer?: boolean;
  containerId?: string;
  notifyChanged?: () => void;
}

function localeOf(i18n: ViewsContext['i18n']): string | undefined {
  return typeof i18n.locale === 'function' ? i18n.locale() : i18n.locale;
}

function viewName(view: ViewRecord, t: Translate): string {
  if ((view.id === 'tasks' && view.name === 'Tasks') || (view.id === 'default' && view.name === 'Main')) {
    return t(view.name);
  }
  return view.name || t('Untitled');
}

interface Loaded {
  container: SurfaceObject;
  props: Record<string, unknown>;
  types: WorkType[];
  dataSources: unknown[];
  views: ViewRecord[];
}

// The surface. In a tab it gets the container id; on its own it shows a picker.
export default function ViewsSurface(props: ViewsSurfaceProps) {
  usePreferencesRedraw();
  const api = props.context as ViewsContext;
  const t = api.i18n.t;
  const embedded = props.inContainer === true && typeof props.containerId === 'string';
  const [pickedId, setPickedId] = useState('');
  const containerId = embedded ? (props.containerId as string) : pickedId;
  if (!embedded && containerId === '') {
    return <StandalonePicker api={api} onOpen={setPickedId} />;
  }
  if (embedded) {
    return <ViewsPage key={containerId} api={api} containerId={containerId} embedded notifyChanged={props.notifyChanged} />;
  }
  return (
    <ViewsPage key={containerId} api={api} containerId={containerId} embedded={false} notifyChanged={props.notifyChanged}>
      <h2>{t('Views and Dashboards')}</h2>
      <button type="button" className="nb-button" onClick={() => setPickedId('')}>
        {t('Choose a project or folder…')}
      </button>
    </ViewsPage>
  );
}

function StandalonePicker({ api, onOpen }: { api: ViewsContext; onOpen(id: string): void }) {
  const t = api.i18n.t;
  const [choices, setChoices] = useState<SurfaceObject[]>([]);
  const [chosen, setChosen] = useState('');
  const [error, setError] = useState('');
  useEffect(() => {
    let live = true;
    Promise.all([api.data.objects.query({ type: 'project', limit: PICKER_LIMIT }), api.data.objects.query({ type: 'folder', limit: PICKER_LIMIT })]).then(
      ([projects, folders]) => live && setChoices([...projects, ...folders]),
      (failure: unknown) => live && setError(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, [api]);
  return (
    <div className="core-views-surface core-views-standalone">
      <h2>{t('Views and Dashboards')}</h2>
      <div className="core-views-picker">
        <Select
          value={chosen}
          placeholder={t('Choose a project or folder…')}
          ariaLabel={t('Choose a project or folder…')}
          options={choices.map((object) => ({ value: object.id, label: `${object.type === 'project' ? '📁' : '🗂'} ${object.title || t('Untitled')}` }))}
          onChange={setChosen}
        />
        <button type="button" className="nb-button" disabled={chosen === ''} onClick={() => onOpen(chosen)}>
          {t('Open views')}
        </button>
      </div>
      <ErrorLine error={error} />
    </div>
  );
}

function ViewsPage(props: { api: ViewsContext; containerId: string; embedded: boolean; notifyChanged?: () => void; children?: ReactNode }) {
  const { api, containerId, embedded } = props;
  const t = api.i18n.t;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [selectedId, setSelectedId] = useState('default');
  const [records, setRecords] = useState<ViewItem[]>([]);
  const [recordsLoading, setRecordsLoading] = useState(true);
  const [error, setError] = useState('');
  const [search, setSearch] = useState('');
  const [renamingView, setRenamingView] = useState(false);
  const [undo, setUndo] = useState<{ view: ViewRecord; index: number } | null>(null);
  const [showEmpty, setShowEmpty] = useState(false);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const [form, setForm] = useState<CreateFormState | null>(null);
  const tableState = useRef<TableState | null>(null);
  const queue = useRef(new SerialQueue()).current;
  const sequence = useRef(new LoadSequence()).current;
  const loadedRef = useRef<Loaded | null>(null);
  loadedRef.current = loaded;
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;

  const view = loaded?.views.find((candidate) => candidate.id === selectedId) ?? loaded?.views[0];
  const viewRef = useRef(view);
  viewRef.current = view;

  const notify = useCallback((text: string) => void api.ui.notice(text), [api]);

  const loadRecords = useCallback(
    async (target: ViewRecord | undefined) => {
      const number = sequence.next();
      if (target === undefined) {
        setRecords([]);
        setRecordsLoading(false);
        return;
      }
      setRecordsLoading(true);
      try {
        const data = {
          ...api.data,
          objects: {
            ...api.data.objects,
            query: async (query: Parameters<ViewsData['objects']['query']>[0]) => {
              const answer = await api.data.objects.query(query);
              performance.mark(RECORDS_QUERIED_MARK);
              return answer;
            },
          },
        };
        const next = await recordsForView(data, containerId, target);
        if (sequence.isLatest(number)) {
          setRecords(next);
          setError('');
        }
      } catch (failure) {
        if (sequence.isLatest(number)) {
          setError(errorText(failure));
        }
      } finally {
        if (sequence.isLatest(number)) {
          setRecordsLoading(false);
        }
      }
    },
    [api, containerId, sequence],
  );

  const reloadCurrent = useCallback(() => loadRecords(viewRef.current), [loadRecords]);
  const scheduler = useMemo(() => new ReloadScheduler(reloadCurrent), [reloadCurrent]);

  // Loading the container, types and data sources together.
  useEffect(() => {
    let live = true;
    const number = sequence.next();
    setError('');
    (async () => {
      if (containerId === '') {
        throw new Error('Container id is required');
      }
      const [container, types, dataSources] = await Promise.all([api.data.objects.get(containerId), api.data.types.list(), api.data.dataSources.list()]);
      if (container === null || container === undefined) {
        throw new Error('Container not found');
      }
      const containerProps = parseProps(container.props);
      const views = readContainerViews(container, containerProps, readRaw);
      const stored = readRaw(activeViewKey(containerId));
      const selected = views.some((candidate) => candidate.id === selectedRef.current)
        ? selectedRef.current
        : views.some((candidate) => candidate.id === stored)
          ? (stored as string)
          : (views[0]?.id ?? '');
      if (!live || !sequence.isLatest(number)) {
        return;
      }
      setLoaded({ container, props: containerProps, types, dataSources, views });
      setSelectedId(selected);
      await loadRecords(views.find((candidate) => candidate.id === selected));
    })().catch((failure: unknown) => {
      if (live && sequence.isLatest(number)) {
        setError(errorText(failure));
        setLoaded(null);
        setRecords([]);
        setRecordsLoading(false);
      }
    });
    return () => {
      live = false;
    };
  }, [api, containerId, loadRecords, sequence]);

  // Live refresh while a view is loaded.
  const liveKey = loaded !== null && view !== undefined ? view.id : null;
  useEffect(() => {
    if (liveKey === null) {
      return undefined;
    }
    const subscriptions = LIVE_EVENTS.map((event) => api.events.on(event, () => scheduler.request()));
    return () => {
      scheduler.cancel();
      subscriptions.forEach((subscription) => subscription.dispose());
    };
  }, [api, liveKey, scheduler]);

  // Undo of a deleted view lasts 8 seconds.
  useEffect(() => {
    if (undo === null) {
      return undefined;
    }
    const timer = setTimeout(() => setUndo(null), UNDO_MS);
    return () => clearTimeout(timer);
  }, [undo]);

  const selectView = (id: string) => {
    scheduler.cancel();
    setSelectedId(id);
    writeRaw(activeViewKey(containerId), id);
    void loadRecords(loadedRef.current?.views.find((candidate) => candidate.id === id));
  };

  // Every change of the view list goes through the one queue; a save
  // re-reads the container and writes its props with `_views` replaced.
  const saveViews = (change: (views: ViewRecord[]) => ViewRecord[], select?: string) =>
    queue.run(async () => {
      const current = loadedRef.current;
      if (current === null) {
        return;
      }
      const views = change(current.views);
      try {
        const saved = await saveContainerViews(api.data, current.container, views);
        const next = { ...current, container: saved, props: parseProps(saved.props), views };
        loadedRef.current = next;
        setLoaded(next);
        if (select !== undefined) {
          setSelectedId(select);
          selectedRef.current = select;
          writeRaw(activeViewKey(containerId), select);
        }
        const shown = views.find((candidate) => candidate.id === (select ?? selectedRef.current)) ?? views[0];
        viewRef.current = shown;
        await loadRecords(shown);
        props.notifyChanged?.();
      } catch (failure) {
        setError(errorText(failure));
      }
    });

  const patchView = (patch: Partial<ViewRecord>) => {
    const id = viewRef.current?.id;
    if (id === undefined) {
      return;
    }
    void saveViews((views) =>
      views.map((candidate) => {
        if (candidate.id !== id) {
          return candidate;
        }
        const next: ViewRecord = { ...candidate, ...patch };
        for (const [key, value] of Object.entries(patch)) {
          if (value === undefined) {
            delete next[key];
          }
        }
        return next;
      }),
    );
  };

  const failWith = useCallback(
    async (failure: unknown) => {
      if (isConflict(failure)) {
        await reloadCurrent();
        notify(t(CONFLICT_NOTICE));
      } else {
        notify(errorText(failure) === STATUS_UNAVAILABLE ? t(STATUS_UNAVAILABLE) : errorText(failure));
      }
    },
    [notify, reloadCurrent, t],
  );

  const replaceRecord = (object: SurfaceObject) =>
    setRecords((current) => current.map((record) => (record.object.id === object.id ? toWorkRecord(object) : record)));

  const onUpdateProp = useCallback(
    (record: ViewItem, key: string, value: unknown) => {
      const types = loadedRef.current?.types ?? [];
      writeRecordProp(api.data, types, record.object, key, value).then(
        (object) => {
          replaceRecord(object);
          props.notifyChanged?.();
        },
        (failure: unknown) => void failWith(failure),
      );
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [api, failWith],
  );

  const onRename = (record: ViewItem, title: string) => {
    renameRecord(api.data, record.object, title).then(
      (object) => object !== null && replaceRecord(object),
      (failure: unknown) => void failWith(failure),
    );
  };

  const onTrash = (record: ViewItem) => {
    api.data.objects.trash(record.object.id).then(
      () => {
        setRecords((current) => current.filter((candidate) => candidate.object.id !== record.object.id));
        notify(t(TRASH_NOTICE));
        props.notifyChanged?.();
      },
      (failure: unknown) => notify(errorText(failure)),
    );
  };

  const types = loaded?.types ?? [];
  const containerProps = loaded?.props ?? null;
  const layout: ViewLayout = view?.layout ?? 'gallery';
  const sort = isRecordObject(view?.sort) && typeof view.sort.field === 'string' ? (view.sort as unknown as ViewSort) : undefined;
  const priorities = useMemo(() => priorityOptions(types, view?.typeFilter), [types, view?.typeFilter]);
  const shown = useMemo(
    () => displayedRecords(records, { search, layout, sort, types, priorities, locale: localeOf(api.i18n) }),
    [records, search, layout, sort, types, priorities, api.i18n],
  );
  const statuses = useMemo(() => boardStatuses(types, view?.typeFilter, shown, containerProps), [types, view?.typeFilter, shown, containerProps]);
  const creatable = useMemo(() => creatableTypes(types, embedded, records), [types, embedded, records]);
  const emptyCount = layout === 'kanban' ? emptyStatusCount(statuses, shown) : 0;

  const openCreate = (opener: CreateOpener, kind: CreateFormState['kind'], due?: string) => {
    if (view === undefined) {
      return;
    }
    const preset = createPreset(view, opener, types, creatable, containerProps);
    setForm({ kind, column: opener.kind === 'column' ? opener.status : undefined, fields: { ...preset, due: due ?? preset.due, title: '', notes: '' } });
  };
  const openToolbarCreate = () => {
    if (layout === 'kanban' || layout === 'list') {
      const columns = statusColumns(shown, statuses, layout);
      const visible = layout === 'kanban' && !showEmpty ? columns.filter((column) => shown.some((record) => statusColumnOf(record, statuses) === column)) : columns;
      openCreate({ kind: 'toolbar', layout, firstColumn: visible[0] }, 'toolbar');
    } else {
      openCreate({ kind: 'toolbar', layout, columnFilters: layout === 'table' ? (tableState.current?.filters ?? {}) : undefined }, 'toolbar');
    }
  };
  const submitCreate = async (fields: CreateFormState['fields']) => {
    await createRecord(api.data, containerId, { ...fields, status: statusField(types, fields.type, fields.status) });
    await reloadCurrent();
    props.notifyChanged?.();
  };

  const quickCreate = (day: string, title: string) => {
    if (view === undefined) {
      return;
    }
    const preset = createPreset(view, { kind: 'toolbar', layout: 'calendar' }, types, creatable, containerProps);
    createRecord(api.data, containerId, { type: preset.type, title, notes: '', status: statusField(types, preset.type, preset.status), priority: preset.priority, due: day }).then(
      async () => {
        await reloadCurrent();
        props.notifyChanged?.();
      },
      (failure: unknown) => notify(errorText(failure)),
    );
  };

  const exportCsv = async () => {
    setMoreOpen(false);
    try {
      const path = await api.ui.exportFile(csvFileName(view?.name), buildCsv(shown));
      notify(t('Exported to {path}', { path }));
    } catch (failure) {
      notify(t('Export failed: {message}', { message: errorText(failure) }));
    }
  };

  const setStatusSet = (value: 'simple' | 'all') => {
    setMoreOpen(false);
    void queue.run(async () => {
      const current = loadedRef.current;
      if (current === null) {
        return;
      }
      try {
        const saved = await writeContainerProps(api.data, current.container, (stored) => ({ ...stored, statusSet: value }));
        const next = { ...current, container: saved, props: parseProps(saved.props) };
        loadedRef.current = next;
        setLoaded(next);
        await reloadCurrent();
        props.notifyChanged?.();
      } catch (failure) {
        setError(errorText(failure));
      }
    });
  };

  const newView = () => {
    const id = newRecordId('view');
    void saveViews((views) => [...views, { id, name: 'New view', layout: 'table' }], id).then(() => {
      if (viewRef.current?.id === id) {
        setRenamingView(true);
      }
    });
  };
  const duplicateView = () => {
    if (view === undefined) {
      return;
    }
    const id = newRecordId('view');
    void saveViews((views) => [...views, { ...view, id, name: `${viewName(view, t)} copy` }], id);
  };
  const deleteView = () => {
    const current = loadedRef.current;
    if (view === undefined || current === null || current.views.length < 2) {
      return;
    }
    const index = current.views.findIndex((candidate) => candidate.id === view.id);
    const removed = view;
    const rest = current.views.filter((candidate) => candidate.id !== removed.id);
    setUndo({ view: removed, index });
    void saveViews(() => rest, rest[0]?.id);
  };
  const undoDelete = () => {
    if (undo === null) {
      return;
    }
    const { view: restored, index } = undo;
    setUndo(null);
    void saveViews((views) => {
      const next = views.filter((candidate) => candidate.id !== restored.id);
      next.splice(Math.min(index, next.length), 0, restored);
      return next;
    }, restored.id);
  };

  const pickerValue = view?.id ?? '';
  const onPicker = (value: string) => {
    if (value === '__new__') {
      newView();
    } else if (value === '__duplicate__') {
      duplicateView();
    } else if (value === '__rename__') {
      setRenamingView(true);
    } else if (value === '__delete__') {
      deleteView();
    } else {
      selectView(value);
    }
  };
  const views = loaded?.views ?? [];
  const pickerOptions = [
    ...views.map((candidate) => ({ value: candidate.id, label: viewName(candidate, t) })),
    { value: '__new__', label: t('New view') },
    ...(view !== undefined ? [{ value: '__duplicate__', label: t('Duplicate view') }, { value: '__rename__', label: t('Rename view') }] : []),
    ...(views.length > 1 ? [{ value: '__delete__', label: t('Delete view') }] : []),
  ];

  const sourceValue = view?.dataSourceId !== undefined ? `ds:${view.dataSourceId}` : sourceKey(view?.source?.scope);
  const setSource = (value: string) => {
    if (value.startsWith('ds:')) {
      patchView({ source: undefined, dataSourceId: value.slice(3) });
    } else {
      const scope = value === 'workspace' ? { kind: 'workspace' } : value.startsWith('type:') ? { kind: 'type', type: value.slice(5) } : { kind: 'container', id: containerId };
      patchView({ source: { version: 1, scope }, dataSourceId: undefined });
    }
  };
  const typeLabel = (type: string) => viewTypeLabel(type, t);
  const newType = form?.fields.type ?? (view !== undefined ? createPreset(view, { kind: 'toolbar', layout }, types, creatable, containerProps).type : '');
  const filterActive = filterHasChildren(view?.query ?? view?.source?.query);
  const typeFilter = view?.typeFilter ?? '';

  return (
    <div className="core-views-surface">
      {props.children !== undefined && props.children !== false && <div className="core-views-standalone-head">{props.children}</div>}
      <div className="core-views-toolbar" role="toolbar">
        {renamingView && view !== undefined ? (
          <ViewNameInput
            initial={viewName(view, t)}
            ariaLabel={t('View name')}
            onDone={(name) => {
              setRenamingView(false);
              const trimmed = name?.trim() ?? '';
              if (trimmed !== '' && trimmed !== viewName(view, t)) {
                patchView({ name: trimmed });
              }
            }}
          />
        ) : (
          <Select value={pickerValue} ariaLabel={t('Saved views')} options={pickerOptions} onChange={onPicker} />
        )}
        {!embedded && loaded !== null && (
          <Select
            value={sourceValue}
            ariaLabel={t('Source')}
            options={[
              { value: 'container', label: t('Current container') },
              { value: 'workspace', label: t('Entire workspace') },
              ...types.map((type) => ({ value: `type:${type.name}`, label: typeLabel(type.name) })),
              ...loaded.dataSources.filter(isRecordObject).map((source) => ({ value: `ds:${String(source.id)}`, label: String(source.name ?? source.id) })),
            ]}
            onChange={setSource}
          />
        )}
        <Select
          value={typeFilter}
          ariaLabel={t('Showing')}
          options={[{ value: '', label: t('All types') }, ...creatable.map((type) => ({ value: type, label: typeLabel(type) }))]}
          onChange={(value) => patchView({ typeFilter: value === '' ? undefined : value })}
        />
        <div className="core-views-layouts" role="group" title={t('Changes how this view shows its items')}>
          {/* Until the view is read, its layout is not known: none is shown chosen, and a
              click, which would have nothing to change, cannot be made. */}
          {VIEW_LAYOUTS.map((candidate) => (
            <button
              key={candidate}
              type="button"
              className={['nb-button', view !== undefined && candidate === layout ? 'is-active' : ''].filter(Boolean).join(' ')}
              aria-pressed={view !== undefined && candidate === layout}
              disabled={view === undefined}
              title={t('Changes how this view shows its items')}
              onClick={() => candidate !== layout && patchView({ layout: candidate })}
            >
              {t(LAYOUT_LABELS[candidate])}
            </button>
          ))}
        </div>
        <input className="nb-input core-views-search" type="search" placeholder={t('Search…')} aria-label={t('Search…')} value={search} onChange={(event) => setSearch(event.target.value)} />
        {layout !== 'table' && (
          <>
            <Select
              value={sort?.field ?? ''}
              ariaLabel={t('Sort by')}
              options={SORT_FIELDS.map(([value, label]) => ({ value, label: t(label) }))}
              onChange={(value) =>
                patchView({ sort: value === '' ? undefined : { field: value, dir: value === 'created_at' || value === 'updated_at' ? 'desc' : 'asc' } })
              }
            />
            {sort !== undefined && (
              <button
                type="button"
                className="nb-button"
                aria-label={sort.dir === 'desc' ? t('Descending') : t('Ascending')}
                title={sort.dir === 'desc' ? t('Descending') : t('Ascending')}
                onClick={() => patchView({ sort: { field: sort.field, dir: sort.dir === 'desc' ? 'asc' : 'desc' } })}
              >
                {sort.dir === 'desc' ? '↓' : '↑'}
              </button>
            )}
          </>
        )}
        <button type="button" className={['nb-button', filterActive ? 'is-active' : ''].filter(Boolean).join(' ')} aria-expanded={filtersOpen} onClick={() => setFiltersOpen(!filtersOpen)}>
          {t('Filters')}
        </button>
        <button type="button" className="nb-button nb-button-primary core-views-create" disabled={view === undefined} onClick={openToolbarCreate}>
          {createLabel(newType, t, typeLabel)}
        </button>
        <div className="core-views-more-wrap">
          <button type="button" className="nb-button" aria-label={t('More actions')} aria-expanded={moreOpen} onClick={() => setMoreOpen(!moreOpen)}>
            ⋯
          </button>
          {moreOpen && (
            <div className="core-views-menu core-views-more-menu" role="menu">
              <MenuItem label={t('Export CSV')} onSelect={() => void exportCsv()} />
              <MenuItem
                label={t('Import CSV')}
                onSelect={() => {
                  setMoreOpen(false);
                  setImportOpen(true);
                }}
              />
              {layout === 'kanban' && (
                <MenuItem
                  label={showEmpty ? t('Hide empty statuses') : t('Show {count} empty statuses', { count: emptyCount })}
                  onSelect={() => {
                    setMoreOpen(false);
                    setShowEmpty(!showEmpty);
                  }}
                />
              )}
              {embedded && (typeFilter === '' || typeFilter === 'task') && (
                <MenuItem
                  label={containerProps?.statusSet === 'simple' ? t('Show all statuses') : t('Show primary statuses')}
                  onSelect={() => setStatusSet(containerProps?.statusSet === 'simple' ? 'all' : 'simple')}
                />
              )}
            </div>
          )}
        </div>
      </div>
      {form !== null && form.kind === 'toolbar' && (
        <CreateForm
          state={form}
          types={types}
          creatable={creatable}
          containerProps={containerProps}
          priorities={priorities}
          t={t}
          onChange={setForm}
          onSubmit={submitCreate}
          onClose={() => setForm(null)}
          closeOnOutside
        />
      )}
      {filtersOpen && view !== undefined && (
        <FilterEditor
          view={view}
          records={records}
          t={t}
          onApply={(query) => {
            setFiltersOpen(false);
            patchView({ query });
          }}
          onClose={() => setFiltersOpen(false)}
        />
      )}
      {importOpen && (
        <CsvImportDialog
          api={api}
          containerId={containerId}
          types={types}
          t={t}
          onClose={() => setImportOpen(false)}
          onImported={async () => {
            await reloadCurrent();
            props.notifyChanged?.();
          }}
        />
      )}
      {undo !== null && (
        <div className="core-views-undo" role="status">
          {t('Deleted view {name}', { name: viewName(undo.view, t) })}
          <button type="button" className="nb-button" onClick={undoDelete}>
            {t('Undo')}
          </button>
        </div>
      )}
      <ErrorLine error={error} />
      <p className="core-views-summary" aria-live="polite">
        {recordsLoading ? t('Loading…') : t('{count} items', { count: shown.length })}
      </p>
      {loaded !== null && view !== undefined && (
        <RecordsView
          layout={layout}
          records={shown}
          view={view}
          types={types}
          typeIcons={typeIcons(types)}
          containerProps={containerProps}
          statuses={statuses}
          priorities={priorities}
          showEmptyColumns={showEmpty}
          t={t}
          onOpen={(record) => void api.ui.openObject(record.object.id)}
          onUpdateProp={onUpdateProp}
          onCreate={(preset) => (preset.status !== undefined ? openCreate({ kind: 'column', status: preset.status }, 'column') : openToolbarCreate())}
          onPersistView={patchView}
          onRename={onRename}
          onTrash={onTrash}
          onQuickCreate={quickCreate}
          onTableState={(state) => {
            tableState.current = state;
          }}
          renderAddRow={
            layout === 'list' || layout === 'table'
              ? () =>
                  form !== null && form.kind === 'row' ? (
                    <CreateForm state={form} types={types} creatable={creatable} containerProps={containerProps} priorities={priorities} t={t} onChange={setForm} onSubmit={submitCreate} onClose={() => setForm(null)} />
                  ) : (
                    <button
                      type="button"
                      className="nb-button core-views-add-row"
                      onClick={() => openCreate({ kind: 'row', columnFilters: layout === 'table' ? (tableState.current?.filters ?? {}) : undefined }, 'row')}
                    >
                      {`+ ${t('Add row')}`}
                    </button>
                  )
              : undefined
          }
          renderAddToColumn={(status) =>
            form !== null && form.kind === 'column' && form.column === status ? (
              <CreateForm state={form} types={types} creatable={creatable} containerProps={containerProps} priorities={priorities} t={t} onChange={setForm} onSubmit={submitCreate} onClose={() => setForm(null)} />
            ) : (
              <button type="button" className="core-views-add-card" onClick={() => openCreate({ kind: 'column', status }, 'column')}>
                {`+ ${t('Add')}`}
              </button>
            )
          }
        />
      )}
    </div>
  );
}

// The `status` a new record is written with: the chosen value (empty for
// "No status"), or absent when its type has no status field.
function statusField(types: readonly WorkType[], type: string, status: string): string | undefined {
  return hasStatusField(types, type) ? status : undefined;
}

function sourceKey(scope: unknown): string {
  if (!isRecordObject(scope)) {
    return 'container';
  }
  if (scope.kind === 'workspace') {
    return 'workspace';
  }
  return scope.kind === 'type' && typeof scope.type === 'string' ? `type:${scope.type}` : 'container';
}

function ViewNameInput(props: { initial: string; ariaLabel: string; onDone(name: string | null): void }) {
  const [value, setValue] = useState(props.initial);
  const done = useRef(false);
  const finish = (name: string | null) => {
    if (!done.current) {
      done.current = true;
      props.onDone(name);
    }
  };
  return (
    <input
      autoFocus
      className="nb-input core-views-view-name"
      aria-label={props.ariaLabel}
      value={value}
      onChange={(event) => setValue(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          finish(value);
        } else if (event.key === 'Escape') {
          finish(null);
        }
      }}
      onBlur={() => finish(value)}
    />
  );
}

