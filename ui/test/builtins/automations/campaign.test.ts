// Random interleavings on one project of editor edits, engine events and
// passes, view saves and outside writes (with previousProps). After each:
// nothing one party wrote is lost by another, the log holds every run, and
// no key ran twice. A small count by default; CORVANE_FULL_CAMPAIGN=1 runs 500.
import { describe, expect, it } from 'vitest';

import { isConflict } from '../../../builtins/automations/engine/container';
import { AutomationEngine } from '../../../builtins/automations/engine/engine';
import type { LogEntry, Rule } from '../../../builtins/automations/engine/rules';
import { seededRandom } from '../../seeded_random';
import { FakeBackend, memoryStorage, settle } from './fake_backend';

const RUNS = process.env.CORVANE_FULL_CAMPAIGN === '1' ? 500 : 40;
const CHILDREN = 6;
const OPERATIONS = 14;

const dateRule: Rule = {
  id: 'rule-date',
  version: 2,
  name: 'Late',
  enabled: true,
  trigger: { type: 'date_reached', field: 'due' },
  actions: [{ id: 'd1', type: 'history_note', value: 'late' }],
  stopOnError: true,
};
const statusRule: Rule = {
  id: 'rule-status',
  version: 2,
  name: 'Closed',
  enabled: true,
  trigger: { type: 'property_changed', field: 'status', value: 'done' },
  actions: [{ id: 's1', type: 'history_note', value: 'closed' }],
  stopOnError: true,
};

// A writer outside the engine: re-reads and retries on a lost race, as the
// views surface and the properties panel do.
async function write(backend: FakeBackend, id: string, change: (props: Record<string, unknown>) => void): Promise<void> {
  for (;;) {
    const object = await backend.data.objects.get(id);
    const props = JSON.parse(object!.props) as Record<string, unknown>;
    change(props);
    try {
      await backend.data.objects.update(id, { props: JSON.stringify(props) }, object!.updated_at);
      return;
    } catch (error) {
      if (!isConflict(error)) {
        throw error;
      }
    }
  }
}

async function pause(next: () => number): Promise<void> {
  const ticks = Math.floor(next() * 4);
  for (let tick = 0; tick < ticks; tick += 1) {
    await new Promise((resolve) => setImmediate(resolve));
  }
}

async function interleaving(seed: number) {
  const next = seededRandom(seed);
  const backend = new FakeBackend();
  backend.add('p', { type: 'project', props: JSON.stringify({ _automations: [dateRule, statusRule], _automationLog: [] }) });
  for (let index = 0; index < CHILDREN; index += 1) {
    backend.add(`c${index}`, { parent_id: 'p', props: JSON.stringify({ status: 'todo', due: index % 2 === 0 ? '2020-01-01' : '2999-01-01' }) });
  }
  const engine = new AutomationEngine({ data: backend.data, clock: { now: () => Date.now() }, storage: memoryStorage(), notifier: { show: () => undefined }, on: backend.on });
  await engine.start();
  const views: string[] = [];
  const outside: string[] = [];
  const closed = new Set<string>();
  let lastName = 'Late';
  // Now and then an outside party writes the project between a read and a write.
  backend.beforeUpdate = (id) => {
    if (id === 'p' && next() < 0.2) {
      const key = `race${outside.length}`;
      outside.push(key);
      backend.outsideWrite('p', (props) => void (props[key] = true));
    }
  };
  const operations: Array<Promise<unknown>> = [];
  for (let step = 0; step < OPERATIONS; step += 1) {
    const roll = next();
    await pause(next);
    if (roll < 0.25) {
      lastName = `Late ${step}`;
      // A save that lost every race shows its error; the editor's next edit saves the whole list again.
      const save = (): Promise<unknown> => engine.saveRules('p', [{ ...dateRule, name: lastName }, statusRule]).catch(save);
      operations.push(save());
    } else if (roll < 0.45) {
      operations.push(engine.scheduledPass());
    } else if (roll < 0.6) {
      const view = `view-${step}`;
      views.push(view);
      operations.push(write(backend, 'p', (props) => void (props._views = [...((props._views as string[]) ?? []), view])));
    } else if (roll < 0.8) {
      const child = `c${Math.floor(next() * CHILDREN)}`;
      const before = backend.objects.get(child)!.props;
      const props = JSON.parse(before) as Record<string, unknown>;
      props.status = props.status === 'done' ? 'todo' : 'done';
      if (props.status === 'done') {
        closed.add(child);
      }
      backend.outsideWrite(child, (stored) => void (stored.status = props.status));
      backend.emit('object.updated', { id: child, type: 'task', previousProps: before });
    } else {
      const key = `ext${step}`;
      outside.push(key);
      operations.push(write(backend, 'p', (props) => void (props[key] = step)));
    }
  }
  await Promise.all(operations);
  await engine.scheduledPass();
  await settle(() => engine.queue.idle());
  engine.stop();
  return { backend, views, outside, lastName, closed };
}

describe('conflict campaign', () => {
  it(`keeps every party's writes over ${RUNS} random interleavings`, async () => {
    for (let seed = 1; seed <= RUNS; seed += 1) {
      const { backend, views, outside, lastName, closed } = await interleaving(seed);
      const props = backend.props('p');
      const where = `seed ${seed}`;
      expect([...((props._views as string[]) ?? [])].sort(), where).toEqual([...views].sort());
      for (const key of outside) {
        expect(props[key], `${where}: ${key}`).toBeDefined();
      }
      expect((props._automations as Rule[]).map((rule) => rule.name), where).toEqual([lastName, 'Closed']);
      const log = props._automationLog as LogEntry[];
      const ran = log.filter((entry) => entry.status === 'success');
      const keys = ran.map((entry) => entry.executionKey);
      expect(new Set(keys).size, where).toBe(keys.length);
      let notes = 0;
      for (let index = 0; index < 6; index += 1) {
        const childNotes = (backend.props(`c${index}`)._automationNotes ?? []) as Array<{ text: string }>;
        const late = childNotes.filter((note) => note.text === 'late').length;
        const child = backend.props(`c${index}`);
        const failed = log.some((entry) => entry.status === 'error' && entry.executionKey === `rule-date:c${index}:date_reached`);
        // Past due and open at the last pass: run once (or failed once on a lost race), never twice.
        const expected = index % 2 === 1 ? [0] : child.status === 'done' ? [0, 1] : failed ? [0] : [1];
        expect(expected, `${where}: c${index} late notes ${late}`).toContain(late);
        notes += childNotes.length;
        if (!closed.has(`c${index}`)) {
          expect(childNotes.some((note) => note.text === 'closed'), `${where}: c${index}`).toBe(false);
        }
      }
      // Every run that wrote a note is in the log (far below the 200 cut).
      expect(ran.length, where).toBe(notes);
    }
  }, 120_000);
});
