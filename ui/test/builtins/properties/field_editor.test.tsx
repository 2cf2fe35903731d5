// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import FieldEditorView from '../../../builtins/properties/FieldEditorView';
import { parseTypeSchema } from '../../../common/type_schema';
import { enterValue, optionValues, selectValue } from '../../controls';
import { settle, usePageRig } from '../../settings/page_rig';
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
    expect(optionValues(rig.host, 'Status')).toEqual(['', 'todo', 'in-progress', 'blocked', 'done', 'review']);
    act(() => control<HTMLButtonElement>('Status').click());
    expect([...document.querySelectorAll('[role="option"]')].map((option) => option.textContent)).toEqual(['—', 'To do', 'In progress', 'Blocked', 'Done', 'In review']);
    expect(control('Status').textContent).toBe('In review');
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
    enterValue(control('Due'), '');
    enterValue(control('Estimate'), '5');
    enterValue(control('Status'), 'done');
    enterValue(control('Status'), '');
    expect(onChange.mock.calls).toEqual([
      ['due', undefined],
      ['estimate', 5],
      ['status', 'done'],
      ['status', undefined],
    ]);
  });

  it('offers same-project work items that close no loop as dependencies, and removes the key when emptied', async () => {
    const properties = propertyRig([
      stored('p', { type: 'project' }),
      stored('group', { type: 'folder', parent_id: 'p' }),
      stored('t', { type: 'task', parent_id: 'group' }),
      stored('a', { type: 'task', title: 'Design', parent_id: 'p' }),
      stored('b', { type: 'issue', title: 'Waits on me', parent_id: 'p', props: JSON.stringify({ deps: [{ on: 't' }] }) }),
      stored('c', { type: 'note', title: 'Plain note', parent_id: 'p' }),
      stored('elsewhere', { type: 'task', title: 'Other project' }),
    ]);
    const schema = parseTypeSchema(JSON.stringify({ fields: { deps: { type: 'deps' } } }));
    const onChange = vi.fn();
    const draw = (values: Record<string, unknown>) =>
      rig.render(<FieldEditorView context={properties.context} typeName="task" schema={schema} values={values} objectId="t" onChange={onChange} />);
    await draw({});
    await settle();
    expect(rig.host.textContent).toContain('No dependencies. This item can start any time.');
    const picker = control<HTMLInputElement>('Add a dependency…');
    act(() => picker.focus());
    expect([...rig.host.querySelectorAll('[role="option"]')].map((option) => option.textContent)).toEqual(['Design']);
    act(() => void rig.host.querySelector('[role="option"]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onChange).toHaveBeenLastCalledWith('deps', [{ on: 'a', kind: 'finish-start' }]);
    await draw({ deps: [{ on: 'a', kind: 'start-start' }, { on: 'elsewhere' }, { on: 'gone' }] });
    await settle();
    expect([...rig.host.querySelectorAll('.core-dependency-title')].map((title) => title.textContent)).toEqual(['Design', 'Other project', 'gone']);
    expect(selectValue(rig.host, 'Schedule rule')).toBe('start-start');
    await draw({ deps: [{ on: 'a' }] });
    act(() => control<HTMLButtonElement>('Remove dependency').click());
    expect(onChange).toHaveBeenLastCalledWith('deps', undefined);
  });
});
