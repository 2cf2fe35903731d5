// The planning built-in's surface: installs the planning types, creates
// milestones, cycles and releases (their fields through the shared field
// editor) and lists the recent ones, each editable in place.
import { useCallback, useEffect, useState } from 'react';

import { parseProps, type WorkObject } from '../../common/work/records';
import { SurfaceFrame, useOperation, usePreferencesRedraw, type Operation } from '../fallback/surface_frame';
import { installPlanningModels, runPlanningCommand, type WorkData } from '../work-models/commands';
import { initialValues, listProjects, PLANNING_LABELS, PLANNING_TYPE_NAMES, planningSchema, recentPlanningItems, type PlanningData } from './items';
import '../fallback/shared_surface.css';
import { TypeFields } from './TypeFields';
import './planning.css';
import { formatMoment } from '../../i18n/format';
import { Select } from '../../shell/components/Select';

type T = (text: string, values?: Record<string, unknown>) => string;

interface SurfaceContext {
  data: PlanningData & WorkData;
  i18n: { t: T; locale?: string };
}

export interface PlanningSurfaceProps {
  context: unknown;
  pluginId: string;
  inContainer?: boolean;
}

function CreateCard(props: { context: unknown; api: SurfaceContext; types: unknown[]; projects: WorkObject[]; operation: Operation; onCreated(): void }) {
  const { api, operation } = props;
  const t = api.i18n.t;
  const [typeName, setTypeName] = useState(PLANNING_TYPE_NAMES[0]);
  const [title, setTitle] = useState('');
  const [projectId, setProjectId] = useState('');
  const schema = planningSchema(props.types, typeName);
  const [values, setValues] = useState<Record<string, unknown>>(() => initialValues(schema));
  const chooseType = (name: string) => {
    setTypeName(name);
    setValues(initialValues(planningSchema(props.types, name)));
  };
  const create = () => {
    if (title.trim() === '') {
      operation.fail(t('Add a title before creating a planning item.'));
      return;
    }
    void operation.run(async () => {
      const input: Record<string, unknown> = { type: typeName, title, props: values };
      if (projectId !== '') {
        input.parentId = projectId;
      }
      await runPlanningCommand(api.data, input);
      setTitle('');
      setValues(initialValues(schema));
      props.onCreated();
      return t('{label} created.', { label: t(PLANNING_LABELS[typeName]) });
    });
  };
  return (
    <section className="builtin-surface-section planning-card" aria-label={t('New planning record')}>
      <p className="planning-eyebrow">{t('New planning record')}</p>
      <h3>{t('Create an item')}</h3>
      <label>
        <span className="core-prop-label">{t('Type')}</span>
        <Select
          ariaLabel={t('Type')}
          value={typeName}
          options={PLANNING_TYPE_NAMES.map((name) => ({ value: name, label: t(PLANNING_LABELS[name]) }))}
          onChange={chooseType}
        />
      </label>
      <label>
        <span className="core-prop-label">{t('Title')}</span>
        <input value={title} onChange={(event) => setTitle(event.target.value)} />
      </label>
      <label>
        <span className="core-prop-label">{t('Project')}</span>
        <Select
          ariaLabel={t('Project')}
          value={projectId}
          options={[{ value: '', label: t('No project') }, ...props.projects.map((project) => ({ value: project.id, label: project.title || t('Untitled') }))]}
          onChange={setProjectId}
        />
      </label>
      <TypeFields context={props.context} typeName={typeName} schema={schema} values={values} setValues={setValues} disabled={operation.busy} />
      <button type="button" disabled={operation.busy} onClick={create}>
        {t('Create planning item')}
      </button>
    </section>
  );
}

function EditCard(props: { context: unknown; api: SurfaceContext; types: unknown[]; item: WorkObject; operation: Operation; onSaved(): void }) {
  const { api, item, operation } = props;
  const t = api.i18n.t;
  const [values, setValues] = useState<Record<string, unknown>>(() => parseProps(item.props));
  const save = () =>
    operation.run(async () => {
      await api.data.objects.update(item.id, { props: JSON.stringify(values) }, item.updated_at);
      props.onSaved();
      return t('Planning item saved.');
    });
  return (
    <section className="builtin-surface-section planning-card" aria-label={t('Edit item')}>
      <h3>
        {t('Edit item')} · {item.title || t('Untitled')}
      </h3>
      <TypeFields
        context={props.context}
        typeName={item.type}
        schema={planningSchema(props.types, item.type)}
        values={values}
        setValues={setValues}
        objectId={item.id}
        disabled={operation.busy}
      />
      <button type="button" disabled={operation.busy} onClick={() => void save()}>
        {t('Save')}
      </button>
    </section>
  );
}

interface Loaded {
  types: unknown[];
  projects: WorkObject[];
  items: WorkObject[];
}

export default function PlanningSurface({ context, pluginId, inContainer = false }: PlanningSurfaceProps) {
  usePreferencesRedraw();
  const api = context as SurfaceContext;
  const t = api.i18n.t;
  const operation = useOperation();
  const [installing, setInstalling] = useState(false);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [editing, setEditing] = useState<WorkObject | null>(null);
  const reload = useCallback(async () => {
    setLoaded(null);
    const [types, projects, items] = await Promise.all([api.data.types.list(), listProjects(api.data), recentPlanningItems(api.data)]);
    setLoaded({ types, projects, items });
  }, [api]);
  const load = useCallback(() => operation.run(async () => (await reload(), undefined)), [operation.run, reload]);
  useEffect(() => {
    void load();
  }, [load]);
  const install = () =>
    operation.run(async () => {
      setInstalling(true);
      try {
        const answer = await installPlanningModels(api.data);
        await reload();
        return t('Planning models ready: {types}.', { types: answer.types.join(', ') });
      } finally {
        setInstalling(false);
      }
    });
  const changedAt = (item: WorkObject) => formatMoment(item.updated_at, api.i18n.locale);
  return (
    <SurfaceFrame pluginId={pluginId} intro={null} operation={operation}>
      {inContainer ? null : (
        <header className="planning-header">
          <h2>{t('Planning')}</h2>
          <p>{t('Milestones, cycles and releases are stored through the public Core data contract.')}</p>
          <button type="button" disabled={operation.busy} onClick={() => void install()}>
            {installing ? t('Working…') : t('Install / update models')}
          </button>
        </header>
      )}
      {loaded === null ? null : (
        <CreateCard context={context} api={api} types={loaded.types} projects={loaded.projects} operation={operation} onCreated={() => void reload()} />
      )}
      <section className="builtin-surface-section planning-list" aria-label={t('Recent planning items')}>
        <p className="planning-eyebrow">{t('Workspace records')}</p>
        <h3>{t('Recent planning items')}</h3>
        <button type="button" disabled={operation.busy} onClick={() => void load()}>
          {t('Refresh')}
        </button>
        {loaded === null ? (
          <p className="planning-empty">{t('Loading planning records…')}</p>
        ) : loaded.items.length === 0 ? (
          <p className="planning-empty">{t('No planning items yet. Create the first milestone, cycle or release.')}</p>
        ) : (
          <ul>
            {loaded.items.map((item) => (
              <li key={item.id}>
                <button type="button" className="planning-item" onClick={() => setEditing(item)}>
                  <strong>{item.title || t('Untitled')}</strong>
                  <span>
                    {t(PLANNING_LABELS[item.type] ?? item.type)} · {changedAt(item)}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      {editing === null || loaded === null ? null : (
        <EditCard
          key={`${editing.id}:${editing.updated_at}`}
          context={context}
          api={api}
          types={loaded.types}
          item={editing}
          operation={operation}
          onSaved={() => {
            setEditing(null);
            void reload();
          }}
        />
      )}
    </SurfaceFrame>
  );
}
