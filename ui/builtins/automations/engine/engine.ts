// The automation engine of one activation: it hears object and relation
// events, runs date and schedule passes every 15 minutes, and offers the
// editor its runs and saves. Every task that reads executed keys or writes
// a container goes through the container's queue.
import { errorText } from '../../../common/errors';
import { parseProps, toWorkRecord, valueText, type WorkRecord } from '../../../common/work/records';
import { ContainerQueue, ExecutedKeys, KeyArchive, lastingKeys, prependLog, writeContainer, writeLogEntries } from './container';
import { compileConditions, matchingRecords, recurringDue, ruleFires, triggerTest, type Predicate, type RelationChange } from './evaluate';
import { QUERY_LIMIT, type AutomationData, type Clock, type EngineObject, type KeyValueStorage, type Notifier } from './ports';
import { ALREADY_EXECUTED, errorRecord, runRule, storedRunKeys, type RunContext } from './run';
import { LOG_KEY, RULES_KEY, newLogId, newRunId, readRuleList, rulesToStore, type LogEntry, type Rule, type RunSource } from './rules';

export const PASS_INTERVAL_MS = 900_000;
export const RATE_WINDOW_MS = 5000;
export const RATE_LIMIT = 8;
export const MAX_DEPTH = 8;
const PARSED_LIMIT = 50_000;
const OWN_CREATED_LIMIT = 10_000;
// How often a long date pass writes the entries of its runs so far to the
// log. Each run's key is stored with its own change, so these writes only
// keep the log of a pass cut short; a short pass writes its log once.
export const LOG_WRITE_MS = 2000;

export interface EngineOptions {
  data: AutomationData;
  clock: Clock;
  storage: KeyValueStorage | null;
  notifier: Notifier;
  random?: () => number;
  // Holds back the page's reloads on workspace changes while a pass writes
  // record after record; answers the release (absent: nothing is held).
  holdReloads?: () => () => void;
  // The host's event subscription and scheduler (absent: the engine only serves calls).
  on?(event: string, handler: (payload: unknown) => void): { dispose(): void };
  every?(intervalMs: number, task: () => unknown): { dispose(): void };
}

type EngineRecord = WorkRecord<EngineObject>;

interface OwnWrite {
  depth: number;
  at: number;
}

interface EventRun {
  event: string;
  record: EngineRecord;
  changed?: Record<string, string>;
  relation?: RelationChange;
}

// Adds the keys of runs stored with the records' own changes.
function addStoredKeys(executed: Set<string>, records: readonly EngineRecord[]): void {
  for (const record of records) {
    for (const key of storedRunKeys(record.props)) {
      executed.add(key);
    }
  }
}

function isChild(record: EngineRecord, containerId: string): boolean {
  return record.object.parent_id === containerId;
}

function payloadText(payload: unknown, ...names: string[]): string {
  if (payload === null || typeof payload !== 'object') {
    return '';
  }
  for (const name of names) {
    const value = (payload as Record<string, unknown>)[name];
    if (typeof value === 'string' && value !== '') {
      return value;
    }
  }
  return '';
}

// Members (outside "_…") whose stored form differs, with their new text.
export function changedFields(before: Readonly<Record<string, unknown>>, after: Readonly<Record<string, unknown>>): Record<string, string> {
  const changed: Record<string, string> = {};
  for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (!key.startsWith('_') && JSON.stringify(before[key]) !== JSON.stringify(after[key])) {
      changed[key] = valueText(after[key]);
    }
  }
  return changed;
}

function rateLimitMessage(): string {
  const seconds = RATE_WINDOW_MS / 1000;
  return `Automations on this record were paused after firing ${RATE_LIMIT} times in ${seconds}s — check for two rules re-triggering each other (a trigger loop).`;
}

export class AutomationEngine {
  readonly queue = new ContainerQueue();
  readonly keys: ExecutedKeys;
  private readonly propsCache = new Map<string, string>();
  // Parsed props of children by id, for the passes (the text tells whether it still holds).
  private readonly parsed = new Map<string, { text: string; props: Readonly<Record<string, unknown>> }>();
  private readonly fired = new Map<string, number[]>();
  private readonly paused = new Set<string>();
  private readonly ownWrites = new Map<string, OwnWrite>();
  // Objects the engine's runs created, until their "object.created" is heard.
  private readonly ownCreated = new Map<string, EngineObject>();
  // Creates the engine's runs asked for and that have not answered yet.
  private readonly creating = new Set<Promise<void>>();
  // Record writes of the engine's runs that have not answered yet, by id.
  private readonly updating = new Map<string, Promise<EngineObject | null>>();
  // Event runs waiting for their container's queue, with the task that will run them.
  private readonly waitingEvents = new Map<string, { runs: EventRun[]; done: Promise<void> }>();
  private readonly pendingSaves = new Map<string, { rules: Rule[]; clearLog: boolean }>();
  private readonly disposables: Array<{ dispose(): void }> = [];
  private passRunning = false;
  private stopped = false;

  // The data interface the engine reads and writes through: its writes are
  // known while in flight, so their events take the object from the answer.
  private readonly own: AutomationData;

  constructor(private readonly options: EngineOptions) {
    this.keys = new ExecutedKeys(new KeyArchive(options.storage));
    const { objects } = options.data;
    this.own = {
      ...options.data,
      objects: {
        get: (id) => objects.get(id),
        query: (query) => objects.query(query),
        create: (fields) => objects.create(fields),
        update: (id, patch, expectedUpdatedAt) => this.tracked(id, objects.update(id, patch, expectedUpdatedAt)),
        move: (id, parentId) => objects.move(id, parentId),
      },
    };
  }

  // Keeps `update`, a write of `objectId` in flight, until it answers.
  private tracked(objectId: string, update: Promise<EngineObject>): Promise<EngineObject> {
    const answer = update.catch(() => null);
    this.updating.set(objectId, answer);
    void answer.then(() => {
      if (this.updating.get(objectId) === answer) {
        this.updating.delete(objectId);
      }
    });
    return update;
  }

  get data(): AutomationData {
    return this.options.data;
  }

  private now(): number {
    return this.options.clock.now();
  }

  // Runs `work`, a pass that may write many records, with the page's
  // reloads held back until it ends: the lists reload once for the pass.
  private async held<T>(work: () => Promise<T>): Promise<T> {
    const release = this.options.holdReloads?.();
    try {
      return await work();
    } finally {
      release?.();
    }
  }

  private runContext(depth: number): RunContext {
    return {
      data: this.own,
      notifier: this.options.notifier,
      now: () => this.now(),
      random: this.options.random,
      onOwnWrite: (objectId) => this.ownWrites.set(objectId, { depth: depth + 1, at: this.now() }),
      onOwnCreate: (object) => {
        if (this.ownCreated.size >= OWN_CREATED_LIMIT) {
          this.ownCreated.clear();
        }
        this.ownCreated.set(object.id, object);
      },
      onCreating: (answered) => {
        this.creating.add(answered);
        void answered.then(() => this.creating.delete(answered));
      },
    };
  }

  // ---- Activation ----

  async start(): Promise<void> {
    const { on, every } = this.options;
    if (on !== undefined) {
      this.disposables.push(
        on('object.created', (payload) => void this.onCreated(payload).catch(() => undefined)),
        on('object.updated', (payload) => void this.onUpdated(payload).catch(() => undefined)),
        on('relation.created', (payload) => void this.onRelation(payload, 'added').catch(() => undefined)),
        on('relation.deleted', (payload) => void this.onRelation(payload, 'removed').catch(() => undefined)),
      );
    }
    // One read of the workspace fills the cache and serves the first pass,
    // which starts at once.
    let objects: EngineObject[] | undefined;
    try {
      objects = await this.own.objects.query({ limit: QUERY_LIMIT });
      for (const object of objects) {
        this.propsCache.set(object.id, object.props);
      }
    } catch {
      // Without the cache, updates without previous props are not compared;
      // the first pass reads the workspace itself.
    }
    if (every !== undefined) {
      this.disposables.push(every(PASS_INTERVAL_MS, () => this.scheduledPass()));
    }
    void this.scheduledPass(objects);
  }

  stop(): void {
    this.stopped = true;
    for (const disposable of this.disposables.splice(0)) {
      disposable.dispose();
    }
  }

  // ---- Rate limit and depth ----

  // The depth of the run that wrote `objectId`, when the engine wrote it lately.
  private takeDepth(objectId: string): number {
    const own = this.ownWrites.get(objectId);
    this.ownWrites.delete(objectId);
    return own !== undefined && this.now() - own.at <= RATE_WINDOW_MS ? own.depth : 0;
  }

  // Whether runs for `recordId` may go ahead; a refusal logs one entry per pause.
  private async admit(recordId: string, containerId: string, depth: number): Promise<boolean> {
    const now = this.now();
    const recent = (this.fired.get(recordId) ?? []).filter((at) => now - at < RATE_WINDOW_MS);
    if (recent.length >= RATE_LIMIT || depth >= MAX_DEPTH) {
      this.fired.set(recordId, recent);
      if (!this.paused.has(recordId)) {
        this.paused.add(recordId);
        const entry: LogEntry = {
          id: newLogId(now, this.options.random),
          ruleId: '_rate_limit',
          ruleName: 'Rate limit',
          objectId: recordId,
          objectTitle: '',
          event: 'manual',
          status: 'error',
          message: rateLimitMessage(),
          occurredAt: now,
          executionKey: ['_rate_limit', recordId, String(now)].join(':'),
        };
        await writeLogEntries(this.own, containerId, [entry], this.keys).catch(() => undefined);
      }
      return false;
    }
    recent.push(now);
    this.fired.set(recordId, recent);
    this.paused.delete(recordId);
    return true;
  }

  // ---- Events ----

  private async fetch(id: string): Promise<EngineRecord | null> {
    const object = id === '' ? null : await this.own.objects.get(id);
    return object === null || object === undefined ? null : toWorkRecord(object);
  }

  private async onCreated(payload: unknown): Promise<void> {
    const id = payloadText(payload, 'id');
    // The event is sent before the create's answer reaches the run that
    // asked for it: once the creates in flight answered, an object of the
    // engine's own is known without reading it back. With none in flight
    // the object is someone else's.
    if (this.creating.size > 0) {
      await Promise.all(this.creating);
    }
    const own = this.ownCreated.get(id);
    this.ownCreated.delete(id);
    const record = own !== undefined ? toWorkRecord(own) : await this.fetch(id);
    if (record === null) {
      return;
    }
    this.propsCache.set(record.object.id, record.object.props);
    if (record.object.parent_id !== null && !this.stopped) {
      await this.eventPass(record.object.parent_id, { event: 'record_created', record });
    }
  }

  private async onUpdated(payload: unknown): Promise<void> {
    const id = payloadText(payload, 'id');
    // An event heard while a write of the engine's to the object is in
    // flight is that write's (it is sent before the answer): the answer is
    // the object.
    const own = await this.updating.get(id);
    const record = own !== undefined && own !== null ? toWorkRecord(own) : await this.fetch(id);
    if (record === null) {
      return;
    }
    const given = (payload as Record<string, unknown>).previousProps;
    const previous = typeof given === 'string' ? given : given !== null && typeof given === 'object' ? JSON.stringify(given) : this.propsCache.get(id);
    this.propsCache.set(id, record.object.props);
    if (previous === undefined || record.object.parent_id === null || this.stopped) {
      return;
    }
    const changed = changedFields(parseProps(previous), record.props);
    if (Object.keys(changed).length > 0) {
      await this.eventPass(record.object.parent_id, { event: 'property_changed', record, changed });
    }
  }

  private async onRelation(payload: unknown, change: 'added' | 'removed'): Promise<void> {
    const record = await this.fetch(payloadText(payload, 'fromId', 'from_id', 'sourceId'));
    if (record === null || record.object.parent_id === null || this.stopped) {
      return;
    }
    const relation: RelationChange = {
      change,
      relation: payloadText(payload, 'kind', 'relation'),
      targetId: payloadText(payload, 'toId', 'to_id', 'targetId'),
    };
    await this.eventPass(record.object.parent_id, { event: 'relation_changed', record, relation });
  }

  // Runs the container's rules that fire for one event, in its queue. Events
  // that arrive while the container's queue is busy (the follow-ups of a
  // date pass) wait together and are run in one task, with one read of the
  // container for all of them.
  eventPass(containerId: string, run: EventRun): Promise<void> {
    const waiting = this.waitingEvents.get(containerId);
    if (waiting !== undefined) {
      waiting.runs.push(run);
      return waiting.done;
    }
    const runs = [run];
    const done = this.queue.run(containerId, () => {
      this.waitingEvents.delete(containerId);
      return this.runEvents(containerId, runs);
    });
    this.waitingEvents.set(containerId, { runs, done });
    return done;
  }

  private async runEvents(containerId: string, runs: readonly EventRun[]): Promise<void> {
    const source: RunSource = 'event';
    let container: EngineObject | null;
    try {
      container = await this.own.objects.get(containerId);
    } catch (error) {
      // One failure for the runs that waited together, as for one event's.
      await this.logFailure(containerId, source, runs[0].event, error);
      return;
    }
    if (container === null) {
      return;
    }
    const props = parseProps(container.props);
    const rules = readRuleList(props[RULES_KEY]).rules;
    let executed: Set<string> | null = null;
    // Newest first, as the log keeps them; written as the runs go, like a date pass's.
    let unwritten: LogEntry[] = [];
    let written = this.now();
    for (const run of runs) {
      const depth = this.takeDepth(run.record.object.id);
      const entries: LogEntry[] = [];
      try {
        const now = this.now();
        const input = { event: run.event, changed: run.changed, relation: run.relation };
        const firing = rules.filter((rule) => ruleFires(rule, run.record, input, now));
        if (firing.length === 0 || !(await this.admit(run.record.object.id, containerId, depth))) {
          continue;
        }
        executed ??= this.keys.read(containerId, props);
        const runId = newRunId(now, this.options.random);
        const context = this.runContext(depth);
        for (const rule of firing) {
          const entry = await runRule(rule, run.record, { event: run.event, containerId, executedKeys: executed, relation: run.relation, source, runId }, context);
          executed.add(entry.executionKey);
          entries.push(entry);
        }
      } catch (error) {
        entries.push(this.failureEntry(containerId, source, run.event, error));
      }
      unwritten = [...entries, ...unwritten];
      if (unwritten.length > 0 && this.now() - written >= LOG_WRITE_MS) {
        await this.writeEventLog(containerId, unwritten);
        unwritten = [];
        written = this.now();
      }
    }
    await this.writeEventLog(containerId, unwritten);
  }

  // Writes event runs' entries to the container's log; a write that fails is
  // logged there as a "Background check" failure, as far as that can be written.
  private async writeEventLog(containerId: string, entries: readonly LogEntry[]): Promise<void> {
    try {
      await writeLogEntries(this.own, containerId, entries, this.keys);
    } catch (error) {
      await this.logFailure(containerId, 'event', entries[0]?.event ?? 'manual', error);
    }
  }

  private failureEntry(containerId: string, source: RunSource, event: string, error: unknown): LogEntry {
    const now = this.now();
    return {
      id: newLogId(now, this.options.random),
      ruleId: '_error',
      ruleName: 'Background check',
      objectId: containerId,
      objectTitle: '',
      event,
      status: 'error',
      message: `Background check failed: ${errorText(error)}`,
      occurredAt: now,
      executionKey: ['_error', containerId, String(now)].join(':'),
      source,
      containerId,
      error: errorRecord(error),
    };
  }

  private async logFailure(containerId: string, source: RunSource, event: string, error: unknown): Promise<void> {
    await writeLogEntries(this.own, containerId, [this.failureEntry(containerId, source, event, error)], this.keys).catch(() => undefined);
  }

  // ---- Scheduled passes ----

  // The recurring pass, then the date pass; skipped while the last one runs.
  // `workspace` is a read of the workspace just made, else the pass reads it.
  async scheduledPass(workspace?: readonly EngineObject[]): Promise<void> {
    if (this.passRunning || this.stopped) {
      return;
    }
    this.passRunning = true;
    try {
      await this.held(async () => {
        const objects = workspace ?? (await this.own.objects.query({ limit: QUERY_LIMIT }));
        const withRules = objects.filter((object) => object.props.includes(RULES_KEY));
        for (const object of withRules) {
          const rules = readRuleList(parseProps(object.props)[RULES_KEY]).rules;
          if (rules.some((rule) => rule.enabled && rule.trigger.type === 'recurring' && recurringDue(rule, this.now()))) {
            await this.recurringPass(object.id);
          }
        }
        for (const object of withRules) {
          const rules = readRuleList(parseProps(object.props)[RULES_KEY]).rules;
          if (rules.some((rule) => rule.enabled && rule.trigger.type === 'date_reached')) {
            await this.datePass(object.id);
          }
        }
      });
    } catch {
      // The next pass tries again.
    } finally {
      this.passRunning = false;
    }
  }

  // A record with its props parsed, reusing the last parse while the text is unchanged.
  private record(object: EngineObject): EngineRecord {
    const known = this.parsed.get(object.id);
    if (known !== undefined && known.text === object.props) {
      return { object, props: known.props };
    }
    const record = toWorkRecord(object);
    if (this.parsed.size >= PARSED_LIMIT) {
      this.parsed.clear();
    }
    this.parsed.set(object.id, { text: object.props, props: record.props });
    return record;
  }

  private children(containerId: string): Promise<EngineRecord[]> {
    return this.own.objects.query({ parentId: containerId, limit: QUERY_LIMIT }).then((objects) =>
      objects.map((object) => this.record(object)).filter((record) => isChild(record, containerId)),
    );
  }

  recurringPass(containerId: string): Promise<void> {
    return this.queue.run(containerId, async () => {
      try {
        const container = await this.own.objects.get(containerId);
        if (container === null) {
          return;
        }
        const props = parseProps(container.props);
        const now = this.now();
        const due = readRuleList(props[RULES_KEY]).rules.filter((rule) => rule.enabled && rule.trigger.type === 'recurring' && recurringDue(rule, now));
        if (due.length === 0 || !(await this.admit(containerId, containerId, 0))) {
          return;
        }
        const children = due.some((rule) => rule.trigger.target === 'records') ? await this.children(containerId) : [];
        const executed = this.keys.read(containerId, props);
        addStoredKeys(executed, children);
        const runId = newRunId(now, this.options.random);
        const context = this.runContext(0);
        const entries: LogEntry[] = [];
        const ran = new Set<string>();
        for (const rule of due) {
          const targets = rule.trigger.target === 'records' ? children.filter(compileConditions(rule.conditions, now)) : [toWorkRecord(container)];
          for (const target of targets) {
            const entry = await runRule(rule, target, { event: 'recurring', containerId, executedKeys: executed, source: 'schedule', runId }, context);
            if (entry.message !== ALREADY_EXECUTED) {
              executed.add(entry.executionKey);
              entries.push(entry);
            }
          }
          ran.add(rule.id);
        }
        const stamp = this.now();
        await writeLogEntries(this.own, containerId, entries, this.keys, (fresh) => {
          if (Array.isArray(fresh[RULES_KEY])) {
            fresh[RULES_KEY] = (fresh[RULES_KEY] as unknown[]).map((stored) =>
              stored !== null && typeof stored === 'object' && ran.has(String((stored as Rule).id)) ? { ...(stored as Rule), lastRunAt: stamp } : stored,
            );
          }
        });
      } catch (error) {
        await this.logFailure(containerId, 'schedule', 'recurring', error);
      }
    });
  }

  datePass(containerId: string): Promise<void> {
    return this.queue.run(containerId, async () => {
      try {
        const container = await this.own.objects.get(containerId);
        if (container === null) {
          return;
        }
        const props = parseProps(container.props);
        const rules = readRuleList(props[RULES_KEY]).rules.filter((rule) => rule.enabled && rule.trigger.type === 'date_reached');
        if (rules.length === 0) {
          return;
        }
        const now = this.now();
        const children = await this.children(containerId);
        const { unwritten } = await this.runDateRules(containerId, rules, children, this.keys.read(containerId, props), 'schedule', now, true);
        await writeLogEntries(this.own, containerId, unwritten, this.keys);
      } catch (error) {
        await this.logFailure(containerId, 'schedule', 'date_reached', error);
      }
    });
  }

  private async runDateRules(
    containerId: string,
    rules: readonly Rule[],
    children: readonly EngineRecord[],
    executed: Set<string>,
    source: RunSource,
    now: number,
    limited: boolean,
  ): Promise<{ entries: LogEntry[]; unwritten: LogEntry[] }> {
    addStoredKeys(executed, children);
    const compiled: Array<[Rule, Predicate, Predicate]> = rules.map((rule) => [rule, triggerTest(rule, { event: 'date_reached' }, now), compileConditions(rule.conditions, now)]);
    const runId = newRunId(now, this.options.random);
    const context = this.runContext(0);
    const entries: LogEntry[] = [];
    // Entries go to the log as the pass goes, so that a pass cut short by
    // the end of the program leaves the log of what it did.
    let unwritten: LogEntry[] = [];
    let written = this.now();
    for (const child of children) {
      if (unwritten.length > 0 && this.now() - written >= LOG_WRITE_MS) {
        await writeLogEntries(this.own, containerId, unwritten, this.keys).catch(() => undefined);
        unwritten = [];
        written = this.now();
      }
      for (const [rule, fires, conditions] of compiled) {
        if (!fires(child) || !conditions(child)) {
          continue;
        }
        if (limited && !(await this.admit(child.object.id, containerId, 0))) {
          continue;
        }
        const entry = await runRule(rule, child, { event: 'date_reached', containerId, executedKeys: executed, source, runId }, context);
        if (entry.message !== ALREADY_EXECUTED) {
          executed.add(entry.executionKey);
          entries.push(entry);
          unwritten.push(entry);
        }
      }
    }
    return { entries, unwritten };
  }

  // ---- What the editor asks for ----

  // Runs `rule` now on `records` (nothing is skipped) and logs the entries.
  runNow(containerId: string, rule: Rule, records: readonly EngineRecord[]): Promise<LogEntry[]> {
    return this.queue.run(containerId, () => this.held(async () => {
      const now = this.now();
      const runId = newRunId(now, this.options.random);
      const context = this.runContext(0);
      const entries: LogEntry[] = [];
      for (const record of records) {
        entries.push(await runRule(rule, record, { event: rule.trigger.type, containerId, executedKeys: new Set(), source: 'run-now', runId }, context));
      }
      await writeLogEntries(this.own, containerId, entries, this.keys);
      return entries;
    }));
  }

  // "Run due rules": the editor's date rules over the children, skipping
  // executed keys; then the editor's rules are saved with the entries in
  // front of the stored log.
  runDueRules(containerId: string, rules: readonly Rule[], children: readonly EngineRecord[]): Promise<LogEntry[]> {
    return this.queue.run(containerId, () => this.held(async () => {
      const container = await this.own.objects.get(containerId);
      const props = parseProps(container?.props);
      const now = this.now();
      const dateRules = rules.filter((rule) => rule.trigger.type === 'date_reached');
      const { entries, unwritten } = await this.runDateRules(containerId, dateRules, children, this.keys.read(containerId, props), 'panel', now, false);
      await writeLogEntries(this.own, containerId, unwritten, this.keys, (fresh) => {
        fresh[RULES_KEY] = this.mergedRules(rules, fresh[RULES_KEY]);
      });
      return entries;
    }));
  }

  // The editor's rules over the freshly stored ones: `lastRunAt` from the
  // stored rule of the same id, other versions' rules kept after them.
  private mergedRules(rules: readonly Rule[], stored: unknown): unknown[] {
    const fresh = new Map(readRuleList(stored).rules.map((rule) => [rule.id, rule]));
    const merged = rules.map((rule) => {
      const copy: Rule = { ...rule };
      const last = fresh.get(rule.id)?.lastRunAt;
      if (typeof last === 'number') {
        copy.lastRunAt = last;
      } else {
        delete copy.lastRunAt;
      }
      return copy;
    });
    return rulesToStore(merged, stored);
  }

  // Saves the editor's rule list (and, for "Clear log", an empty log).
  // Saves queue behind the container's passes and coalesce: the stored
  // result is the last edit.
  saveRules(containerId: string, rules: readonly Rule[], options: { clearLog?: boolean; fallback?: EngineObject } = {}): Promise<EngineObject | null> {
    const pending = this.pendingSaves.get(containerId);
    const clearLog = options.clearLog === true || pending?.clearLog === true;
    this.pendingSaves.set(containerId, { rules: [...rules], clearLog });
    return this.queue.run(containerId, async () => {
      const latest = this.pendingSaves.get(containerId);
      if (latest === undefined) {
        return null;
      }
      this.pendingSaves.delete(containerId);
      // Entries an earlier log write could not land go in with this save.
      const unwritten = this.keys.takeUnwritten(containerId, []);
      try {
        return await writeContainer(
          this.own,
          containerId,
          (props) => {
            props[RULES_KEY] = this.mergedRules(latest.rules, props[RULES_KEY]);
            if (latest.clearLog) {
              this.keys.archiveDropped(containerId, [...lastingKeys(props[LOG_KEY]), ...lastingKeys(unwritten)]);
              props[LOG_KEY] = [];
            } else if (unwritten.length > 0) {
              props[LOG_KEY] = prependLog(props[LOG_KEY], unwritten, (dropped) => this.keys.archiveDropped(containerId, dropped));
            }
            return props;
          },
          options.fallback,
        );
      } catch (error) {
        if (unwritten.length > 0) {
          this.keys.keepUnwritten(containerId, unwritten);
        }
        throw error;
      }
    });
  }

  // The children a rule applies to now.
  matching(rule: Rule, children: readonly EngineRecord[]): EngineRecord[] {
    return matchingRecords(rule, children, this.now());
  }
}
