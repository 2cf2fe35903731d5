// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';

import PropertiesPanel from '../../../builtins/properties/PropertiesPanel';
import { flushAll } from '../../../shell/quit';
import { enterValue, selectValue } from '../../controls';
import { settle, usePageRig } from '../../settings/page_rig';
import { stored } from '../memory_data';
import { propertyRig } from './property_rig';

const rig = usePageRig();

const TASK_SCHEMA = {
  fields: {
    status: { type: 'select', options: ['todo', 'done'] },
    priority: { type: 'select', options: ['low', 'high'] },
    due: { type: 'date' },
  },
};


const byLabel = (label: string) => rig.host.querySelector(`[aria-label="${label}"]`)!;
const button = (text: string) => [...rig.host.querySelectorAll('button')].find((candidate) => candidate.textContent === text)!;
const propsOf = (properties: ReturnType<typeof propertyRig>, id: string) => JSON.parse(properties.data.store.get(id)!.props) as Record<string, unknown>;

const CHUNK_WAITS = 50;

// Shows the task, waiting until the lazily loaded field editor has drawn.
async function showTask(props: Record<string, unknown>, schema: unknown = TASK_SCHEMA) {
  const properties = propertyRig([stored('t', { type: 'task', props: JSON.stringify(props) })], { task: schema });
  await rig.render(<PropertiesPanel context={properties.context} viewProps={{ initialContainerId: 't' }} />);
  for (let wait = 0; wait < CHUNK_WAITS && rig.host.querySelector('.core-field-editor') === null; wait += 1) {
    await settle();
  }
  expect(rig.host.querySelector('.core-field-editor')).not.toBeNull();
  return properties;
}

describe('properties panel', () => {
  it('asks for a record without an object, and names a missing one', async () => {
    const properties = propertyRig([]);
    await rig.render(<PropertiesPanel context={properties.context} />);
    expect(rig.host.textContent).toBe('Open a task, issue or other typed record to edit its properties here.');
    await rig.render(<PropertiesPanel context={properties.context} viewProps={{ initialContainerId: 'gone' }} />);
    expect(rig.host.querySelector('[role="alert"]')?.textContent).toBe('Object not found.');
  });

  it('a note whose type has no fields says so and still takes a one-off date', async () => {
    const properties = propertyRig([stored('n', { type: 'note' })]);
    await rig.render(<PropertiesPanel context={properties.context} viewProps={{ initialContainerId: 'n' }} />);
    expect(rig.host.querySelector('h3')?.textContent).toBe('Properties');
    expect(rig.host.textContent).toContain('No properties yet.');
    expect(rig.host.querySelector('.core-customize-properties')).toBeNull();
    act(() => button('+ Add property').click());
    enterValue(byLabel('Property name'), 'Decision due');
    enterValue(byLabel('Property type'), 'date');
    act(() => button('Add').click());
    enterValue(byLabel('Decision due'), '2026-12-31');
    await act(async () => flushAll(null));
    expect(propsOf(properties, 'n')).toEqual({ _customFields: [{ key: 'custom_decision_due', label: 'Decision due', type: 'date' }], custom_decision_due: '2026-12-31' });
  });

  it('emptying the due date removes the key, saved when the panel goes', async () => {
    const properties = await showTask({ status: 'todo', due: '2026-03-01', note: 'kept' });
    expect([...rig.host.querySelectorAll('[role="tab"]')].map((tab) => tab.textContent)).toEqual(['Properties', 'Activity']);
    enterValue(byLabel('Due'), '');
    expect(rig.host.querySelector('[role="status"]')).toBeNull();
    await act(async () => rig.render(null));
    await settle();
    expect(propsOf(properties, 't')).toEqual({ status: 'todo', note: 'kept' });
  });

  it('the quit flush saves the waiting edit', async () => {
    const properties = await showTask({});
    enterValue(byLabel('Priority'), 'high');
    await act(async () => flushAll(null));
    expect(propsOf(properties, 't')).toEqual({ priority: 'high' });
  });

  it('takes a change made elsewhere while nothing waits', async () => {
    const properties = await showTask({ status: 'todo' });
    Object.assign(properties.data.store.get('t')!, { props: JSON.stringify({ status: 'done' }), updated_at: 5 });
    await act(async () => properties.emit('workspace.changed'));
    await settle();
    expect(selectValue(rig.host, 'Status')).toBe('done');
  });

  it('adds one-off fields under separate keys even when their names collide', async () => {
    const properties = await showTask({});
    for (const name of ['Due date', 'due-date']) {
      act(() => button('+ Add property').click());
      enterValue(byLabel('Property name'), name);
      act(() => button('Add').click());
    }
    const controls = [...rig.host.querySelectorAll('.core-one-off-fields [data-field]')].map((row) => row.getAttribute('data-field'));
    expect(controls).toEqual(['custom_due_date', 'custom_due_date_2']);
    enterValue(rig.host.querySelector('[data-field="custom_due_date_2"] input')!, 'second');
    await act(async () => flushAll(null));
    expect(propsOf(properties, 't')).toEqual({
      _customFields: [
        { key: 'custom_due_date', label: 'Due date', type: 'text' },
        { key: 'custom_due_date_2', label: 'due-date', type: 'text' },
      ],
      custom_due_date_2: 'second',
    });
  });

  it('saving an arrangement keeps a field the type gained meanwhile', async () => {
    const properties = await showTask({}, { ...TASK_SCHEMA, icon: 'kept' });
    act(() => button('Customize properties').click());
    const sections = () => [...rig.host.querySelectorAll('.core-arrangement-section')].map((section) => [...section.querySelectorAll('li')].map((li) => li.dataset.field));
    expect(sections()).toEqual([['status', 'priority', 'due'], []]);
    act(() => (rig.host.querySelector('li[data-field="priority"] input') as HTMLInputElement).click());
    // A plugin adds a field to the type while the editor is open.
    properties.types.set('task', { name: 'task', schema: JSON.stringify({ fields: { ...TASK_SCHEMA.fields, effort: { type: 'number' } } }) });
    await act(async () => button('Save').click());
    await settle();
    const saved = JSON.parse(properties.types.get('task')!.schema) as Record<string, unknown>;
    expect(Object.keys(saved.fields as object)).toEqual(['status', 'priority', 'due', 'effort']);
    expect(saved).toMatchObject({ uiPrimary: ['status', 'priority', 'due'], uiHidden: ['priority'] });
    expect(rig.host.querySelector('[aria-label="Priority"]')).toBeNull();
    expect(rig.host.querySelector('[aria-label="Effort"]')).not.toBeNull();
  });

  it('logs an activity entry under the task and lists it', async () => {
    const properties = await showTask({});
    act(() => button('Activity').click());
    await settle();
    expect(rig.host.textContent).toContain('No activity logged yet.');
    expect(button('Log activity').disabled).toBe(true);
    enterValue(byLabel('Activity type'), 'decision');
    enterValue(byLabel('Due date'), '2026-12-24');
    enterValue(byLabel('What happened…'), 'We ship on Friday');
    await act(async () => button('Log activity').click());
    await settle();
    const [entry] = properties.data.children('t');
    expect(entry).toMatchObject({ type: 'activity_entry', props: JSON.stringify({ activityType: 'decision', dueDate: '2026-12-24' }) });
    expect(entry.title).toMatch(/^Decision · /);
    expect(rig.host.querySelector('.core-activity-list')?.textContent).toContain('We ship on Friday');
    expect(rig.host.querySelector('.core-activity-list')?.textContent).toContain('Due 2026-12-24');
  });
});
