// The project dashboard: every task, issue, milestone, cycle, release and
// finance record below a project, shown through one tab at a time. A
// project's object tabs fix the tab; shown without one it has its own tab
// bar. Loads carry sequence numbers, and live changes reload it quietly.
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { flushSync } from 'react-dom';

import { errorText } from '../../../common/errors';
import type { Translate } from '../../../common/work/labels';
import type { PluginObject } from '../../../plugins/corvane-plugin-api';
import { toWorkRecord } from '../../../common/work/records';
import { usePreferencesRedraw } from '../../fallback/surface_frame';
import { LoadSequence, ReloadScheduler } from '../../views/scheduling';
import type { FinanceSummary } from '../../finance/summary';
import { loadDashboard, type DashboardData, type DashboardItem, type DashboardModel } from './load';
import { PlanningTab } from './PlanningTab';
import { TasksTab } from './TasksTab';
import { TimelineTab } from '../timeline/TimelineTab';
import { CalendarTab } from '../../calendar/CalendarTab';
import { FinanceTab } from '../../finance/FinanceTab';
import { cascadeHook } from '../timeline/timeline_actions';
import { writeItemProps, type DatesChangedHook, type PropChanges, type WriteOptions } from './write';
import './dashboard.css';

export const PLANNING_PLUGIN_ID = 'corvane.planning';
export const DASHBOARD_TABS = ['tasks', 'timeline', 'milestones', 'calendar', 'finance'] as const;
export type DashboardTab = (typeof DASHBOARD_TABS)[number];
const TAB_LABELS: Readonly<Record<DashboardTab, string>> = {
  tasks: 'Tasks',
  timeline: 'Timeline',
  milestones: 'Planning',
  calendar: 'Calendar',
  finance: 'Finance',
};
// Set when a load of the dashboard starts, for timing the paint that follows.
export const LOAD_STARTED_MARK = 'corvane-dashboard-load-started';
// Set when a load's results are handed to the page, before they are drawn.
export const LOAD_APPLIED_MARK = 'corvane-dashboard-load-applied';
const LIVE_EVENTS = ['workspace.changed', 'object.created', 'object.updated', 'object.trashed', 'object.deleted'];

export interface DashboardContext {
  data: DashboardData;
  events: { on(event: string, handler: (payload: unknown) => void): { dispose(): void } };
  ui: { openObject(id: string): unknown };
  i18n: { t: Translate; locale?: string | (() => string) };
}

// What a tab's panel gets from the dashboard.
export interface TabPanelProps {
  api: DashboardContext;
  // The plugin context as given, for the shared properties editor.
  context: unknown;
  projectId: string;
  model: DashboardModel;
  // Writes an item's props (see write.ts); answers whether they were stored.
  writeProps(itemId: string, changes: PropChanges, options?: WriteOptions): Promise<boolean>;
  reloadQuietly(): Promise<void>;
  showMessage(text: string): void;
  openItem(id: string): void;
  notifyChanged(): void;
}

export type TabPanels = Partial<Record<DashboardTab, ComponentType<TabPanelProps>>>;

export const DEFAULT_PANELS: TabPanels = {
  tasks: TasksTab,
  timeline: TimelineTab,
  milestones: PlanningTab,
  calendar: CalendarTab,
  finance: FinanceTab,
};

export interface DashboardProps {
  context: unknown;
  pluginId?: string;
  inContainer?: boolean;
  containerId?: string;
  viewProps?: Record<string, unknown>;
  notifyChanged?: () => void;
}

export function fixedTab(viewProps: Record<string, unknown> | undefined): DashboardTab | null {
  const tab = viewProps?.tab;
  return typeof tab === 'string' && (DASHBOARD_TABS as readonly string[]).includes(tab) ? (tab as DashboardTab) : null;
}

function containerOf(props: DashboardProps): string {
  if (typeof props.containerId === 'string' && props.containerId !== '') {
    return props.containerId;
  }
  const initial = props.viewProps?.initialContainerId;
  return typeof initial === 'string' ? initial : '';
}

export function DashboardView(props: DashboardProps & { panels: TabPanels; onDatesChanged?: DatesChangedHook }) {
  usePreferencesRedraw();
  const api = props.context as DashboardContext;
  const t = api.i18n.t;
  const projectId = containerOf(props);
  const fixed = fixedTab(props.viewProps);
  const [chosen, setChosen] = useState<DashboardTab>('tasks');
  const tab = fixed ?? chosen;
  return (
    <div className="core-dashboard" data-plugin-surface={PLANNING_PLUGIN_ID}>
      {fixed === null && (
        <div className="core-dashboard-tabs" role="tablist">
          {DASHBOARD_TABS.map((candidate) => (
            <button
              key={candidate}
              type="button"
              role="tab"
              aria-selected={candidate === tab}
              className={['core-dashboard-tab', candidate === tab ? 'is-active' : ''].filter(Boolean).join(' ')}
              onClick={() => setChosen(candidate)}
            >
              {t(TAB_LABELS[candidate])}
            </button>
          ))}
        </div>
      )}
      {projectId === '' ? (
        <p className="core-dashboard-empty">{t('No container selected.')}</p>
      ) : (
        <DashboardBody
          key={projectId}
          api={api}
          context={props.context}
          projectId={projectId}
          tab={tab}
          panels={props.panels}
          onDatesChanged={props.onDatesChanged}
          notifyChanged={props.notifyChanged}
        />
      )}
    </div>
  );
}

function DashboardBody(props: {
  api: DashboardContext;
  context: unknown;
  projectId: string;
  tab: DashboardTab;
  panels: TabPanels;
  onDatesChanged?: DatesChangedHook;
  notifyChanged?: () => void;
}) {
  const { api, projectId } = props;
  const t = api.i18n.t;
  const [model, setModel] = useState<DashboardModel | null>(null);
  const [loading, setLoading] = useState(true);
  const [message, setMessage] = useState('');
  const sequence = useRef(new LoadSequence()).current;
  const modelRef = useRef<DashboardModel | null>(null);
  modelRef.current = model;
  // Read by each load: only the Finance tab needs the finance summary.
  const financeShown = useRef(props.tab === 'finance');
  financeShown.current = props.tab === 'finance';

  const load = useCallback(
    async (quiet: boolean) => {
      const number = sequence.next();
      performance.mark(LOAD_STARTED_MARK);
      if (!quiet) {
        setLoading(true);
        setMessage('');
      }
      try {
        // A reload under a shown model shows the fresh figures as soon as
        // they are made; the lists follow with the rest of the load.
        const showSummary = (summary: FinanceSummary | null) => {
          const shown = modelRef.current;
          if (!sequence.isShownLater(number) && shown !== null && shown.project.id === projectId) {
            const next = { ...shown, financeSummary: summary };
            modelRef.current = next;
            flushSync(() => setModel(next));
          }
        };
        const next = await loadDashboard(api.data, projectId, { finance: financeShown.current, previous: modelRef.current, onSummary: showSummary });
        // A save awaits its own reload: that reload is drawn even when the
        // one its event started has begun since.
        if (sequence.showIfNewer(number)) {
          performance.mark(LOAD_APPLIED_MARK);
          modelRef.current = next;
          setModel(next);
        }
      } catch (failure) {
        if (sequence.isLatest(number)) {
          setMessage(errorText(failure));
        }
      } finally {
        if (sequence.isLatest(number)) {
          setLoading(false);
        }
      }
    },
    [api, projectId, sequence],
  );
  const reloadQuietly = useCallback(() => load(true), [load]);
  const scheduler = useMemo(() => new ReloadScheduler(reloadQuietly), [reloadQuietly]);

  useEffect(() => {
    void load(false);
  }, [load]);

  // Switching to the Finance tab reads the summary the other tabs' loads left out.
  const summaryMissing = props.tab === 'finance' && model !== null && model.financeSummary === undefined;
  useEffect(() => {
    if (summaryMissing) {
      void reloadQuietly();
    }
  }, [summaryMissing, reloadQuietly]);

  useEffect(() => {
    const subscriptions = LIVE_EVENTS.map((event) => api.events.on(event, () => scheduler.request()));
    return () => {
      scheduler.cancel();
      subscriptions.forEach((subscription) => subscription.dispose());
    };
  }, [api, scheduler]);

  const notifyChanged = useCallback(() => props.notifyChanged?.(), [props.notifyChanged]);
  const { onDatesChanged } = props;
  const writeProps = useCallback(
    (itemId: string, changes: PropChanges, options?: WriteOptions) =>
      writeItemProps(
        {
          data: api.data,
          t,
          items: () => {
            const current = modelRef.current;
            return current === null ? [] : [...current.workItems, ...current.planningItems];
          },
          replace: (object: PluginObject) => {
            const current = modelRef.current;
            if (current !== null) {
              const swap = (items: DashboardItem[]) => items.map((item) => (item.object.id === object.id ? toWorkRecord(object) : item));
              const next = { ...current, workItems: swap(current.workItems), planningItems: swap(current.planningItems) };
              modelRef.current = next;
              setModel(next);
            }
          },
          reloadQuietly,
          notifyChanged,
          showMessage: setMessage,
          onDatesChanged,
        },
        itemId,
        changes,
        options,
      ),
    [api, t, reloadQuietly, notifyChanged, onDatesChanged],
  );

  const Panel = props.panels[props.tab];
  return (
    <div className="core-dashboard-body">
      {message !== '' && (
        <p className="core-dashboard-message" role="alert">
          {message}
        </p>
      )}
      {loading && model === null ? (
        <p className="core-dashboard-loading">{t('Loading…')}</p>
      ) : model === null ? null : Panel === undefined ? (
        <div className="core-dashboard-panel" data-tab={props.tab} />
      ) : (
        <div className="core-dashboard-panel" data-tab={props.tab}>
          {loading && <p className="core-dashboard-loading">{t('Loading…')}</p>}
          <Panel
            api={api}
            context={props.context}
            projectId={projectId}
            model={model}
            writeProps={writeProps}
            reloadQuietly={reloadQuietly}
            showMessage={setMessage}
            openItem={(id) => void api.ui.openObject(id)}
            notifyChanged={notifyChanged}
          />
        </div>
      )}
    </div>
  );
}

export default function ProjectDashboard(props: DashboardProps) {
  const data = (props.context as DashboardContext).data;
  const onDatesChanged = useMemo(() => cascadeHook(data), [data]);
  return <DashboardView {...props} panels={DEFAULT_PANELS} onDatesChanged={onDatesChanged} />;
}
