// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

import { DomSelect } from '../../shell/components/select_dom';
import { chooseOption, optionLabels, selectTrigger, selectValue } from '../controls';

const OPTIONS = [
  { value: 'a', label: 'Alpha' },
  { value: 'b', label: 'Beta', disabled: true },
  { value: 'c', label: 'Gamma' },
];

function mount(value = 'a') {
  const onChange = vi.fn();
  const select = new DomSelect({ value, options: OPTIONS, onChange, ariaLabel: 'Kind', className: 'extra' });
  const host = document.createElement('div');
  host.append(select.element);
  document.body.append(host);
  return { select, onChange, host, trigger: selectTrigger(host, 'Kind') };
}

const list = () => document.querySelector<HTMLElement>('[role="listbox"]');
const key = (target: HTMLElement, name: string) => {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
};

afterEach(() => document.body.replaceChildren());

describe('DomSelect', () => {
  it('shows the shared select markup and its current choice, or the placeholder', () => {
    const { host, trigger } = mount();
    expect(host.querySelector('.nb-control.nb-select.extra > button.nb-control-trigger')).toBe(trigger);
    expect([trigger.textContent, trigger.getAttribute('aria-expanded'), selectValue(host, 'Kind')]).toEqual(['Alpha', 'false', 'a']);
    const unknown = mount('zz');
    expect(unknown.trigger.querySelector('.nb-placeholder')?.textContent).toBe('—');
  });

  it('picks with the mouse: the list offers every option, a click takes one and closes', () => {
    const { select, onChange, host, trigger } = mount();
    expect(optionLabels(host, 'Kind')).toEqual(['Alpha', 'Beta', 'Gamma']);
    chooseOption(host, 'Kind', 'c');
    expect([onChange.mock.calls, select.value, trigger.textContent, list()]).toEqual([[['c']], 'c', 'Gamma', null]);
    expect(document.activeElement).toBe(trigger);
  });

  it('works from the keyboard: opens, moves past disabled options, picks, and Escape closes without leaking', () => {
    const { onChange, trigger } = mount();
    trigger.focus();
    key(trigger, 'ArrowDown');
    expect(list()?.closest('.nb-popover.nb-select-list')).not.toBeNull();
    expect(trigger.getAttribute('aria-activedescendant')).toBe(document.querySelector('[role="option"][data-value="a"]')!.id);
    key(trigger, 'ArrowDown');
    expect(document.querySelector('.nb-option.is-active')?.getAttribute('data-value')).toBe('c');
    const outer = vi.fn();
    document.addEventListener('keydown', outer);
    key(trigger, 'Escape');
    document.removeEventListener('keydown', outer);
    expect([list(), outer.mock.calls.length, onChange.mock.calls.length]).toEqual([null, 0, 0]);
    key(trigger, 'Enter');
    key(trigger, 'End');
    const enter = key(trigger, 'Enter');
    expect([enter.defaultPrevented, onChange.mock.calls, list()]).toEqual([true, [['c']], null]);
  });

  it('closes on a press outside and when its page removes it', () => {
    const { host, trigger } = mount();
    trigger.click();
    document.body.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
    expect(list()).toBeNull();
    trigger.click();
    expect(list()).not.toBeNull();
    host.remove();
    return vi.waitFor(() => expect(list()).toBeNull());
  });

  it('does not open while disabled, and setting the value back shows it', () => {
    const { select, trigger } = mount();
    trigger.click();
    select.disabled = true;
    expect([list(), select.element.classList.contains('is-disabled')]).toEqual([null, true]);
    key(trigger, 'ArrowDown');
    expect(list()).toBeNull();
    select.value = 'c';
    select.disabled = false;
    expect([trigger.textContent, trigger.dataset.value, trigger.disabled]).toEqual(['Gamma', 'c', false]);
  });
});
