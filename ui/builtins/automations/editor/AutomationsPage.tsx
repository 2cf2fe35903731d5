// The automations page: a container's rules, edited in place and saved as
// they change, with previews and runs, and the execution log. Without a
// container (the plugin's own surface) it first asks for a project or folder.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { errorText } from '../../../common/errors';
import { Select, Switch } from '../../../shell/components';
import { formatMoment } from '../../../i18n/format';
import { parseProps, toWorkRecord, type WorkRecord } from '../../../common/work/records';
import type { PluginContext } from '../../../plugins/types';
import { usePreferencesRedraw } from '../../fallback/surface_frame';
import type { EngineObject } from '../engine/ports';
import { changedItem, LOG_KEY, RULES_KEY, newRule, readLog, readRuleList, type LogEntry, type Rule } from '../engine/rules';
import { engineFor } from '../runtime';
import { LogView } from './LogView';
import { lastRunLine, offeredFields, ruleSummary, type T } from './model';
import { RuleEditor } from './RuleEditor';
import './automations.css';

interface PageContext {
  i18n: { t: T; locale?: string };
}

export interface AutomationsPageProps {
  context: unknown;
  containerId?: string;
  inContainer?: boolean;
  notifyChanged?: () => void;
}

const PICK_LIMIT = 200;
const CHILD_LIMIT = 5000;

interface Loaded {
  container: EngineObject;
  types: string[];
  children: WorkRecord<EngineObject>[];
}

function formatWhen(ms: number, locale?: string): string {
  return formatMoment(ms, locale);
}

function Standalone({ context, notifyChanged }: { context: PluginContext; notifyChanged?: () => void }) {
  const engine = engineFor(context);
  const { t } = (context as unknown as PageContext).i18n;
  const [choices, setChoices] = useState<EngineObject[]>([]);
  const [picked, setPicked] = useState('');
  const [open, setOpen] = useState('');
  useEffect(() => {
    let live = true;
    const query = (input: { type: string; limit: number }) => engine.data.objects.query(input);
    void Promise.all([query({ type: 'project', limit: PICK_LIMIT }), query({ type: 'folder', limit: PICK_LIMIT })]).then(
      ([projects, folders]) => live && setChoices([...projects, ...folders]),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [engine]);
  return (
    <div className="core-automations">
      <h2>{t('Automations')}</h2>
      <p className="core-automation-hint">{t('Rules, conditions, actions and execution log use only the public DataApi. The legacy panel remains available through the host fallback.')}</p>
      <div className="core-automation-row">
        <Select
          ariaLabel={t('Choose a project or folder…')}
          value={picked}
          placeholder={t('Choose a project or folder…')}
          options={choices.map((choice) => ({ value: choice.id, label: choice.title || t('Untitled') }))}
          onChange={setPicked}
        />
        <button type="button" disabled={picked === ''} onClick={() => setOpen(picked)}>
          {t('Open automations')}
        </button>
      </div>
      {open !== '' && <ContainerAutomations key={open} context={context} containerId={open} notifyChanged={notifyChanged} />}
    </div>
  );
}

function RuleRow(props: {
  rule: Rule;
  expanded: boolean;
  running: boolean;
  summary: string;
  lastRun: string;
  t: T;
  onToggleExpand(): void;
  onChange(next: Rule): void;
  onDelete(): void;
  children?: ReactNode;
}) {
  const { rule, t } = props;
  const [confirming, setConfirming] = useState(false);
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (confirming) {
      cancelRef.current?.focus();
    }
  }, [confirming]);
  const canEnable = rule.actions.length > 0;
  return (
    <li className={props.expanded ? 'core-automation-rule expanded' : 'core-automation-rule'} data-rule-id={rule.id}>
      <div className="core-automation-head">
        <button type="button" className="core-automation-expand" aria-label={t('Expand rule')} aria-expanded={props.expanded} onClick={props.onToggleExpand}>
          {props.expanded ? '▾' : '▸'}
        </button>
        <input className="nb-input" type="text" aria-label={t('Rule name')} value={rule.name} onChange={(event) => props.onChange({ ...rule, name: event.target.value })} />
        {props.running && <span className="core-automation-running" aria-label={t('Running…')} />}
        <span className="core-automation-switch" title={rule.enabled ? t('Turn off') : t('Turn on')}>
          <Switch
            checked={rule.enabled}
            ariaLabel={t('Active')}
            disabled={!rule.enabled && !canEnable}
            onChange={(on) => props.onChange({ ...rule, enabled: on && canEnable })}
          />
          <span>{rule.enabled ? t('Active') : t('Inactive')}</span>
        </span>
        <button type="button" className="core-automation-x" aria-label={t('Delete rule')} title={t('Delete rule')} onClick={() => setConfirming(true)}>
          ×
        </button>
      </div>
      <p className="core-automation-summary">{props.summary}</p>
      <p className="core-automation-lastrun">{props.lastRun}</p>
      {confirming && (
        <div
          className="core-automation-confirm"
          role="alertdialog"
          aria-label={t('Delete this rule?')}
          onKeyDown={(event) => {
            if (event.key === 'Escape') {
              setConfirming(false);
            }
          }}
        >
          <span>{t('Delete this rule?')}</span>
          <button type="button" ref={cancelRef} onClick={() => setConfirming(false)}>
            {t('Cancel')}
          </button>
          <button
            type="button"
            className="danger"
            onClick={() => {
              setConfirming(false);
              props.onDelete();
            }}
          >
            {t('Delete rule')}
          </button>
        </div>
      )}
      {props.children}
    </li>
  );
}

interface RunState {
  message: string;
  error: string;
}

export function ContainerAutomations({ context, containerId, notifyChanged }: { context: PluginContext; containerId: string; notifyChanged?: () => void }) {
  usePreferencesRedraw();
  const engine = engineFor(context);
  const { t, locale } = (context as unknown as PageContext).i18n;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState('');
  const [rules, setRules] = useState<Rule[]>([]);
  const [log, setLog] = useState<LogEntry[]>([]);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [tab, setTab] = useState<'rules' | 'log'>('rules');
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());
  const [runStates, setRunStates] = useState<Record<string, RunState>>({});
  const [dueBusy, setDueBusy] = useState(false);
  const rulesRef = useRef<Rule[]>([]);

  const load = useCallback(async () => {
    const id = containerId.trim();
    if (id === '') {
      setLoaded(null);
      setError(t('Container id is required'));
      return;
    }
    try {
      const data = engine.data;
      const [container, types, children] = await Promise.all([data.objects.get(id), data.types.list(), data.objects.query({ parentId: id, limit: CHILD_LIMIT })]);
      if (container === null) {
        throw new Error(t('Container not found'));
      }
      const props = parseProps(container.props);
      const list = readRuleList(props[RULES_KEY]).rules;
      rulesRef.current = list;
      setRules(list);
      setLog(readLog(props[LOG_KEY]));
      setLoaded({ container, types: types.map((type) => type.name), children: children.filter((child) => child.parent_id === id).map((child) => toWorkRecord(child)) });
      setError('');
    } catch (cause) {
      setLoaded(null);
      setError(errorText(cause));
    }
  }, [containerId, engine, t]);

  useEffect(() => {
    void load();
  }, [load]);

  const save = useCallback(
    async (next: Rule[], options: { clearLog?: boolean } = {}) => {
      rulesRef.current = next;
      setRules(next);
      try {
        const saved = await engine.saveRules(containerId, next, { clearLog: options.clearLog, fallback: loaded?.container });
        if (saved !== null) {
          setLog(readLog(parseProps(saved.props)[LOG_KEY]));
        }
        setError('');
        notifyChanged?.();
      } catch (cause) {
        setError(errorText(cause));
      }
    },
    [containerId, engine, loaded, notifyChanged],
  );

  const children = useMemo(() => loaded?.children ?? [], [loaded]);
  const fields = useMemo(() => offeredFields(children, t), [children, t]);
  const shared = useMemo(() => ({ t, fields, children, locale }), [t, fields, children, locale]);

  const change = (index: number, rule: Rule) => void save(rulesRef.current.map((candidate, at) => (at === index ? rule : candidate)));

  const runNow = async (rule: Rule) => {
    const matches = engine.matching(rule, children);
    setRunning((current) => new Set([...current, rule.id]));
    try {
      const entries = await engine.runNow(containerId, rule, matches);
      const ok = entries.filter(changedItem).length;
      const failed = entries.filter((entry) => entry.status === 'error').length;
      const message = failed > 0 ? t('Done — {ok} changed, {failed} failed (see the log).', { ok, failed }) : t('Done — {ok} changed.', { ok });
      setRunStates((current) => ({ ...current, [rule.id]: { message, error: '' } }));
      notifyChanged?.();
      await load();
    } catch (cause) {
      setRunStates((current) => ({ ...current, [rule.id]: { message: '', error: errorText(cause) } }));
    } finally {
      setRunning((current) => new Set([...current].filter((id) => id !== rule.id)));
    }
  };

  const runDue = async () => {
    setDueBusy(true);
    try {
      await engine.runDueRules(containerId, rulesRef.current, children);
      notifyChanged?.();
      await load();
    } catch (cause) {
      setError(errorText(cause));
    } finally {
      setDueBusy(false);
    }
  };

  if (loaded === null) {
    return (
      <div className="core-automations">
        {error !== '' && (
          <p className="core-automation-error" role="alert">
            {error}
          </p>
        )}
      </div>
    );
  }

  return (
    <div className="core-automations">
      {error !== '' && (
        <p className="core-automation-error" role="alert">
          {error}
        </p>
      )}
      <div className="core-automation-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === 'rules'} onClick={() => setTab('rules')}>
          {`${t('Rules')} · ${rules.length}`}
        </button>
        <button type="button" role="tab" aria-selected={tab === 'log'} onClick={() => setTab('log')}>
          {`${t('Execution log')} · ${log.length}`}
        </button>
      </div>
      {tab === 'rules' ? (
        <>
          <div className="core-automation-toolbar">
            <button
              type="button"
              className="primary"
              onClick={() => {
                const rule = newRule();
                setExpanded(rule.id);
                void save([...rulesRef.current, rule]);
              }}
            >
              {t('+ Add rule')}
            </button>
            <button type="button" onClick={() => setExpanded(null)}>
              {t('Collapse all')}
            </button>
            <button type="button" disabled={dueBusy} onClick={() => void runDue()}>
              {dueBusy ? t('Running…') : t('Run due rules')}
            </button>
            <span className="core-automation-hint">{t('Changes are saved automatically.')}</span>
          </div>
          {rules.length === 0 ? (
            <div className="core-empty">
              <p>{t('No automation rules')}</p>
              <p className="core-automation-hint">{t('Add a rule to remove repetitive manual steps.')}</p>
            </div>
          ) : (
            <ul className="core-automation-list">
              {rules.map((rule, index) => {
                const isOpen = expanded === rule.id;
                const runState = runStates[rule.id] ?? { message: '', error: '' };
                return (
                  <RuleRow
                    key={rule.id}
                    rule={rule}
                    t={t}
                    expanded={isOpen}
                    running={running.has(rule.id)}
                    summary={ruleSummary(rule, fields, t)}
                    lastRun={lastRunLine(rule, log, (ms) => formatWhen(ms, locale), t)}
                    onToggleExpand={() => setExpanded(isOpen ? null : rule.id)}
                    onChange={(next) => change(index, next)}
                    onDelete={() => void save(rulesRef.current.filter((candidate) => candidate.id !== rule.id))}
                  >
                    {isOpen && (
                      <RuleEditor
                        rule={rule}
                        shared={shared}
                        types={loaded.types}
                        onChange={(next) => change(index, next)}
                        run={{
                          matches: engine.matching({ ...rule, enabled: true }, children),
                          total: children.length,
                          running: running.has(rule.id),
                          message: runState.message,
                          error: runState.error,
                          onRun: () => runNow(rule),
                        }}
                      />
                    )}
                  </RuleRow>
                );
              })}
            </ul>
          )}
        </>
      ) : (
        <LogView log={log} rules={rules} t={t} formatWhen={(ms) => formatWhen(ms, locale)} onClear={() => save(rulesRef.current, { clearLog: true })} />
      )}
    </div>
  );
}

export default function AutomationsPage({ context, containerId, notifyChanged }: AutomationsPageProps) {
  const plugin = context as PluginContext;
  if (containerId === undefined) {
    return <Standalone context={plugin} notifyChanged={notifyChanged} />;
  }
  return <ContainerAutomations context={plugin} containerId={containerId} notifyChanged={notifyChanged} />;
}
