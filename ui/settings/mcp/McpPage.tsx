// The "ai-cleanup" settings section: connecting an AI assistant, what it may
// do, where it may ask to clean up, the requests waiting and the log.
import { useCallback, useEffect, useRef, useState } from 'react';

import { getObject, listObjects, type StoredObject } from '../../bridge/core';
import {
  mcpCleanupApply,
  mcpCleanupAudit,
  mcpCleanupList,
  mcpCleanupReject,
  mcpCleanupScopes,
  mcpCleanupSetScope,
  mcpCleanupUndo,
  mcpInfo,
  mcpSettingsGet,
  mcpSettingsSet,
  type CleanupLogEntry,
  type CleanupRequest,
  type McpInfo,
  type McpSettingKey,
  type McpSettings,
} from '../../bridge/mcp';
import { errorText } from '../../common/errors';
import { formatMoment, useT } from '../../i18n';
import { notices, Switch } from '../../shell/components';
import { HEARTBEAT_INTERVAL_MS, MCP_CLEANUP_CHANGED } from '../../shell/cleanup_heartbeat';
import { openCycle } from '../../shell/open_cycle';
import { SettingsGroup, SettingsRow } from '../parts';
import { SectionPage } from '../SectionHeading';
import { CleanupRequestCard } from './CleanupRequestCard';
import { ConnectionGroup } from './ConnectionGroup';
import { eventLabel, keptSelections, silentError } from './mcp_logic';
import './mcp.css';

export const WORKSPACE_SCOPE = 'workspace';
// As many objects as the project switches look through.
const PROJECT_LIST_LIMIT = 5000;

interface Loaded {
  scopes: string[];
  requests: CleanupRequest[];
  log: CleanupLogEntry[];
  settings: McpSettings | null;
}

const ABILITIES: readonly { title: string; description: string }[] = [
  { title: 'Read', description: 'Search, list and open notes, tasks and other items, and read recent changes. Trashed and archived items are left out.' },
  { title: 'Suggest edits', description: 'Prepare a change and show it before and after. Writes nothing.' },
  {
    title: 'Edit and create',
    description:
      "Apply a suggested edit to a task, issue, note, to-do, ticket, article or bookmark, create tasks, issues and notes, and undo its own edits. Items you protect from AI are never changed. Each edit is kept in the item's history.",
  },
  { title: 'Finance data', description: 'Expenses, time entries, vendors and project budget settings. Read only, never edited through MCP.' },
  {
    title: 'Ask to move notes to the Trash',
    description: 'Up to 20 notes per request and 5 requests an hour, one waiting at a time, only where you allow it. You approve each note.',
  },
  { title: 'Never', description: 'Delete anything for good, empty the Trash, edit projects or automations, or change these settings.' },
];

function abilityState(title: string, settings: McpSettings | null, anyScope: boolean): string {
  switch (title) {
    case 'Edit and create':
      return settings?.allowEdits ? 'On' : 'Off';
    case 'Finance data':
      return settings?.includeFinance ? 'Readable' : 'Hidden';
    case 'Ask to move notes to the Trash':
      return anyScope ? 'Where allowed' : 'Off';
    case 'Never':
      return '';
    default:
      return 'Always';
  }
}

export function McpPage() {
  const t = useT();
  const [info, setInfo] = useState<McpInfo | null>(null);
  const [loaded, setLoaded] = useState<Loaded>({ scopes: [], requests: [], log: [], settings: null });
  const [projects, setProjects] = useState<StoredObject[]>([]);
  const [otherTitles, setOtherTitles] = useState<ReadonlyMap<string, string>>(new Map());
  const [selections, setSelections] = useState<Map<string, Set<string>>>(new Map());
  const [busy, setBusy] = useState(false);
  const [settingBusy, setSettingBusy] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const live = useRef(true);
  // Reads overlap (the heartbeat, focus, after each change); only the latest
  // one started may show its answer, or a slow older read undoes a change.
  const latestRead = useRef(0);

  const reload = useCallback(async () => {
    const read = ++latestRead.current;
    try {
      const [scopes, requests, log, settings] = await Promise.all([mcpCleanupScopes(), mcpCleanupList(), mcpCleanupAudit(), mcpSettingsGet()]);
      if (!live.current || read !== latestRead.current) {
        return;
      }
      setLoaded({ scopes, requests, log, settings });
      setSelections((previous) => keptSelections(previous, requests));
      setNow(Date.now());
    } catch (error) {
      notices.showError(error);
    }
    window.dispatchEvent(new CustomEvent(MCP_CLEANUP_CHANGED));
  }, []);

  useEffect(() => {
    live.current = true;
    mcpInfo().then(
      (answer) => live.current && setInfo(answer),
      () => undefined,
    );
    listObjects(PROJECT_LIST_LIMIT).then(
      (objects) => live.current && setProjects(objects.filter((o) => o.type === 'project' && o.trashed_at === null)),
      (error: unknown) => notices.showError(error),
    );
    void reload();
    const timer = setInterval(() => void reload(), HEARTBEAT_INTERVAL_MS);
    const onFocus = () => void reload();
    window.addEventListener('focus', onFocus);
    return () => {
      live.current = false;
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [reload]);

  // Enabled scopes that are not live projects still get a switch, named by
  // the object when it can be read.
  const projectIds = new Set(projects.map((p) => p.id));
  const others = loaded.scopes.filter((id) => id !== WORKSPACE_SCOPE && !projectIds.has(id));
  const othersKey = others.join('\n');
  useEffect(() => {
    const missing = othersKey === '' ? [] : othersKey.split('\n');
    void Promise.all(missing.map((id) => getObject(id).then((o) => [id, o?.title.trim() ?? ''] as const, () => [id, ''] as const))).then(
      (pairs) => live.current && setOtherTitles(new Map(pairs)),
    );
  }, [othersKey]);

  const scopeTitle = (id: string): string => {
    if (id === WORKSPACE_SCOPE) {
      return t('Whole workspace');
    }
    const title = projects.find((p) => p.id === id)?.title.trim() || otherTitles.get(id) || '';
    return title === '' ? t('Untitled project') : title;
  };

  const quietly = async (run: () => Promise<unknown>) => {
    setSettingBusy(true);
    try {
      await run();
    } catch (error) {
      if (!silentError(errorText(error), false)) {
        notices.showError(error);
      }
    } finally {
      setSettingBusy(false);
      await reload();
    }
  };
  const setSetting = (key: McpSettingKey, enabled: boolean) => void quietly(() => mcpSettingsSet(key, enabled));
  const setScope = (scopeId: string, enabled: boolean) => void quietly(() => mcpCleanupSetScope(scopeId, enabled));

  const decide = async (run: () => Promise<void>, silentCancel: boolean) => {
    setBusy(true);
    try {
      await run();
    } catch (error) {
      if (!(silentCancel && silentError(errorText(error), true))) {
        notices.showError(error);
      }
    } finally {
      setBusy(false);
      await reload();
    }
  };

  const undo = (operationId: string) =>
    decide(async () => {
      const { restored, skipped } = await mcpCleanupUndo(operationId);
      notices.showNotice(
        skipped.length > 0
          ? t('{restored} notes restored. {skipped} were changed or already restored, so they were left as they are.', {
              count: restored.length,
              restored: restored.length,
              skipped: skipped.length,
            })
          : t('{restored} notes restored.', { count: restored.length, restored: restored.length }),
      );
    }, false);

  const apply = (request: CleanupRequest) =>
    decide(async () => {
      await openCycle().guard();
      const approved = [...(selections.get(request.id) ?? [])];
      const { trashed, operation_id } = await mcpCleanupApply(request.id, approved);
      notices.showNotice(t('{count} notes moved to the Trash.', { count: trashed }), { label: t('Undo'), run: () => void undo(operation_id) });
    }, true);

  const reject = (request: CleanupRequest) =>
    decide(async () => {
      await mcpCleanupReject(request.id);
    }, false);

  const tick = (requestId: string, itemId: string, on: boolean) =>
    setSelections((previous) => {
      const next = new Map(previous);
      const ticked = new Set(next.get(requestId) ?? []);
      if (on) {
        ticked.add(itemId);
      } else {
        ticked.delete(itemId);
      }
      next.set(requestId, ticked);
      return next;
    });

  const { settings, scopes, requests, log } = loaded;
  const switchesOff = settings === null || settingBusy;
  const scopeIds = [WORKSPACE_SCOPE, ...projects.map((p) => p.id), ...others];
  return (
    <SectionPage
      heading={{ eyebrow: 'MCP server', title: 'AI assistants', description: 'Connect AI assistants, choose what they may do, review cleanup requests', icon: 'ai-cleanup' }}
      className="core-mcp"
    >
      <ConnectionGroup info={info} settings={settings} now={now} />
      <SettingsGroup title="What an AI may do" description="For every connected AI assistant. These settings are stored on this computer only and are not synced.">
        <ul className="core-mcp-abilities">
          {ABILITIES.map((ability) => {
            const state = abilityState(ability.title, settings, scopes.length > 0);
            return (
              <li key={ability.title}>
                <div>
                  <strong>{t(ability.title)}</strong>
                  <span className="core-settings-row-description">{t(ability.description)}</span>
                </div>
                {state !== '' && <span className="core-mcp-ability-state">{t(state)}</span>}
              </li>
            );
          })}
        </ul>
        <SettingsRow
          title="Allow edits"
          description="Turning this off works at once. Turning it on takes effect when the AI assistant restarts. Corvane's own AI only suggests edits either way."
        >
          <Switch checked={settings?.allowEdits ?? false} disabled={switchesOff} ariaLabel={t('Allow edits')} onChange={(on) => setSetting('allow_edits', on)} />
        </SettingsRow>
        <SettingsRow title="Include finance data" description="Lets a connected AI read expenses, time entries, vendors and project budget settings.">
          <Switch
            checked={settings?.includeFinance ?? false}
            disabled={switchesOff}
            ariaLabel={t('Include finance data')}
            onChange={(on) => setSetting('include_finance', on)}
          />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup
        title="Where the AI may ask"
        description="Off everywhere until you turn it on. Notes you protect, the note that opens on start, and notes with items inside are never included."
      >
        {scopeIds.map((id) => (
          <SettingsRow key={id} title={scopeTitle(id)} description={id === WORKSPACE_SCOPE ? 'Every note in this workspace.' : 'Notes inside this project.'}>
            <Switch checked={scopes.includes(id)} disabled={settingBusy} ariaLabel={scopeTitle(id)} onChange={(on) => setScope(id, on)} />
          </SettingsRow>
        ))}
      </SettingsGroup>
      <SettingsGroup
        title="Waiting for you"
        description="Moving to the Trash and restoring both sync to your other devices. A backup is made before anything moves."
      >
        {requests.length === 0 ? (
          <p className="core-settings-row-description">{t('No requests. An AI can ask only while Corvane is open, and a request expires after 15 minutes.')}</p>
        ) : (
          requests.map((request) => (
            <CleanupRequestCard
              key={request.id}
              request={request}
              scopeName={scopeTitle(request.scope_id)}
              ticked={selections.get(request.id) ?? new Set()}
              busy={busy}
              onTick={(itemId, on) => tick(request.id, itemId, on)}
              onReject={() => void reject(request)}
              onApply={() => void apply(request)}
            />
          ))
        )}
      </SettingsGroup>
      <SettingsGroup title="Log" description="Every request you decided, kept in this workspace. Undo works for 24 hours.">
        {log.length === 0 ? (
          <p className="core-settings-row-description">{t('Nothing yet.')}</p>
        ) : (
          <ul className="core-cleanup-log">
            {log.map((entry) => (
              <li key={entry.id}>
                <div>
                  <strong>{t(eventLabel(entry.event))}</strong>
                  <span className="core-settings-row-description">
                    {formatMoment(entry.at)} · {entry.client.trim() === '' ? t('An AI assistant') : entry.client} · {entry.outcome}
                  </span>
                </div>
                {entry.undo_until !== null && entry.operation_id !== null && (
                  <button type="button" className="core-button core-button-secondary" disabled={busy} onClick={() => void undo(entry.operation_id ?? '')}>
                    {t('Undo')}
                  </button>
                )}
              </li>
            ))}
          </ul>
        )}
      </SettingsGroup>
    </SectionPage>
  );
}
