// Driving the page's shared controls from a test as a user would: opening a
// select and clicking an option, typing a date and leaving the field.
import { act } from 'react';

// The shared select labelled `label` within `host`.
export function selectTrigger(host: ParentNode, label: string): HTMLButtonElement {
  const trigger = host.querySelector<HTMLButtonElement>(`[role="combobox"][aria-label="${label}"]`);
  if (trigger === null) {
    throw new Error(`no select "${label}"`);
  }
  return trigger;
}

// The value the select labelled `label` holds.
export function selectValue(host: ParentNode, label: string): string {
  return selectTrigger(host, label).dataset.value ?? '';
}

function openOptions<V>(host: ParentNode, label: string, read: (option: HTMLElement) => V): V[] {
  const trigger = selectTrigger(host, label);
  act(() => trigger.click());
  const found = [...document.querySelectorAll<HTMLElement>('[role="option"]')].map(read);
  act(() => trigger.click());
  return found;
}

// The values the select offers, in order, read from its open list.
export function optionValues(host: ParentNode, label: string): string[] {
  return openOptions(host, label, (option) => option.dataset.value ?? '');
}

// The labels of the select's options, in order.
export function optionLabels(host: ParentNode, label: string): string[] {
  return openOptions(host, label, (option) => option.textContent ?? '');
}

// Opens the select labelled `label` and clicks the option holding `value`.
export function chooseOption(host: ParentNode, label: string, value: string): void {
  const trigger = selectTrigger(host, label);
  act(() => trigger.click());
  const option = [...document.querySelectorAll<HTMLElement>('[role="option"]')].find((candidate) => candidate.dataset.value === value);
  if (option === undefined) {
    act(() => trigger.click());
    throw new Error(`select "${label}" offers no "${value}"`);
  }
  act(() => option.click());
}

// The text field of the date input labelled `label` within `host`.
export function dateField(host: ParentNode, label: string): HTMLInputElement {
  const field = host.querySelector<HTMLInputElement>(`.nb-datepicker input[aria-label="${label}"]`);
  if (field === null) {
    throw new Error(`no date input "${label}"`);
  }
  return field;
}

// Types `text` into a date input (or a plain input) and leaves the field,
// which is when a date input takes what was typed.
export function typeAndLeave(field: HTMLInputElement, text: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
  act(() => {
    field.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
  });
}

// Gives a control a value the way its user would: a shared select picks the
// option holding it, a date input takes it typed and left, a plain field
// (input, text area, native select) gets it with the event React listens to.
export function enterValue(element: Element, value: string): void {
  if (element instanceof HTMLButtonElement && element.getAttribute('role') === 'combobox') {
    chooseOption(element.parentElement!, element.getAttribute('aria-label') ?? '', value);
    return;
  }
  if (element instanceof HTMLInputElement && element.closest('.nb-datepicker') !== null) {
    typeAndLeave(element, value);
    return;
  }
  const field = element as HTMLInputElement;
  act(() => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field) as object, 'value')!.set!.call(field, value);
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}
