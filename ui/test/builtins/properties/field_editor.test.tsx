// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import FieldEditorView from '../../../builtins/properties/FieldEditorView';
import { parseTypeSchema } from '../../../common/type_schema';
import { usePageRig } from '../../settings/page_rig';
import { stored } from '../memory_data';
import { propertyRig } from './property_rig';

const rig = usePageRig();

const taskSchema = parseTypeSchema(
  JSON.stringify({
    fields: {
      status: { type: 'select', options: ['backlog', 'todo', 'in-progress', 'review', 'blocked', 'done'] },
      due: { type: 'date' },
      estimate: { type: 'number' },
      assignee: { type: 'text' },
      ownerId: { type: 'text', refType: 'person' },
    },
  }),
);

function enter(element: HTMLInputElement | HTMLSelectElement, value: string) {
  const prototype = Object.getPrototypeOf(element) as object;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

const control = <E extends Element>(label: string) => rig.host.querySelector<E>(`[aria-label="${label}"]`)!;

describe('field editor', () => {
  it('offers the simple statuses plus the current one under a simple project', async () => {
    const properties = propertyRig([
      stored('p', { type: 'project', props: JSON.stringify({ statusSet: 'simple' }) }),
      stored('t', { type: 'task', parent_id: 'p' }),
    ]);
    await rig.render(
      <FieldEditorView context={properties.context} typeName="task" schema={taskSchema} values={{ status: 'review' }} objectId="t" onChange={() => undefined} />,
    );
    const options = [...control<HTMLSelectElement>('Status').options].map((option) => option.textContent);
    expect(options).toEqual(['', 'To do', 'In progress', 'Blocked', 'Done', 'In review']);
  });

  it('turns each control into a value, and an emptied one into a removal', async () => {
    const properties = propertyRig([stored('t', { type: 'task' }), stored('ann', { type: 'person', title: 'Ann' })]);
    const onChange = vi.fn();
    await rig.render(
      <FieldEditorView
        context={properties.context}
        typeName="task"
        schema={taskSchema}
        values={{ due: '2026-12-01T10:00:00Z', estimate: 3 }}
        objectId="t"
        onChange={onChange}
      />,
    );
    expect(control<HTMLInputElement>('Due').value).toBe('2026-12-01');
    expect(control<HTMLInputElement>('Assignee').placeholder).toBe('Who? Type a name');
    expect(control<HTMLInputElement>('Owner').placeholder).toBe('Search person…');
    enter(control('Due'), '');
    enter(control('Estimate'), '5');
    enter(control('Status'), 'done');
    enter(control('Status'), '');
    expect(onChange.mock.calls).toEqual([
      ['due', undefined],
      ['estimate', 5],
      ['status', 'done'],
      ['status', undefined],
    ]);
  });
});
