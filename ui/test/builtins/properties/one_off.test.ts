import { describe, expect, it } from 'vitest';

import { oneOffFields, oneOffKey, withOneOff, withoutOneOff } from '../../../builtins/properties/one_off';

describe('one-off field keys', () => {
  const NOW = 1765000000000;
  it.each([
    ['two capitalised words', 'Due Date', {}, 'custom_due_date'],
    ['runs of other characters', '  Cost (€) / unit! ', {}, 'custom_cost_unit'],
    ['nothing left: the time', '???', {}, `custom_${NOW}`],
    ['taken by a props key', 'Budget', { custom_budget: 5 }, 'custom_budget_2'],
    ['taken by another one-off field and its successor', 'due-date', { _customFields: [{ key: 'custom_due_date', label: 'Due date', type: 'date' }], custom_due_date_2: 1 }, 'custom_due_date_3'],
  ])('%s', (_name, name, props, key) => expect(oneOffKey(name, props, NOW)).toBe(key));
});

describe('one-off definitions', () => {
  it('ignores entries without text key and label and reads an unknown type as text', () => {
    const props = { _customFields: [{ key: 'a', label: 'A', type: 'url' }, { key: 'b' }, { key: 3, label: 'C' }, { key: 'd', label: 'D', type: 'color' }, null] };
    expect(oneOffFields(props)).toEqual([
      { key: 'a', label: 'A', type: 'url' },
      { key: 'd', label: 'D', type: 'text' },
    ]);
  });

  it('removing one of two colliding fields keeps the other one and its value', () => {
    let props: Record<string, unknown> = {};
    for (const name of ['Due date', 'due-date']) {
      props = withOneOff(props, { key: oneOffKey(name, props), label: name, type: 'date' });
    }
    props = { ...props, custom_due_date: '2026-01-01', custom_due_date_2: '2026-02-02' };
    const after = withoutOneOff(props, 'custom_due_date');
    expect(after).toEqual({ _customFields: [{ key: 'custom_due_date_2', label: 'due-date', type: 'date' }], custom_due_date_2: '2026-02-02' });
    expect(withoutOneOff(after, 'custom_due_date_2')).toEqual({});
  });
});
