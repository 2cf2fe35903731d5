// The execution log: filters by status and rule, runs grouped, each entry
// expandable to its steps, error and the rule as it was run.
import { useEffect, useState } from 'react';

import { Select } from '../../../shell/components';
import type { LogEntry, Rule } from '../engine/rules';
import { SOURCE_LABELS, STATUS_LABELS, groupLog, stepTypeLabel, triggerLabel, type T } from './model';

const COPIED_MS = 1500;

interface Props {
  log: readonly LogEntry[];
  rules: readonly Rule[];
  t: T;
  formatWhen(ms: number): string;
  onClear(): Promise<void>;
}

function errorLine(error: { name?: string; message?: string } | undefined): string {
  return error === undefined ? '' : `${error.name ?? 'Error'}: ${error.message ?? ''}`;
}

function Dot({ status }: { status: string }) {
  return <span className={`core-automation-dot ${status}`} aria-hidden="true" />;
}

function EntryView({ entry, t, formatWhen }: { entry: LogEntry; t: T; formatWhen(ms: number): string }) {
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) {
      return undefined;
    }
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const line = errorLine(entry.error);
  const stack = entry.error?.stack;
  const source = entry.source === undefined ? '' : t(SOURCE_LABELS[entry.source] ?? entry.source);
  const rows: [string, string][] = [
    [t('Source'), source],
    [t('Trigger'), triggerLabel(entry.event, t)],
    [t('Item'), [entry.objectTitle || t('Untitled'), entry.objectType ?? '', entry.objectId].filter((part) => part !== '').join(' · ')],
    [t('Started'), typeof entry.startedAt === 'number' ? formatWhen(entry.startedAt) : ''],
    [t('Duration'), typeof entry.durationMs === 'number' ? t('{ms} ms', { ms: entry.durationMs }) : ''],
    [t('Run'), entry.runId ?? ''],
    [t('Rule'), entry.ruleId],
  ];
  return (
    <li className="core-automation-entry" data-status={entry.status}>
      <button type="button" className="core-automation-entry-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Dot status={entry.status} />
        <span className="name">{entry.ruleName}</span>
        <span className="item">{entry.objectTitle || t('Untitled')}</span>
        <span className="status">{t(STATUS_LABELS[entry.status] ?? entry.status)}</span>
        <span className="when">{formatWhen(entry.occurredAt)}</span>
      </button>
      {open && (
        <div className="core-automation-entry-body">
          <p>{entry.message}</p>
          <dl>
            {rows
              .filter(([, value]) => value !== '')
              .map(([label, value]) => (
                <div key={label}>
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
          </dl>
          {(entry.steps ?? []).length > 0 && (
            <ol className="core-automation-steps">
              {(entry.steps ?? []).map((step) => (
                <li key={step.n} data-status={step.status}>
                  <Dot status={step.status} />
                  <span className="type">{stepTypeLabel(step.type, t)}</span>
                  <span className="detail">{step.error !== undefined ? errorLine(step.error) : step.detail}</span>
                  <span className="ms">{t('{ms} ms', { ms: step.ms })}</span>
                </li>
              ))}
            </ol>
          )}
          {line !== '' && <pre className="core-automation-stack">{stack !== undefined && stack.startsWith(line) ? stack : stack === undefined ? line : `${line}\n${stack}`}</pre>}
          {entry.ruleSnapshot !== undefined && (
            <details>
              <summary>{t('Rule as it was run')}</summary>
              <pre>{JSON.stringify(entry.ruleSnapshot, null, 2)}</pre>
            </details>
          )}
          <button
            type="button"
            onClick={() => {
              void navigator.clipboard?.writeText(JSON.stringify(entry, null, 2)).then(() => setCopied(true), () => undefined);
            }}
          >
            {copied ? t('Copied') : t('Copy details')}
          </button>
        </div>
      )}
    </li>
  );
}

function GroupView({ entries, t, formatWhen }: { entries: LogEntry[]; t: T; formatWhen(ms: number): string }) {
  const [open, setOpen] = useState(false);
  const first = entries[0];
  const ok = entries.filter((entry) => entry.status === 'success').length;
  const failed = entries.filter((entry) => entry.status === 'error').length;
  const source = first.source === undefined ? '' : t(SOURCE_LABELS[first.source] ?? first.source);
  return (
    <li className="core-automation-entry group">
      <button type="button" className="core-automation-entry-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        {failed > 0 ? <Dot status="error" /> : <Dot status="success" />}
        <span className="name">{first.ruleName}</span>
        <span className="item">{t('{source} — {n} items · {ok} ok · {failed} failed', { source, n: entries.length, ok, failed, count: entries.length })}</span>
        <span className="when">{formatWhen(first.occurredAt)}</span>
      </button>
      {open && (
        <ul className="core-automation-log">
          {entries.map((entry) => (
            <EntryView key={entry.id} entry={entry} t={t} formatWhen={formatWhen} />
          ))}
        </ul>
      )}
    </li>
  );
}

export function LogView({ log, t, formatWhen, onClear }: Props) {
  const [status, setStatus] = useState('');
  const [ruleId, setRuleId] = useState('');
  const [confirming, setConfirming] = useState(false);
  if (log.length === 0) {
    return (
      <div className="core-empty">
        <p>{t('No executions yet')}</p>
        <p className="core-automation-hint">{t('The log explains successful, skipped and failed runs.')}</p>
      </div>
    );
  }
  const ruleNames = new Map<string, string>();
  for (const entry of log) {
    if (!ruleNames.has(entry.ruleId)) {
      ruleNames.set(entry.ruleId, entry.ruleName);
    }
  }
  const shown = log.filter((entry) => (status === '' || entry.status === status) && (ruleId === '' || entry.ruleId === ruleId));
  const errors = log.filter((entry) => entry.status === 'error').length;
  return (
    <div className="core-automation-logview">
      <div className="core-automation-toolbar">
        <Select
          ariaLabel={t('Status filter')}
          value={status}
          options={[
            { value: '', label: t('All statuses') },
            { value: 'success', label: t('Success') },
            { value: 'error', label: t('Error') },
            { value: 'skipped', label: t('Skipped') },
          ]}
          onChange={setStatus}
        />
        <Select
          ariaLabel={t('Rule filter')}
          value={ruleId}
          options={[{ value: '', label: t('All rules') }, ...[...ruleNames].map(([id, name]) => ({ value: id, label: name }))]}
          onChange={setRuleId}
        />
        <span>{t('{shown} of {total} entries', { shown: shown.length, total: log.length })}</span>
        {errors > 0 && <span className="core-automation-error-count">{t('{n} with errors', { n: errors, count: errors })}</span>}
        {confirming ? (
          <span role="group">
            <button
              type="button"
              className="danger"
              onClick={() => {
                setConfirming(false);
                void onClear();
              }}
            >
              {t('Clear {n} entries', { n: log.length, count: log.length })}
            </button>
            <button type="button" autoFocus onClick={() => setConfirming(false)}>
              {t('Cancel')}
            </button>
          </span>
        ) : (
          <button type="button" onClick={() => setConfirming(true)}>
            {t('Clear log')}
          </button>
        )}
      </div>
      {shown.length === 0 ? (
        <p className="core-empty">{t('No entries match these filters.')}</p>
      ) : (
        <ul className="core-automation-log">
          {groupLog(shown).map((row) =>
            row.kind === 'group' ? (
              <GroupView key={row.runId} entries={row.entries} t={t} formatWhen={formatWhen} />
            ) : (
              <EntryView key={row.entry.id} entry={row.entry} t={t} formatWhen={formatWhen} />
            ),
          )}
        </ul>
      )}
    </div>
  );
}
