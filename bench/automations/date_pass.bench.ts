// The engine's date pass over a project of 5,000 children with three date
// rules, none due, against the same query_objects calls alone, in the same
// run. Both sides read the objects the way the page receives them from the
// back end: as JSON text decoded once per call. Run through run.sh.
import { bench, describe } from 'vitest';

import { AutomationEngine } from '../../ui/builtins/automations/engine/engine';
import type { AutomationData, EngineObject } from '../../ui/builtins/automations/engine/ports';

const CHILD_COUNT = 5000;
const NOW = new Date(2026, 5, 10, 12, 0).getTime();
// Long enough for a steady median on a shared machine.
const SAMPLE_TIME_MS = 3000;
const STATUSES = ['todo', 'in-progress', 'blocked', 'done'];

function dateRule(id: string, field: string, conditions?: unknown) {
  return { id, version: 2, name: id, enabled: true, trigger: { type: 'date_reached', field, weekendPolicy: 'skip' }, conditions, actions: [{ id: `${id}-a`, type: 'set_property', field: 'flag', value: 'late' }] };
}

const project: EngineObject = {
  id: 'project',
  type: 'project',
  title: 'Big project',
  created_at: 1,
  updated_at: 2,
  parent_id: null,
  props: JSON.stringify({
    _automations: [
      dateRule('due', 'due'),
      dateRule('review', 'reviewDate', { kind: 'group', combinator: 'and', children: [{ kind: 'condition', field: 'priority', operator: 'equals', value: 'high' }] }),
      dateRule('deadline', 'deadline'),
    ],
  }),
};
const children: EngineObject[] = Array.from({ length: CHILD_COUNT }, (_, index) => ({
  id: `task-${index}`,
  type: 'task',
  title: `Task ${index}`,
  created_at: 1,
  updated_at: 2,
  parent_id: 'project',
  props: JSON.stringify({
    status: STATUSES[index % STATUSES.length],
    priority: index % 3 === 0 ? 'high' : 'low',
    due: `2026-07-${String((index % 28) + 1).padStart(2, '0')}`,
    reviewDate: index % 5 === 0 ? '' : '2026-09-01',
    deadline: '2027-01-15',
    tags: ['alpha', 'beta'],
  }),
}));
const workspaceText = JSON.stringify([project, ...children]);
const childrenText = JSON.stringify(children);
const projectText = JSON.stringify(project);

const data: AutomationData = {
  objects: {
    get: async () => JSON.parse(projectText) as EngineObject,
    query: async (query = {}) => JSON.parse(query.parentId === undefined ? workspaceText : childrenText) as EngineObject[],
    create: async () => {
      throw new Error('nothing is due');
    },
    update: async () => {
      throw new Error('nothing is due');
    },
    move: async () => {
      throw new Error('nothing is due');
    },
  },
  relations: { create: async () => ({}) },
  types: { list: async () => [] },
};

const engine = new AutomationEngine({ data, clock: { now: () => NOW }, storage: null, notifier: { show: () => undefined } });

describe('date pass over 5,000 children, three date rules, none due', () => {
  bench(
    'query_objects calls alone',
    async () => {
      await data.objects.query({ limit: 5000 });
      await data.objects.get('project');
      await data.objects.query({ parentId: 'project', limit: 5000 });
    },
    { time: SAMPLE_TIME_MS },
  );
  bench(
    'engine date pass',
    async () => {
      await engine.scheduledPass();
    },
    { time: SAMPLE_TIME_MS },
  );
});
