// The stored shapes of automation rules and log entries, and the reading of
// a container's `_automations` list: well-formed rules of version 2 come out
// filled with their defaults; rules of another version (a newer release's,
// arrived through sync) are kept aside as stored, so every later write puts
// them back after the others.
import { isRecordObject } from '../../../common/work/records';
import type { FilterGroup } from '../../../common/work/filter';

export const RULE_VERSION = 2;
export const RULES_KEY = '_automations';
export const LOG_KEY = '_automationLog';
export const NOTES_KEY = '_automationNotes';
// The keys of the date and schedule runs that changed a record, written with
// that change, and the key of the run that created an object, written with
// it: a pass cut short by the end of the program finds them and goes on
// where it stopped, even when its log entries were never written.
export const RUNS_KEY = '_automationRuns';
export const CREATED_BY_KEY = '_automationRun';
export const RUNS_LIMIT = 50;
export const LOG_LIMIT = 200;
export const NOTES_LIMIT = 50;
export const ACTION_LIMIT = 20;
export const DEFAULT_RULE_NAME = 'Automation';

export const TRIGGER_TYPES = ['property_changed', 'relation_changed', 'record_created', 'date_reached', 'recurring', 'manual'] as const;
export type TriggerType = (typeof TRIGGER_TYPES)[number];

export const ACTION_TYPES = ['set_property', 'create_record', 'add_relation', 'move_record', 'set_reminder', 'history_note', 'notify'] as const;
export type ActionType = (typeof ACTION_TYPES)[number];

export interface Trigger {
  type: TriggerType;
  field?: string;
  value?: string;
  change?: 'added' | 'removed';
  relation?: string;
  targetId?: string;
  weekendPolicy?: 'skip';
  frequency?: 'daily' | 'weekly' | 'monthly';
  interval?: number;
  dayOfMonth?: number;
  target?: 'records' | 'project';
  startDate?: string;
  [member: string]: unknown;
}

export interface Action {
  id: string;
  type: string;
  [member: string]: unknown;
}

export interface Rule {
  id: string;
  version: number;
  name: string;
  enabled: boolean;
  trigger: Trigger;
  conditions?: FilterGroup;
  actions: Action[];
  stopOnError: boolean;
  lastRunAt?: number;
  [member: string]: unknown;
}

export type EntryStatus = 'success' | 'error' | 'skipped';
export type RunSource = 'event' | 'schedule' | 'run-now' | 'panel';

export interface Step {
  n: number;
  type: string;
  status: 'ok' | 'error' | 'skipped';
  ms: number;
  detail: string;
  error?: ErrorRecord;
}

export interface ErrorRecord {
  name: string;
  message: string;
  stack?: string;
}

export interface LogEntry {
  id: string;
  ruleId: string;
  ruleName: string;
  objectId: string;
  objectTitle: string;
  event: string;
  status: EntryStatus;
  message: string;
  occurredAt: number;
  executionKey: string;
  source?: RunSource;
  runId?: string;
  containerId?: string;
  startedAt?: number;
  objectType?: string;
  durationMs?: number;
  steps?: Step[];
  error?: ErrorRecord;
  ruleSnapshot?: { trigger: Trigger; conditions?: FilterGroup; actions: Action[] };
  // False when the run left the workspace as it was (every value was
  // already the target); absent in entries of older releases.
  changed?: boolean;
}

// Whether an entry counts as a changed item.
export function changedItem(entry: LogEntry): boolean {
  return entry.status === 'success' && entry.changed !== false;
}

// A container's rules as read: the ones to show and run, and the stored
// entries of another version to write back untouched.
export interface RuleList {
  rules: Rule[];
  kept: unknown[];
}

const BASE36 = 36;
const RULE_RANDOM = 6;
const LOG_RANDOM = 5;

function randomTail(length: number, random: () => number): string {
  let tail = '';
  for (let index = 0; index < length; index += 1) {
    tail += Math.floor(random() * BASE36).toString(BASE36);
  }
  return tail;
}

export function newRuleId(now: number = Date.now(), random: () => number = Math.random): string {
  return `rule-${now.toString(BASE36)}-${randomTail(RULE_RANDOM, random)}`;
}

export function newActionId(ruleId: string, now: number = Date.now(), random: () => number = Math.random): string {
  return `${ruleId}-action-${now.toString(BASE36)}-${randomTail(RULE_RANDOM, random)}`;
}

export function newLogId(now: number = Date.now(), random: () => number = Math.random): string {
  return `automation-log-${now.toString(BASE36)}-${randomTail(LOG_RANDOM, random)}`;
}

export function newRunId(now: number = Date.now(), random: () => number = Math.random): string {
  return `run-${now.toString(BASE36)}${randomTail(LOG_RANDOM, random)}`;
}

function isTriggerType(value: unknown): value is TriggerType {
  return typeof value === 'string' && (TRIGGER_TYPES as readonly string[]).includes(value);
}

// One stored rule filled with its defaults, or null when it is dropped.
export function normaliseRule(value: unknown): Rule | null {
  if (!isRecordObject(value) || value.version !== RULE_VERSION) {
    return null;
  }
  const { id, name, trigger, actions } = value;
  if (typeof id !== 'string' || id.trim() === '' || typeof name !== 'string') {
    return null;
  }
  if (!isRecordObject(trigger) || !isTriggerType(trigger.type) || !Array.isArray(actions)) {
    return null;
  }
  const rule: Rule = {
    ...value,
    id,
    version: RULE_VERSION,
    name,
    enabled: value.enabled !== false,
    trigger: { ...trigger, type: trigger.type },
    actions: actions.filter((action): action is Action => isRecordObject(action) && typeof action.id === 'string') as Action[],
    stopOnError: value.stopOnError !== false,
  };
  if (!isRecordObject(value.conditions)) {
    delete rule.conditions;
  }
  if (typeof value.lastRunAt !== 'number') {
    delete rule.lastRunAt;
  }
  return rule;
}

// Entries kept as stored though never shown or run: rules of another version.
function keptAside(value: unknown): boolean {
  return isRecordObject(value) && value.version !== RULE_VERSION;
}

export function readRuleList(stored: unknown): RuleList {
  const rules: Rule[] = [];
  const kept: unknown[] = [];
  if (!Array.isArray(stored)) {
    return { rules, kept };
  }
  for (const entry of stored) {
    const rule = normaliseRule(entry);
    if (rule !== null) {
      rules.push(rule);
    } else if (keptAside(entry)) {
      kept.push(entry);
    }
  }
  return { rules, kept };
}

export function normaliseRules(stored: unknown): Rule[] {
  return readRuleList(stored).rules;
}

// The list to store: `rules` (normalised), then the entries kept aside in
// the freshly read stored list.
export function rulesToStore(rules: readonly unknown[], freshStored: unknown): unknown[] {
  return [...normaliseRules(rules), ...readRuleList(freshStored).kept];
}

export function readLog(stored: unknown): LogEntry[] {
  return Array.isArray(stored) ? (stored.filter(isRecordObject) as unknown as LogEntry[]) : [];
}

export function ruleName(rule: { name?: unknown }): string {
  return typeof rule.name === 'string' && rule.name !== '' ? rule.name : DEFAULT_RULE_NAME;
}

// The trigger a type starts with when chosen in the editor.
export function defaultTrigger(type: TriggerType): Trigger {
  switch (type) {
    case 'property_changed':
      return { type, field: 'status', value: 'done' };
    case 'relation_changed':
      return { type, change: 'added' };
    case 'date_reached':
      return { type, field: 'due' };
    case 'recurring':
      return { type, frequency: 'weekly', interval: 1, weekendPolicy: 'skip', target: 'records' };
    default:
      return { type };
  }
}

// An action of `type` with its defaults.
export function defaultAction(type: string, id: string): Action {
  switch (type) {
    case 'set_property':
      return { id, type, field: 'status', value: 'done' };
    case 'create_record':
      return { id, type, objectType: 'task', title: 'Follow-up' };
    case 'add_relation':
      return { id, type, relation: 'related', targetId: '' };
    case 'move_record':
      return { id, type, targetId: '' };
    case 'set_reminder':
      return { id, type, value: '{{today}}' };
    case 'history_note':
      return { id, type, value: 'Automation completed' };
    case 'notify':
      return { id, type, title: 'Reminder', body: '' };
    default:
      return { id, type };
  }
}

export function newRule(now: number = Date.now(), random: () => number = Math.random): Rule {
  return {
    id: newRuleId(now, random),
    version: RULE_VERSION,
    name: 'New automation',
    enabled: false,
    trigger: { type: 'manual' },
    actions: [],
    stopOnError: true,
  };
}
