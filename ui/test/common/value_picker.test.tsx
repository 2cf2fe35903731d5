// @vitest-environment jsdom
import { act, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { matchingOptions } from '../../common/value_picker/matching';
import { ValuePicker } from '../../common/value_picker/ValuePicker';
import { usePageRig } from '../settings/page_rig';

const rig = usePageRig();

const PEOPLE = [
  { value: 'p1', label: 'Ann Lee' },
  { value: 'p2', label: 'Bob Annis' },
  { value: 'p3', label: 'Cid' },
];

function type(input: HTMLInputElement, text: string) {
  act(() => {
    input.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const key = (input: HTMLInputElement, name: string) => act(() => void input.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true })));
const listed = () => [...rig.host.querySelectorAll('[role="option"]')].map((option) => option.textContent);

async function picker(props: Partial<Parameters<typeof ValuePicker>[0]> = {}) {
  const onChange = vi.fn();
  await rig.render(<ValuePicker value="" options={PEOPLE} onChange={onChange} ariaLabel="Owner" {...props} />);
  return { onChange, input: rig.host.querySelector<HTMLInputElement>('input[role="combobox"]')! };
}

// Holds the stored value as a panel would.
function Controlled({ onChange }: { onChange(value: string): void }) {
  const [value, setValue] = useState('');
  return <ValuePicker value={value} options={PEOPLE} onChange={(next) => (setValue(next), onChange(next))} ariaLabel="Owner" />;
}

describe('value picker', () => {
  it('matches label or value without case, at most the limit', () => {
    expect(matchingOptions(PEOPLE, 'ANN').map((o) => o.value)).toEqual(['p1', 'p2']);
    expect(matchingOptions(PEOPLE, 'p3').map((o) => o.value)).toEqual(['p3']);
    expect(matchingOptions(PEOPLE, ' ', 2)).toHaveLength(2);
  });

  it('filters as one types and takes the highlighted choice on Enter', async () => {
    const onChange = vi.fn();
    await rig.render(<Controlled onChange={onChange} />);
    const input = rig.host.querySelector<HTMLInputElement>('input[role="combobox"]')!;
    type(input, 'ann');
    expect(listed()).toEqual(['Ann Lee', 'Bob Annis']);
    key(input, 'ArrowDown');
    key(input, 'ArrowDown');
    key(input, 'Enter');
    expect(onChange).toHaveBeenCalledWith('p2');
    expect(input.value).toBe('Bob Annis');
    expect(listed()).toEqual([]);
  });

  it.each([
    ['free text is stored as typed', 'Dana ', 'Dana'],
    ['a typed label stores its value', 'cid', 'p3'],
    ['an emptied field stores ""', '', ''],
  ])('%s', async (_name, text, stored) => {
    const { input, onChange } = await picker({ value: 'p1' });
    expect(input.value).toBe('Ann Lee');
    type(input, text);
    act(() => input.blur());
    expect(onChange).toHaveBeenCalledWith(stored);
  });

  it('without free text stores only a listed choice and empties after it', async () => {
    const { input, onChange } = await picker({ freeText: false });
    type(input, 'nobody');
    key(input, 'Enter');
    expect(onChange).not.toHaveBeenCalled();
    type(input, 'ci');
    act(() => void rig.host.querySelector('[role="option"]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onChange).toHaveBeenCalledWith('p3');
    expect(input.value).toBe('');
  });
});
