import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { manageAutomations } from '../../../builtins/automations/engine/command';
import { KEY_STORE, KEY_STORE_LIMIT, KeyArchive } from '../../../builtins/automations/engine/container';
import { AutomationEngine, PASS_INTERVAL_MS, type EngineOptions } from '../../../builtins/automations/engine/engine';
import { runRule } from '../../../builtins/automations/engine/run';
import { normaliseRule, type LogEntry, type Rule } from '../../../builtins/automations/engine/rules';
import { toWorkRecord } from '../../../common/work/records';
import { FakeBackend, memoryStorage, settle } from './fake_backend';

const zone = process.env.TZ;
const MONDAY_NOON = new Date(2026, 2, 16, 12).getTime();

beforeEach(() => {
  process.env.TZ = 'Europe/Warsaw';
  vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'Date'] });
  vi.setSystemTime(MONDAY_NOON);
});
afterEach(() => {
  vi.useRealTimers();
  process.env.TZ = zone;
});

let ruleCount = 0;
function rule(fields: Partial<Rule> & Pick<Rule, 'trigger'>): Rule {
  ruleCount += 1;
  return normaliseRule({ id: `r${ruleCount}`, version: 2, name: `Rule ${ruleCount}`, actions: [], ...fields })!;
}

function project(backend: FakeBackend, rules: unknown[], log: unknown[] = []) {
  return backend.add('p', { type: 'project', props: JSON.stringify({ _automations: rules, _automationLog: log }) });
}

function logOf(backend: FakeBackend, id = 'p'): LogEntry[] {
  return (backend.props(id)._automationLog ?? []) as LogEntry[];
}

function engineOn(backend: FakeBackend, storage = memoryStorage(), notes: string[] = [], more: Partial<EngineOptions> = {}) {
  return new AutomationEngine({
    ...more,
    data: backend.data,
    clock: { now: () => Date.now() },
    storage,
    notifier: { show: ({ title }) => void notes.push(title) },
    on: backend.on,
    every: (ms, task) => {
      const timer = setInterval(() => void task(), ms);
      return { dispose: () => clearInterval(timer) };
    },
  });
}

async function started(engine: AutomationEngine) {
  await engine.start();
  await settle(() => engine.queue.idle());
  return engine;
}

const setField = (field: string, value: string, id = `a-${field}-${value}`) => ({ id, type: 'set_property', field, value });

describe('running one rule on one record', () => {
  const context = (backend: FakeBackend) => ({ data: backend.data, notifier: { show: () => undefined }, now: () => Date.now() });
  const options = { event: 'manual', containerId: 'p', executedKeys: new Set<string>(), source: 'run-now' as const, runId: 'run-1' };

  it('runs only the first 20 of 25 actions and writes the props once', async () => {
    const backend = new FakeBackend();
    const task = backend.add('t', { parent_id: 'p', props: '{"n":"0"}' });
    const many = Array.from({ length: 25 }, (_, index) => setField(`f${index}`, '{{today}}'));
    const entry = await runRule(rule({ trigger: { type: 'manual' }, actions: many }), toWorkRecord(task), options, context(backend));
    expect(entry.steps).toHaveLength(20);
    expect([entry.status, entry.message, entry.steps?.[0].detail]).toEqual(['success', '20 actions completed.', 'f0: (empty) → 2026-03-16']);
    expect(backend.props('t').f19).toBe('2026-03-16');
    expect(backend.props('t').f20).toBeUndefined();
    expect(backend.calls.filter((call) => call.startsWith('update'))).toEqual(['update t']);
  });

  it('stops on the first error and says so, with the rest skipped', async () => {
    const backend = new FakeBackend();
    const task = backend.add('t', { parent_id: 'p' });
    const actions = [setField('status', 'done'), { id: 'a2', type: 'add_relation', relation: 'blocks', targetId: 'gone' }, { id: 'a3', type: 'history_note', value: 'x' }];
    const entry = await runRule(rule({ trigger: { type: 'manual' }, actions }), toWorkRecord(task), options, context(backend));
    expect(entry.status).toBe('error');
    expect(entry.message).toBe('1 of 3 actions completed (stopped on first error): add_relation: Object not found: gone');
    expect(entry.steps?.map((step) => step.status)).toEqual(['ok', 'error', 'skipped']);
    expect(entry.steps?.[2].detail).toBe('not run — an earlier step failed');
    expect(entry.error?.message).toBe('Object not found: gone');
    expect(entry.ruleSnapshot?.actions).toHaveLength(3);
    expect(backend.props('t').status).toBe('done');
  });

  it('keeps going past a failure without stopOnError and reports a failed save', async () => {
    const backend = new FakeBackend();
    const task = backend.add('t', { parent_id: 'p' });
    backend.refuse.set('t', 1);
    const actions = [{ id: 'a1', type: 'move_record', targetId: '' }, { id: 'a2', type: 'add_relation', relation: 'x', targetId: 'gone' }, setField('status', 'done')];
    const entry = await runRule(rule({ trigger: { type: 'manual' }, actions, stopOnError: false }), toWorkRecord(task), options, context(backend));
    expect(entry.message).toBe('1 of 3 actions completed: add_relation: Object not found: gone; saving changes: conflict');
    expect(entry.steps?.map((step) => `${step.type}:${step.status}`)).toEqual(['move_record:skipped', 'add_relation:error', 'set_property:ok', 'save:error']);
  });

  it('counts a record as changed only when a value was not already the target', async () => {
    const backend = new FakeBackend();
    const cases: Array<[string, Array<{ id: string; type: string; [member: string]: unknown }>, boolean]> = [
      ['{"status":"done"}', [setField('status', 'done')], false],
      ['{"status":"todo"}', [setField('status', 'done')], true],
      ['{"status":["done"]}', [setField('status', 'done')], true],
      ['{"status":"done"}', [setField('status', 'done'), { id: 'h', type: 'history_note', value: 'x' }], true],
      ['{}', [{ id: 'm', type: 'move_record', targetId: '' }], false],
    ];
    for (const [props, actions, changed] of cases) {
      const task = backend.add(`t-${props}-${actions.length}`, { parent_id: 'p', props });
      const entry = await runRule(rule({ trigger: { type: 'manual' }, actions }), toWorkRecord(task), options, context(backend));
      expect([props, entry.status, entry.changed]).toEqual([props, 'success', changed]);
    }
  });

  it('answers "skipped" for an executed key without touching the record', async () => {
    const backend = new FakeBackend();
    const task = backend.add('t', { parent_id: 'p' });
    const once = rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [setField('status', 'done')] });
    const entry = await runRule(once, toWorkRecord(task), { ...options, event: 'date_reached', executedKeys: new Set([`${once.id}:t:date_reached`]) }, context(backend));
    expect([entry.status, entry.message, entry.durationMs, entry.steps]).toEqual(['skipped', 'Already executed for this record and event.', 0, []]);
    expect(backend.calls).toEqual([]);
  });
});

describe('the engine on events', () => {
  it('sets priority when a card moves to Done, notifies, and logs the run with its steps', async () => {
    const backend = new FakeBackend();
    const notes: string[] = [];
    project(backend, [rule({ enabled: true, trigger: { type: 'property_changed', field: 'status', value: 'done' }, actions: [setField('priority', 'low'), { id: 'n', type: 'notify', title: 'Closed {{today}}' }] })]);
    backend.add('t', { parent_id: 'p', props: '{"status":"todo","priority":"high"}' });
    const engine = await started(engineOn(backend, memoryStorage(), notes));
    await backend.data.objects.update('t', { props: '{"status":"Done ","priority":"high"}' });
    await settle(() => engine.queue.idle());
    expect(backend.props('t').priority).toBe('low');
    expect(notes).toEqual(['Closed 2026-03-16']);
    const [entry] = logOf(backend);
    expect(entry).toMatchObject({ status: 'success', source: 'event', event: 'property_changed', objectId: 't', message: '2 actions completed.' });
    expect(entry.steps?.map((step) => step.detail)).toEqual(['priority: high → low', 'notification: Closed 2026-03-16']);
    expect([...backend.objects.values()].filter((object) => object.type === 'notification').map((object) => JSON.parse(object.props).read)).toEqual([false]);
    engine.stop();
  });

  it('uses previousProps of an outside write, and ignores records nested deeper', async () => {
    const backend = new FakeBackend();
    project(backend, [rule({ trigger: { type: 'property_changed', field: 'status' }, actions: [setField('seen', 'yes')] })]);
    backend.add('folder', { type: 'folder', parent_id: 'p' });
    backend.add('deep', { parent_id: 'folder', props: '{"status":"todo"}' });
    backend.add('t', { parent_id: 'p', props: '{"status":"done"}' });
    const engine = await started(engineOn(backend));
    backend.emit('object.updated', { id: 't', type: 'task', previousProps: '{"status":"todo"}' });
    backend.outsideWrite('deep', (props) => void (props.status = 'done'));
    backend.emit('object.updated', { id: 'deep', type: 'task' });
    await settle(() => engine.queue.idle());
    expect([backend.props('t').seen, backend.props('deep').seen]).toEqual(['yes', undefined]);
    engine.stop();
  });

  it('stops two rules that set each other\'s field after 8 runs, with one "Rate limit" entry', async () => {
    const backend = new FakeBackend();
    const ping = rule({ trigger: { type: 'property_changed', field: 'a', value: 'go' }, actions: [setField('b', 'go'), setField('a', '')] });
    const pong = rule({ trigger: { type: 'property_changed', field: 'b', value: 'go' }, actions: [setField('a', 'go'), setField('b', '')] });
    project(backend, [ping, pong]);
    backend.add('t', { parent_id: 'p', props: '{}' });
    const engine = await started(engineOn(backend));
    await backend.data.objects.update('t', { props: '{"a":"go"}' });
    await settle(() => engine.queue.idle());
    const log = logOf(backend);
    expect(log.filter((entry) => entry.ruleId === ping.id || entry.ruleId === pong.id)).toHaveLength(8);
    const limits = log.filter((entry) => entry.ruleName === 'Rate limit');
    expect(limits).toHaveLength(1);
    expect(limits[0].message).toBe(
      'Automations on this record were paused after firing 8 times in 5s — check for two rules re-triggering each other (a trigger loop).',
    );
    expect(limits[0].executionKey).toBe(`_rate_limit:t:${MONDAY_NOON}`);
    engine.stop();
  });

  it('stops a record_created rule that creates records in its own container at depth 8', async () => {
    const backend = new FakeBackend();
    project(backend, [rule({ trigger: { type: 'record_created' }, actions: [{ id: 'c', type: 'create_record', objectType: 'task', title: 'Follow-up' }] })]);
    const engine = await started(engineOn(backend));
    await backend.data.objects.create({ type: 'task', title: 'First', parentId: 'p' });
    await settle(() => engine.queue.idle());
    const made = [...backend.objects.values()].filter((object) => object.title === 'Follow-up');
    expect(made).toHaveLength(8);
    expect(logOf(backend).filter((entry) => entry.ruleName === 'Rate limit')).toHaveLength(1);
    engine.stop();
  });
});

describe('date passes and executed keys', () => {
  const dueRule = () => rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [setField('flag', 'late')] });

  it('fires once per record even when the date changes later, and skips silently', async () => {
    const backend = new FakeBackend();
    project(backend, [dueRule()]);
    backend.add('t', { parent_id: 'p', props: '{"due":"2026-03-10"}' });
    backend.add('future', { parent_id: 'p', props: '{"due":"2026-03-17"}' });
    const engine = await started(engineOn(backend));
    expect(logOf(backend).map((entry) => [entry.objectId, entry.source])).toEqual([['t', 'schedule']]);
    backend.outsideWrite('t', (props) => void (props.due = '2026-03-12'));
    await vi.advanceTimersByTimeAsync(PASS_INTERVAL_MS);
    await settle(() => engine.queue.idle());
    expect(logOf(backend)).toHaveLength(1);
    engine.stop();
  });

  it('lands a log write refused once, with no rerun', async () => {
    const backend = new FakeBackend();
    project(backend, [dueRule()]);
    backend.add('t', { parent_id: 'p', props: '{"due":"2026-03-10"}' });
    let outside = 0;
    backend.beforeUpdate = (id) => {
      if (id === 'p' && outside === 0) {
        outside += 1;
        backend.outsideWrite('p', (props) => void (props._views = [{ id: 'v' }]));
      }
    };
    const engine = await started(engineOn(backend));
    expect(backend.calls.filter((call) => call.endsWith(' p') && /^(update|conflict)/.test(call))).toEqual(['conflict p', 'update p']);
    expect(logOf(backend)).toHaveLength(1);
    expect(backend.props('p')._views).toEqual([{ id: 'v' }]);
    await vi.advanceTimersByTimeAsync(PASS_INTERVAL_MS);
    await settle(() => engine.queue.idle());
    expect(logOf(backend)).toHaveLength(1);
    expect(backend.props('t').flag).toBe('late');
    engine.stop();
  });

  it('with 250 past-due children runs none again in a second pass or a fresh activation', async () => {
    const backend = new FakeBackend();
    project(backend, [rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [{ id: 'h', type: 'history_note', value: 'late' }] })]);
    for (let index = 0; index < 250; index += 1) {
      backend.add(`t${index}`, { parent_id: 'p', props: '{"due":"2026-03-01"}' });
    }
    const storage = memoryStorage();
    const first = await started(engineOn(backend, storage));
    expect(logOf(backend)).toHaveLength(200);
    const updates = () => backend.calls.filter((call) => call.startsWith('update t')).length;
    expect(updates()).toBe(250);
    await vi.advanceTimersByTimeAsync(PASS_INTERVAL_MS);
    await settle(() => first.queue.idle());
    first.stop();
    const second = await started(engineOn(backend, storage));
    expect(updates()).toBe(250);
    second.stop();
    // The keys go with the records' own changes: without the archive, too,
    // nothing runs again once the log has dropped them.
    const forgetful = await started(engineOn(backend, memoryStorage()));
    expect(updates()).toBe(250);
    forgetful.stop();
  });

  it('makes one read and one write per record in a pass, reading none of its follow-ups back', async () => {
    const backend = new FakeBackend();
    backend.answersLater = true;
    project(backend, [rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [{ id: 'c', type: 'create_record', objectType: 'task', title: 'Follow-up' }] })]);
    for (let index = 0; index < 30; index += 1) {
      backend.add(`t${index}`, { parent_id: 'p', props: '{"due":"2026-03-01"}' });
    }
    const engine = await started(engineOn(backend));
    const perRecord = backend.calls.filter((call) => / (t\d+|made-\d+)$/.test(call));
    expect(perRecord.filter((call) => call.startsWith('create '))).toHaveLength(30);
    expect(perRecord.filter((call) => call.startsWith('get t'))).toHaveLength(30);
    // The follow-ups' "object.created" is heard (for record_created rules) without a read.
    expect(perRecord.filter((call) => !call.startsWith('create ') && !call.startsWith('get t'))).toEqual([]);
    // The log of the short pass is written once.
    expect(backend.calls.filter((call) => call === 'update p')).toHaveLength(1);
    // The container is read by the pass, by its log write (whose own event takes the container
    // from the write's answer), and once for all 30 follow-ups' events.
    expect(backend.calls.filter((call) => call === 'get p')).toHaveLength(3);
    engine.stop();
  });

  it('reads the workspace once at activation, for its props cache and its first pass', async () => {
    const backend = new FakeBackend();
    const closed = rule({ trigger: { type: 'property_changed', field: 'status', value: 'done' }, actions: [setField('flag', 'closed')] });
    project(backend, [dueRule(), closed]);
    backend.add('t', { parent_id: 'p', props: '{"due":"2026-03-10"}' });
    backend.add('u', { parent_id: 'p', props: '{"status":"todo"}' });
    const engine = await started(engineOn(backend));
    expect(backend.calls.filter((call) => call === 'query *')).toHaveLength(1);
    expect(backend.props('t').flag).toBe('late');
    // An update heard without previous props is compared with the text that read cached.
    backend.outsideWrite('u', (props) => void (props.status = 'done'));
    backend.emit('object.updated', { id: 'u', type: 'task' });
    await settle(() => engine.queue.idle());
    expect(backend.props('u').flag).toBe('closed');
    engine.stop();
  });

  it('reads a record it writes once per run: the write answers for its own event', async () => {
    const backend = new FakeBackend();
    backend.answersLater = true;
    const late = rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [setField('status', 'late')] });
    const seen = rule({ trigger: { type: 'property_changed', field: 'status', value: 'late' }, actions: [setField('flag', 'seen')] });
    project(backend, [late, seen]);
    for (let index = 0; index < 10; index += 1) {
      backend.add(`t${index}`, { parent_id: 'p', props: '{"due":"2026-03-01"}' });
    }
    const engine = await started(engineOn(backend));
    expect([...Array(10).keys()].map((index) => backend.props(`t${index}`).flag)).toEqual(Array(10).fill('seen'));
    // The date run and the property run each read and write t3; their events read nothing.
    expect(backend.calls.filter((call) => call.endsWith(' t3'))).toEqual(['get t3', 'update t3', 'get t3', 'update t3']);
    // A write of someone else's is read back and compared with the cache.
    const before = backend.calls.length;
    backend.outsideWrite('t3', (props) => void (props.status = 'todo'));
    backend.emit('object.updated', { id: 't3', type: 'task' });
    await settle(() => engine.queue.idle());
    backend.outsideWrite('t3', (props) => void (props.status = 'late'));
    backend.emit('object.updated', { id: 't3', type: 'task' });
    await settle(() => engine.queue.idle());
    // Each event reads t3, and so does the run of "seen" on the second (which changes nothing).
    expect(backend.calls.slice(before).filter((call) => call.endsWith(' t3'))).toEqual(['get t3', 'get t3', 'get t3']);
    expect(logOf(backend).filter((entry) => entry.objectId === 't3' && entry.event === 'property_changed')).toHaveLength(2);
    engine.stop();
  });

  it("knows its follow-ups from their creates' answers, with no message turn per event", async () => {
    const Channel = globalThis.MessageChannel;
    let channels = 0;
    globalThis.MessageChannel = class extends Channel {
      constructor() {
        super();
        channels += 1;
      }
    };
    try {
      const backend = new FakeBackend();
      const followUp = rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [{ id: 'c', type: 'create_record', objectType: 'task', title: 'Follow-up' }] });
      project(backend, [followUp, rule({ trigger: { type: 'record_created' }, actions: [setField('status', 'todo')] })]);
      for (let index = 0; index < 20; index += 1) {
        backend.add(`t${index}`, { parent_id: 'p', props: '{"due":"2026-03-01"}' });
      }
      const engine = await started(engineOn(backend));
      const made = [...backend.objects.keys()].filter((id) => id.startsWith('made-'));
      expect(made.map((id) => backend.props(id).status)).toEqual(Array(20).fill('todo'));
      expect(channels).toBe(0);
      // Someone else's object is read, and its rules run.
      backend.add('other', { parent_id: 'p' });
      backend.emit('object.created', { id: 'other', type: 'task' });
      await settle(() => engine.queue.idle());
      expect(backend.calls).toContain('get other');
      expect(backend.props('other').status).toBe('todo');
      engine.stop();
    } finally {
      globalThis.MessageChannel = Channel;
    }
  });

  it("runs every event that waited behind a pass, with one log write, newest first", async () => {
    const backend = new FakeBackend();
    const followUp = rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [{ id: 'c', type: 'create_record', objectType: 'task', title: 'Follow-up' }] });
    const stamp = rule({ trigger: { type: 'record_created' }, actions: [setField('status', 'todo')] });
    backend.answersLater = true;
    project(backend, [followUp, stamp]);
    for (let index = 0; index < 12; index += 1) {
      backend.add(`t${index}`, { parent_id: 'p', props: '{"due":"2026-03-01"}' });
    }
    const engine = await started(engineOn(backend));
    const made = [...backend.objects.keys()].filter((id) => id.startsWith('made-'));
    expect(made).toHaveLength(12);
    expect(made.filter((id) => backend.props(id).status !== 'todo')).toEqual([]);
    const created = logOf(backend).filter((entry) => entry.event === 'record_created');
    expect(created.map((entry) => [entry.objectId, entry.status])).toEqual(made.reverse().map((id) => [id, 'success']));
    expect(logOf(backend).filter((entry) => entry.event === 'date_reached')).toHaveLength(12);
    // One log write for the pass, one for the events.
    expect(backend.calls.filter((call) => call === 'update p')).toHaveLength(2);
    engine.stop();
  });

  it("holds the page's reloads from before a pass's first write until after its log, also when the pass fails", async () => {
    const backend = new FakeBackend();
    project(backend, [rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [{ id: 'c', type: 'create_record', objectType: 'task', title: 'Follow-up' }] })]);
    for (let index = 0; index < 3; index += 1) {
      backend.add(`t${index}`, { parent_id: 'p', props: '{"due":"2026-03-01"}' });
    }
    let holds = 0;
    const holdReloads = () => {
      holds += 1;
      backend.calls.push(`hold ${holds}`);
      return () => {
        holds -= 1;
        backend.calls.push(`release ${holds}`);
      };
    };
    const engine = await started(engineOn(backend, memoryStorage(), [], { holdReloads }));
    const marks = backend.calls.filter((call) => /^(hold|release|create|update)/.test(call));
    expect(marks).toEqual(['hold 1', 'create made-1', 'create made-2', 'create made-3', 'update p', 'release 0']);
    backend.data.objects.query = () => Promise.reject(new Error('disk on fire'));
    const before = backend.calls.length;
    await engine.scheduledPass();
    expect(backend.calls.slice(before)).toEqual(['hold 1', 'release 0']);
    engine.stop();
  });

  it('goes on where a pass cut short by the end of the program stopped: each record once', async () => {
    const backend = new FakeBackend();
    const followUp = rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [{ id: 'c', type: 'create_record', objectType: 'task', title: 'Follow-up' }] });
    const noted = rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [{ id: 'h', type: 'history_note', value: 'late' }] });
    project(backend, [followUp, noted]);
    for (let index = 0; index < 250; index += 1) {
      backend.add(`t${index}`, { parent_id: 'p', props: '{"due":"2026-03-01"}' });
    }
    // A program that ends after `writes` more writes: from then on no call
    // of it ever answers, and its page-local storage is gone with it.
    const endingAfter = (writes: number): AutomationEngine => {
      let left = writes;
      const never = () => new Promise<never>(() => undefined);
      const { objects } = backend.data;
      const data = {
        ...backend.data,
        objects: {
          ...objects,
          get: (id: string) => (left <= 0 ? never() : objects.get(id)),
          query: (query?: Parameters<typeof objects.query>[0]) => (left <= 0 ? never() : objects.query(query)),
          create: (fields: Parameters<typeof objects.create>[0]) => (left-- <= 0 ? never() : objects.create(fields)),
          update: (id: string, patch: Parameters<typeof objects.update>[1], expected?: number) => (left-- <= 0 ? never() : objects.update(id, patch, expected)),
        },
      };
      return new AutomationEngine({ data, clock: { now: () => Date.now() }, storage: memoryStorage(), notifier: { show: () => undefined } });
    };
    for (const writes of [101, 37, 160]) {
      const ending = endingAfter(writes);
      void ending.start();
      await vi.advanceTimersByTimeAsync(1000);
      ending.stop();
    }
    await started(engineOn(backend));
    const created = [...backend.objects.values()].filter((object) => object.title === 'Follow-up');
    const makers = created.map((object) => JSON.parse(object.props)._automationRun as string);
    expect(new Set(makers).size).toBe(250);
    expect(makers.every((key) => key.startsWith(`${followUp.id}:t`))).toBe(true);
    for (let index = 0; index < 250; index += 1) {
      const notes = backend.props(`t${index}`)._automationNotes as unknown[];
      expect(notes).toHaveLength(1);
    }
  });

  it('runs a recurring rule on its records once a day and stamps lastRunAt', async () => {
    const backend = new FakeBackend();
    const weekly = rule({ trigger: { type: 'recurring', frequency: 'weekly', target: 'records' }, conditions: { kind: 'group', combinator: 'and', children: [{ kind: 'condition', field: 'status', operator: 'not_equals', value: 'done' }] }, actions: [{ id: 'h', type: 'history_note', value: 'weekly check' }] });
    project(backend, [weekly]);
    backend.add('open', { parent_id: 'p', props: '{"status":"todo"}' });
    backend.add('closed', { parent_id: 'p', props: '{"status":"done"}' });
    const engine = await started(engineOn(backend));
    expect(logOf(backend).map((entry) => entry.executionKey)).toEqual([`${weekly.id}:open:recurring:2026-03-16`]);
    expect((backend.props('p')._automations as Rule[])[0].lastRunAt).toBe(MONDAY_NOON);
    expect((backend.props('open')._automationNotes as Array<{ text: string }>).map((note) => note.text)).toEqual(['weekly check']);
    await vi.advanceTimersByTimeAsync(PASS_INTERVAL_MS);
    await settle(() => engine.queue.idle());
    expect(logOf(backend)).toHaveLength(1);
    engine.stop();
  });

  it('skips a scheduled pass that falls due while the last one still runs', async () => {
    const backend = new FakeBackend();
    project(backend, [dueRule()]);
    const query = backend.data.objects.query;
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => {
      release = resolve;
    });
    let workspaceQueries = 0;
    backend.data.objects.query = async (input = {}) => {
      if (input.parentId === undefined) {
        workspaceQueries += 1;
        if (workspaceQueries === 2) {
          await held;
        }
      }
      return query(input);
    };
    const engine = engineOn(backend);
    await engine.start();
    await vi.advanceTimersByTimeAsync(PASS_INTERVAL_MS * 2);
    expect(workspaceQueries).toBe(2);
    release();
    await settle(() => engine.queue.idle());
    await vi.advanceTimersByTimeAsync(PASS_INTERVAL_MS);
    expect(workspaceQueries).toBe(3);
    engine.stop();
  });

  it('logs a failing container pass as a "Background check" and goes on', async () => {
    const backend = new FakeBackend();
    project(backend, [dueRule()]);
    backend.add('q', { type: 'project', props: JSON.stringify({ _automations: [dueRule()] }) });
    backend.add('t', { parent_id: 'q', props: '{"due":"2026-03-01"}' });
    const query = backend.data.objects.query;
    backend.data.objects.query = async (input = {}) => {
      if (input.parentId === 'p') {
        throw new Error('disk on fire');
      }
      return query(input);
    };
    const engine = await started(engineOn(backend));
    expect(logOf(backend, 'p').map((entry) => [entry.ruleName, entry.message, entry.event, entry.source])).toEqual([
      ['Background check', 'Background check failed: disk on fire', 'date_reached', 'schedule'],
    ]);
    expect(logOf(backend, 'q')).toHaveLength(1);
    engine.stop();
  });
});

describe('the archive of keys that left a log', () => {
  it('keeps the newest 20,000 across containers, survives a bad stored value and storage errors', () => {
    const storage = memoryStorage();
    storage.set(KEY_STORE, 'garbage');
    const archive = new KeyArchive(storage);
    archive.add('p', ['a', 'b']);
    archive.add('q', Array.from({ length: KEY_STORE_LIMIT - 1 }, (_, index) => `k${index}`));
    archive.add('p', ['b', 'c']);
    const fresh = new KeyArchive(storage);
    expect(fresh.keys('p')).toEqual(['b', 'c']);
    expect(fresh.keys('q')).toHaveLength(KEY_STORE_LIMIT - 2);
    const failing = new KeyArchive({ get: () => null, set: () => { throw new Error('quota'); } });
    failing.add('p', ['x']);
    expect(failing.keys('p')).toEqual(['x']);
  });
});

describe('editor saves through the engine', () => {
  it('keep a log entry the engine wrote after the page opened, and a version-3 rule', async () => {
    const backend = new FakeBackend();
    const manual = rule({ trigger: { type: 'manual' }, actions: [setField('x', '1')] });
    const future = { id: 'r-future', version: 3, name: 'From a newer release', trigger: { type: 'teleport' }, actions: [] };
    project(backend, [manual, future]);
    backend.add('t', { parent_id: 'p' });
    const engine = engineOn(backend);
    await engine.runNow('p', manual, [toWorkRecord(backend.objects.get('t')!)]);
    const renamed = { ...manual, name: 'Renamed' };
    await Promise.all([engine.saveRules('p', [{ ...renamed, name: 'Rena' }]), engine.saveRules('p', [renamed])]);
    const props = backend.props('p');
    expect((props._automations as Rule[]).map((stored) => [stored.id, stored.name])).toEqual([
      [manual.id, 'Renamed'],
      ['r-future', 'From a newer release'],
    ]);
    expect((props._automationLog as LogEntry[]).map((entry) => entry.source)).toEqual(['run-now']);
    await engine.saveRules('p', [renamed], { clearLog: true });
    expect(backend.props('p')._automationLog).toEqual([]);
    expect((backend.props('p')._automations as Rule[]).map((stored) => stored.id)).toEqual([manual.id, 'r-future']);
  });

  it('"Run due rules" puts its entries before the stored log and keeps lastRunAt from the stored rule', async () => {
    const backend = new FakeBackend();
    const due = rule({ trigger: { type: 'date_reached', field: 'due' }, actions: [setField('flag', 'late')], lastRunAt: 5 });
    project(backend, [{ ...due, lastRunAt: 99 }], [{ id: 'old', ruleId: 'x', executionKey: 'k', status: 'success' }]);
    backend.add('t', { parent_id: 'p', props: '{"due":"2026-03-01"}' });
    const engine = engineOn(backend);
    const entries = await engine.runDueRules('p', [due], [toWorkRecord(backend.objects.get('t')!)]);
    expect(entries.map((entry) => entry.source)).toEqual(['panel']);
    expect(logOf(backend).map((entry) => entry.id)).toEqual([entries[0].id, 'old']);
    expect((backend.props('p')._automations as Rule[])[0].lastRunAt).toBe(99);
    expect(await engine.runDueRules('p', [due], [toWorkRecord(backend.objects.get('t')!)])).toEqual([]);
  });
});

describe('"Manage automations"', () => {
  it('lists, reads and stores rules normalised, and names a missing object', async () => {
    const backend = new FakeBackend();
    project(backend, [{ id: 'a', version: 2, name: '', trigger: { type: 'manual' }, actions: [{ id: 'x', type: 'notify' }, 'junk'] }, { id: ' ', version: 2, name: 'blank id', trigger: { type: 'manual' }, actions: [] }]);
    backend.add('plain', { props: '{}' });
    await expect(manageAutomations(backend.data, { objectId: 'nope' })).rejects.toThrow('Object not found: nope');
    const listed = await manageAutomations(backend.data, {});
    expect(listed).toEqual({
      pluginId: 'corvane.automations',
      automations: [{ objectId: 'p', objectTitle: 'p', rule: { id: 'a', version: 2, name: '', enabled: true, stopOnError: true, trigger: { type: 'manual' }, actions: [{ id: 'x', type: 'notify' }] } }],
    });
    expect(await manageAutomations(backend.data, { objectId: 'p' })).toMatchObject({ objectId: 'p', ruleCount: 1 });
    const stored = await manageAutomations(backend.data, { objectId: 'plain', rules: [{ id: 'n', version: 2, name: 'N', trigger: { type: 'date_reached', field: 'due' }, actions: [] }, { id: 'bad', version: 2, name: 'B', trigger: { type: 'later' }, actions: [] }] });
    expect(stored).toMatchObject({ objectId: 'plain', ruleCount: 1 });
    expect(backend.props('plain')._automations).toEqual([{ id: 'n', version: 2, name: 'N', enabled: true, stopOnError: true, trigger: { type: 'date_reached', field: 'due' }, actions: [] }]);
  });
});
