import { describe, expect, it, vi } from 'vitest';

import { WORK_MODELS } from '../../common/work/models';
import { parseProps } from '../../common/work/records';
import { createWorkItem, installWorkModels, runPlanningCommand } from '../../builtins/work-models/commands';
import { retypeLegacyRecords, rewriteLegacyViews } from '../../builtins/work-models/retype';
import { ensureDefaultView } from '../../builtins/views/default_view';
import { workModels } from '../../builtins/definitions/work_models';
import { stored } from './memory_data';
import { workData } from './work_data';

const SIX = ['task', 'issue', 'project', 'milestone', 'cycle', 'release'];
const fieldsOf = (data: ReturnType<typeof workData>, name: string) => JSON.parse(data.storedType(name)!.schema).fields;

describe('installing the work models', () => {
  it('writes six types, then nothing on a second install', async () => {
    const data = workData();
    expect(await installWorkModels(data)).toEqual({ pluginId: 'corvane.work-models', modelCount: 6, modelIds: SIX });
    expect(data.upserts).toEqual(SIX);
    expect(data.storedType('issue')).toMatchObject({ icon: '🐞', color: '#b85c5c' });
    data.upserts.length = 0;
    await installWorkModels(data);
    expect(data.upserts).toEqual([]);
  });

  it('keeps a user’s extra field, other members, icon and colour, and replaces the status options', async () => {
    const schema = JSON.stringify({ uiPrimary: ['status'], layout: 'wide', fields: { status: { type: 'select', options: ['mine'] }, story: { type: 'number' } } });
    const data = workData([], [{ name: 'task', schema, icon: '🔥', color: '' }, { name: 'cycle', schema: '{broken' }]);
    await installWorkModels(data);
    const task = JSON.parse(data.storedType('task')!.schema);
    expect(task.fields.story).toEqual({ type: 'number' });
    expect(task.fields.status.options).toEqual(WORK_MODELS[0].fields.status.options);
    expect(task).toMatchObject({ uiPrimary: ['status'], layout: 'wide' });
    expect(data.storedType('task')).toMatchObject({ icon: '🔥', color: '#3b82f6' });
    expect(Object.keys(fieldsOf(data, 'cycle'))).toEqual(['status', 'startDate', 'targetDate', 'capacity']);
    data.upserts.length = 0;
    await installWorkModels(data);
    expect(data.upserts).toEqual([]);
  });

  it('stops at a type that fails to upsert', async () => {
    const data = workData();
    data.types.upsert = async (name: string) => {
      throw new Error(`refused ${name}`);
    };
    await expect(installWorkModels(data)).rejects.toThrow('refused task');
  });
});

describe('creating work items', () => {
  const simpleProject = stored('p', { type: 'project', props: '{"statusSet":"simple"}' });
  const folder = stored('f', { type: 'folder' });

  it.each<[string, 'project' | 'task' | 'issue', unknown, string, Record<string, unknown>, string | null]>([
    ['a task under a simple project starts at "todo"', 'task', { title: '  Write ', parentId: 'p' }, 'Write', { status: 'todo', priority: 'none' }, 'p'],
    ['a task under a folder starts at "triage"', 'task', { parentId: 'f' }, 'New task', { status: 'triage', priority: 'none' }, 'f'],
    ['an issue under a simple project stays at "triage"', 'issue', { title: 'Crash', parentId: 'p' }, 'Crash', { status: 'triage', priority: 'none' }, 'p'],
    ['a project from a title string', 'project', 'Launch', 'Launch', { status: 'planned', priority: 'none', statusSet: 'simple' }, null],
    [
      'a project with modules',
      'project',
      { title: ' ', modules: ['timeline', 'finance'], parentId: '' },
      'New project',
      { status: 'planned', priority: 'none', statusSet: 'simple', _modules: ['timeline', 'finance'] },
      null,
    ],
    ['modules that are not all text are ignored', 'project', { modules: ['a', 1] }, 'New project', { status: 'planned', priority: 'none', statusSet: 'simple' }, null],
  ])('%s', async (_name, type, input, title, props, parentId) => {
    const data = workData([simpleProject, folder]);
    await installWorkModels(data);
    const object = await createWorkItem(data, type, input);
    expect([object.type, object.title, parseProps(object.props), object.parent_id]).toEqual([type, title, props, parentId]);
  });

  it('uses the built-in statuses before the types are installed', async () => {
    const object = await createWorkItem(workData([simpleProject]), 'task', { parentId: 'p' });
    expect(parseProps(object.props).status).toBe('todo');
  });
});

describe('the planning command', () => {
  it('installs the three planning types without a title', async () => {
    const data = workData();
    expect(await runPlanningCommand(data, {})).toEqual({ pluginId: 'corvane.planning', typeCount: 3, types: ['milestone', 'cycle', 'release'] });
    expect(data.upserts).toEqual(['milestone', 'cycle', 'release']);
  });

  it.each([
    [{ title: ' M1 ', type: 'cycle', props: { capacity: 5 }, parentId: 'p' }, 'cycle', 'M1', '{"capacity":5}', 'p'],
    [{ title: '', type: 'task', props: 'x' }, 'milestone', 'Planning item', '{}', null],
  ])('creates a planning item from %j', async (input, type, title, props, parentId) => {
    const answer = await runPlanningCommand(workData(), input);
    expect(answer).toMatchObject({ pluginId: 'corvane.planning', object: { type, title, props, parent_id: parentId } });
  });
});

describe('retyping legacy records', () => {
  const views = [
    { id: 'v1', layout: 'list', typeFilter: 'bug', query: { kind: 'group', combinator: 'and', children: [
      { kind: 'condition', field: 'type', operator: 'equals', value: 'bug' },
      { kind: 'condition', field: 'tags', operator: 'equals', value: 'bug' },
      { kind: 'group', combinator: 'or', children: [{ kind: 'condition', field: 'type', operator: 'equals', value: 'bugs' }] },
    ] } },
  ];

  it('rewrites type filters and type conditions only', () => {
    const rewritten = rewriteLegacyViews(views) as typeof views;
    expect(rewritten[0].typeFilter).toBe('issue');
    expect(rewritten[0].query.children.map((child) => (child as { value?: string }).value)).toEqual(['issue', 'bug', undefined]);
    expect(JSON.stringify(rewritten)).toContain('"bugs"');
    const untouched = [{ id: 'v', layout: 'list', query: { children: [{ field: 'tags', value: 'bug' }] } }];
    expect(rewriteLegacyViews(untouched)).toBe(untouched);
  });

  it('retypes bugs and rewrites views once, skipping failures, and writes nothing the second time', async () => {
    const data = workData([
      stored('b1', { type: 'bug', updated_at: 5 }),
      stored('b2', { type: 'bug', props: JSON.stringify({ _views: views }) }),
      stored('p', { type: 'project', props: JSON.stringify({ _views: views, owner: 'Ann' }) }),
      stored('tags-only', { type: 'folder', props: JSON.stringify({ _views: [{ id: 'v', layout: 'list', query: { children: [{ field: 'tags', value: 'bug' }] } }] }) }),
    ]);
    expect(await retypeLegacyRecords(data)).toEqual({ retyped: 2, viewsRewritten: 2 });
    expect([...data.store.values()].map((object) => object.type)).toEqual(['issue', 'issue', 'project', 'folder']);
    const project = parseProps(data.store.get('p')!.props);
    expect(project.owner).toBe('Ann');
    expect(project._views).toEqual(rewriteLegacyViews(views));
    expect(data.store.get('tags-only')!.updated_at).toBe(1);
    const before = [...data.store.values()].map((object) => object.updated_at);
    expect(await retypeLegacyRecords(data)).toEqual({ retyped: 0, viewsRewritten: 0 });
    expect([...data.store.values()].map((object) => object.updated_at)).toEqual(before);
  });

  it('counts only what succeeded', async () => {
    const data = workData([stored('b1', { type: 'bug' }), stored('b2', { type: 'bug' })]);
    const setType = data.objects.setType;
    data.objects.setType = async (id, type, expected) => (id === 'b1' ? Promise.reject(new Error('conflict')) : setType(id, type, expected));
    expect(await retypeLegacyRecords(data)).toEqual({ retyped: 1, viewsRewritten: 0 });
  });
});

describe('ensuring a default view', () => {
  it.each([
    [undefined, 'containerId is required'],
    [{ containerId: '' }, 'containerId is required'],
    [{ containerId: 7 }, 'containerId is required'],
    [{ containerId: 'gone' }, 'Container not found: gone'],
  ])('refuses %j', async (input, message) => {
    await expect(ensureDefaultView(workData(), input)).rejects.toThrow(message);
  });

  it('creates one view, then answers the stored list', async () => {
    const data = workData([stored('f', { type: 'folder', props: '{"_views":[{"id":1}],"owner":"Ann"}', updated_at: 9 })]);
    const first = await ensureDefaultView(data, { containerId: 'f', layout: 'timeline', name: '  Board ' });
    expect(first).toEqual({ pluginId: 'corvane.views', containerId: 'f', created: true, views: [{ id: 'default', name: 'Board', layout: 'gallery' }] });
    expect(parseProps(data.store.get('f')!.props)).toEqual({ _views: first.views, owner: 'Ann' });
    const second = await ensureDefaultView(data, { containerId: 'f', layout: 'table' });
    expect(second).toMatchObject({ created: false, views: first.views });
    expect(data.store.get('f')!.updated_at).toBe(10);
    const plain = workData([stored('g', { type: 'folder' })]);
    expect((await ensureDefaultView(plain, { containerId: 'g', layout: 'kanban' })).views).toEqual([{ id: 'default', name: 'Main', layout: 'kanban' }]);
  });
});

describe('the work-models built-in', () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('installs and retypes at activation, and a second activation writes nothing', async () => {
    const data = workData([stored('b', { type: 'bug' }), stored('p', { type: 'project', props: '{"_views":[{"id":"v","layout":"list","typeFilter":"bug"}]}' })]);
    const context = { data } as never;
    workModels.onActivate!(context);
    await vi.waitFor(() => expect(data.store.get('p')!.props).toContain('"issue"'));
    expect(data.store.get('b')!.type).toBe('issue');
    const versions = () => [...data.store.values()].map((object) => object.updated_at);
    const before = versions();
    data.upserts.length = 0;
    workModels.onActivate!(context);
    await settle();
    expect([data.upserts, versions()]).toEqual([[], before]);
  });

  it('swallows a failing activation and declares its create commands', async () => {
    const failing = { data: { types: { list: () => Promise.reject(new Error('offline')) } } } as never;
    expect(() => workModels.onActivate!(failing)).not.toThrow();
    await settle();
    expect(workModels.commands?.map((command) => [command.id, command.creates])).toEqual([
      ['create-project', { objectType: 'project', label: 'Project', icon: '📁' }],
      ['create-task', { objectType: 'task', label: 'Task', icon: '✅' }],
      ['create-issue', { objectType: 'issue', label: 'Issue', icon: '🐞' }],
    ]);
  });
});
