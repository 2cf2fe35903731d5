// Running one rule on one record: its first twenty actions as steps, then
// one write of the record's props, and the log entry that tells the story.
import { localDayKey } from '../../../common/dates';
import { errorText } from '../../../common/errors';
import { parseProps, valueText, type WorkRecord } from '../../../common/work/records';
import { executionKey, type RelationChange } from './evaluate';
import type { AutomationData, EngineObject, Notifier } from './ports';
import {
  ACTION_LIMIT,
  CREATED_BY_KEY,
  NOTES_KEY,
  NOTES_LIMIT,
  newLogId,
  ruleName,
  RUNS_KEY,
  RUNS_LIMIT,
  type Action,
  type ErrorRecord,
  type LogEntry,
  type Rule,
  type RunSource,
  type Step,
} from './rules';

export const ALREADY_EXECUTED = 'Already executed for this record and event.';
const NOT_RUN = 'not run — an earlier step failed';
const STACK_LIMIT = 400;
const NOTE_DETAIL_LIMIT = 80;
const TODAY_TOKEN = /\{\{today\}\}/g;

export interface RunContext {
  data: AutomationData;
  notifier: Notifier;
  now(): number;
  random?: () => number;
  // Called before the engine writes an object (its own writes cause events).
  onOwnWrite?(objectId: string): void;
  // Called with each object the run created, as the back end answered it.
  onOwnCreate?(object: EngineObject): void;
  // Called as the run asks for a record to be created, with a promise that
  // settles once that create answered and onOwnCreate ran (or it failed).
  onCreating?(answered: Promise<void>): void;
}

export interface RunOptions {
  event: string;
  containerId: string;
  executedKeys: ReadonlySet<string>;
  relation?: RelationChange;
  source: RunSource;
  runId: string;
}

export function errorRecord(error: unknown): ErrorRecord {
  const name = error instanceof Error ? error.name : 'Error';
  const record: ErrorRecord = { name, message: errorText(error) };
  if (error instanceof Error && typeof error.stack === 'string') {
    record.stack = error.stack.slice(0, STACK_LIMIT);
  }
  return record;
}

function shown(value: unknown): string {
  const text = valueText(value);
  return text === '' ? '(empty)' : text;
}

function withToday(text: unknown, today: string): string {
  return valueText(text).replace(TODAY_TOKEN, today);
}

interface Working {
  object: EngineObject;
  props: Record<string, unknown>;
  // The run's key when it must be stored with what the run writes.
  lastingKey: string | null;
  // Whether an action changed anything so far.
  changed: boolean;
}

// Date and schedule runs happen once per key for good; their keys go with
// their writes.
export function lastingEvent(event: string): boolean {
  return event === 'date_reached' || event === 'recurring';
}

// The keys a record's and its created objects' props carry (see RUNS_KEY).
export function storedRunKeys(props: Readonly<Record<string, unknown>>): string[] {
  const keys = Array.isArray(props[RUNS_KEY]) ? (props[RUNS_KEY] as unknown[]).filter((key): key is string => typeof key === 'string') : [];
  const created = props[CREATED_BY_KEY];
  return typeof created === 'string' ? [...keys, created] : keys;
}

type ActionOutcome = { status: 'ok' | 'skipped'; detail: string };

async function runAction(action: Action, working: Working, rule: Rule, options: RunOptions, context: RunContext, today: string): Promise<ActionOutcome> {
  const { data } = context;
  switch (action.type) {
    case 'set_property':
    case 'set_reminder': {
      const field = action.type === 'set_reminder' ? 'reminder' : String(action.field ?? '');
      const value = withToday(action.value, today);
      const detail = `${field}: ${shown(working.props[field])} → ${value}`;
      working.changed ||= valueText(working.props[field]) !== value || typeof working.props[field] !== 'string';
      working.props[field] = value;
      return { status: 'ok', detail };
    }
    case 'history_note': {
      const text = valueText(action.value);
      const notes = Array.isArray(working.props[NOTES_KEY]) ? (working.props[NOTES_KEY] as unknown[]) : [];
      working.props[NOTES_KEY] = [...notes, { at: context.now(), rule: ruleName(rule), text }].slice(-NOTES_LIMIT);
      working.changed = true;
      return { status: 'ok', detail: `note: ${text.slice(0, NOTE_DETAIL_LIMIT)}` };
    }
    case 'notify': {
      const title = withToday(action.title, today);
      const body = withToday(action.body, today);
      await context.notifier.show(body === '' ? { title } : { title, body });
      try {
        await data.objects.create({ type: 'notification', title, props: JSON.stringify({ body, read: false, at: context.now() }) });
      } catch {
        // The notice was shown; its record in the workspace is a courtesy.
      }
      working.changed = true;
      return { status: 'ok', detail: `notification: ${title}` };
    }
    case 'create_record': {
      const objectType = String(action.objectType ?? '');
      const title = valueText(action.title);
      const given = action.props !== null && typeof action.props === 'object' ? (action.props as Record<string, unknown>) : {};
      const props = JSON.stringify(working.lastingKey === null ? given : { ...given, [CREATED_BY_KEY]: working.lastingKey });
      let answered = () => {};
      context.onCreating?.(new Promise<void>((resolve) => (answered = resolve)));
      try {
        const created = await data.objects.create({ type: objectType, title, props, parentId: options.containerId });
        working.changed = true;
        context.onOwnWrite?.(created.id);
        context.onOwnCreate?.(created);
        return { status: 'ok', detail: `created ${objectType} "${title}" (${created.id})` };
      } finally {
        answered();
      }
    }
    case 'add_relation': {
      const target = valueText(action.targetId);
      if (target === '') {
        return { status: 'skipped', detail: 'no target record chosen' };
      }
      const kind = valueText(action.relation);
      await data.relations.create(working.object.id, target, kind);
      working.changed = true;
      return { status: 'ok', detail: `${kind} → ${target}` };
    }
    case 'move_record': {
      const target = valueText(action.targetId);
      if (target === '') {
        return { status: 'skipped', detail: 'no target container chosen' };
      }
      context.onOwnWrite?.(working.object.id);
      working.object = await data.objects.move(working.object.id, target);
      working.changed = true;
      return { status: 'ok', detail: `moved to ${target}` };
    }
    default:
      return { status: 'ok', detail: '' };
  }
}

// Runs `rule` on `record` (as the caller last saw it) and answers the entry.
export async function runRule(rule: Rule, record: WorkRecord<EngineObject>, options: RunOptions, context: RunContext): Promise<LogEntry> {
  const startedAt = context.now();
  const key = executionKey(rule, record, options.event, startedAt, options.relation);
  const base = {
    id: newLogId(startedAt, context.random),
    ruleId: rule.id,
    ruleName: ruleName(rule),
    objectId: record.object.id,
    objectTitle: record.object.title,
    event: options.event,
    executionKey: key,
    source: options.source,
    runId: options.runId,
    containerId: options.containerId,
    startedAt,
    objectType: record.object.type,
  };
  if (options.executedKeys.has(key)) {
    return { ...base, status: 'skipped', message: ALREADY_EXECUTED, occurredAt: startedAt, durationMs: 0, steps: [] };
  }
  let fresh: EngineObject | null = null;
  try {
    fresh = await context.data.objects.get(record.object.id);
  } catch {
    fresh = null;
  }
  const object = fresh ?? record.object;
  const storedText = object.props;
  const working: Working = { object, props: parseProps(storedText), lastingKey: lastingEvent(options.event) ? key : null, changed: false };
  const today = localDayKey(context.now());
  const actions = rule.actions.slice(0, ACTION_LIMIT);
  const steps: Step[] = [];
  const problems: string[] = [];
  let firstError: ErrorRecord | undefined;
  let stopped = false;
  for (let index = 0; index < actions.length; index += 1) {
    const action = actions[index];
    const began = context.now();
    try {
      const outcome = await runAction(action, working, rule, options, context, today);
      steps.push({ n: index + 1, type: action.type, status: outcome.status, ms: context.now() - began, detail: outcome.detail });
    } catch (error) {
      const recorded = errorRecord(error);
      firstError ??= recorded;
      problems.push(`${action.type}: ${recorded.message}`);
      steps.push({ n: index + 1, type: action.type, status: 'error', ms: context.now() - began, detail: '', error: recorded });
      if (rule.stopOnError) {
        for (let rest = index + 1; rest < actions.length; rest += 1) {
          steps.push({ n: rest + 1, type: actions[rest].type, status: 'skipped', ms: 0, detail: NOT_RUN });
        }
        stopped = rest(actions.length, index);
        break;
      }
    }
  }
  let text = JSON.stringify(working.props);
  if (text !== storedText && working.lastingKey !== null) {
    const stored = Array.isArray(working.props[RUNS_KEY]) ? (working.props[RUNS_KEY] as unknown[]) : [];
    const earlier = stored.filter((runKey) => typeof runKey === 'string' && runKey !== working.lastingKey);
    working.props[RUNS_KEY] = [...earlier, working.lastingKey].slice(-RUNS_LIMIT);
    text = JSON.stringify(working.props);
  }
  if (text !== storedText) {
    const began = context.now();
    try {
      context.onOwnWrite?.(working.object.id);
      await context.data.objects.update(working.object.id, { props: text }, working.object.updated_at);
    } catch (error) {
      const recorded = errorRecord(error);
      firstError ??= recorded;
      problems.push(`saving changes: ${recorded.message}`);
      steps.push({ n: steps.length + 1, type: 'save', status: 'error', ms: context.now() - began, detail: "writing the record's properties", error: recorded });
    }
  }
  const occurredAt = context.now();
  const ok = steps.filter((step) => step.status === 'ok').length;
  const timing = { occurredAt, durationMs: occurredAt - startedAt, steps, changed: working.changed };
  if (problems.length === 0) {
    return { ...base, ...timing, status: 'success', message: `${ok} actions completed.` };
  }
  const stoppedWords = stopped ? ' (stopped on first error)' : '';
  return {
    ...base,
    ...timing,
    status: 'error',
    message: `${ok} of ${actions.length} actions completed${stoppedWords}: ${problems.join('; ')}`,
    error: firstError,
    ruleSnapshot: { trigger: rule.trigger, conditions: rule.conditions, actions: rule.actions },
  };
}

// Whether actions were left behind after the failing one at `index`.
function rest(count: number, index: number): boolean {
  return index + 1 < count;
}
