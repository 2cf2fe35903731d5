import { describe, expect, it, vi } from 'vitest';

import { createOptionCap, initialActive, selectKeyAction, type SelectOption } from '../../shell/components/select_logic';

const opts = (spec: string): SelectOption[] =>
  spec.split(' ').map((label) => ({ value: label.replace('!', '').toLowerCase(), label: label.replace('!', ''), disabled: label.endsWith('!') }));

describe('select options', () => {
  it('caps the list at 500 and warns once per page', () => {
    const warn = vi.fn();
    const cap = createOptionCap(warn);
    const many = Array.from({ length: 612 }, (_, i) => ({ value: String(i), label: `Option ${i}` }));
    const shown = cap(many);
    expect(shown).toHaveLength(500);
    expect(shown[499].value).toBe('499');
    expect(cap(many.slice(0, 501))).toHaveLength(500);
    const few = many.slice(0, 500);
    expect(cap(few)).toBe(few);
    expect(warn.mock.calls).toEqual([['ui: option list capped at 500 (was 612)']]);
  });

  it('starts at the selected option, else the first enabled', () => {
    expect(initialActive(opts('Alpha Beta! Gamma'), 'beta')).toBe(1);
    expect(initialActive(opts('Alpha! Beta Gamma'), 'none')).toBe(1);
    expect(initialActive(opts('Alpha! Beta!'), 'none')).toBe(0);
  });
});

describe('select keys', () => {
  const list = opts('Apple Banana! Cherry Date! apricot');
  it.each([
    // key, open, active, expected
    ['ArrowDown', false, 0, { kind: 'open' }],
    ['Enter', false, 0, { kind: 'open' }],
    [' ', false, 0, { kind: 'open' }],
    ['ArrowUp', false, 0, { kind: 'none' }],
    ['a', false, 0, { kind: 'none' }],
    ['Escape', true, 2, { kind: 'close' }],
    ['ArrowDown', true, 0, { kind: 'move', active: 2 }],
    ['ArrowDown', true, 4, { kind: 'move', active: 0 }],
    ['ArrowUp', true, 0, { kind: 'move', active: 4 }],
    ['ArrowUp', true, 2, { kind: 'move', active: 0 }],
    ['Home', true, 4, { kind: 'move', active: 0 }],
    ['End', true, 0, { kind: 'move', active: 4 }],
    ['Enter', true, 2, { kind: 'pick', index: 2 }],
    [' ', true, 4, { kind: 'pick', index: 4 }],
    ['Enter', true, 1, { kind: 'none' }],
    ['c', true, 0, { kind: 'move', active: 2 }],
    ['A', true, 2, { kind: 'move', active: 0 }],
    ['z', true, 2, { kind: 'none' }],
    ['Tab', true, 2, { kind: 'none' }],
  ] as const)('%j (open: %s, active %i)', (key, open, active, expected) => {
    expect(selectKeyAction(key, open, list, active)).toEqual(expected);
  });

  it('keeps the active option when every option is disabled', () => {
    const none = opts('One! Two! Three!');
    for (const key of ['ArrowDown', 'ArrowUp', 'Home', 'End']) {
      expect(selectKeyAction(key, true, none, 1)).toEqual({ kind: 'move', active: 1 });
    }
    expect(selectKeyAction('Enter', true, none, 1)).toEqual({ kind: 'none' });
  });
});
