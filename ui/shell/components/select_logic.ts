// What the select control does with its options and keys, apart from React.

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export const MAX_SELECT_OPTIONS = 500;

// Returns a cap that drops options past the first 500 and warns through
// `warn` the first time it drops any (the page keeps one cap).
export function createOptionCap(warn: (message: string) => void): (options: readonly SelectOption[]) => readonly SelectOption[] {
  let warned = false;
  return (options) => {
    if (options.length <= MAX_SELECT_OPTIONS) {
      return options;
    }
    if (!warned) {
      warned = true;
      warn(`ui: option list capped at ${MAX_SELECT_OPTIONS} (was ${options.length})`);
    }
    return options.slice(0, MAX_SELECT_OPTIONS);
  };
}

// The page's one cap (and so one warning), shared by every select on it.
export const capPageOptions = createOptionCap((message) => console.warn(message));

// The next enabled option after `from` in direction `step` (1 or -1),
// continuing from the other end; `from` itself when none is enabled.
export function stepEnabled(options: readonly SelectOption[], from: number, step: 1 | -1): number {
  const n = options.length;
  for (let i = 1; i <= n; i += 1) {
    const index = (((from + step * i) % n) + n) % n;
    if (!options[index].disabled) {
      return index;
    }
  }
  return from;
}

function firstEnabledFrom(options: readonly SelectOption[], indices: Iterable<number>, fallback: number): number {
  for (const index of indices) {
    if (!options[index].disabled) {
      return index;
    }
  }
  return fallback;
}

function* range(from: number, to: number, step: 1 | -1): Iterable<number> {
  for (let i = from; step > 0 ? i <= to : i >= to; i += step) {
    yield i;
  }
}

// Where the active option starts when the list opens: the selected one,
// else the first enabled, else the first.
export function initialActive(options: readonly SelectOption[], value: string): number {
  const selected = options.findIndex((option) => option.value === value);
  if (selected >= 0) {
    return selected;
  }
  return firstEnabledFrom(options, range(0, options.length - 1, 1), 0);
}

export type SelectKeyAction =
  | { kind: 'none' }
  | { kind: 'open' }
  | { kind: 'close' }
  | { kind: 'move'; active: number }
  | { kind: 'pick'; index: number };

// The action of one key press. `active` is the active option's index (only
// meaningful while open). A key that returns 'none' is left to the page.
export function selectKeyAction(key: string, open: boolean, options: readonly SelectOption[], active: number): SelectKeyAction {
  if (!open) {
    return key === 'ArrowDown' || key === 'Enter' || key === ' ' ? { kind: 'open' } : { kind: 'none' };
  }
  const last = options.length - 1;
  switch (key) {
    case 'Escape':
      return { kind: 'close' };
    case 'ArrowDown':
    case 'ArrowUp':
      return options.length === 0 ? { kind: 'none' } : { kind: 'move', active: stepEnabled(options, active, key === 'ArrowDown' ? 1 : -1) };
    case 'Home':
      return { kind: 'move', active: firstEnabledFrom(options, range(0, last, 1), active) };
    case 'End':
      return { kind: 'move', active: firstEnabledFrom(options, range(last, 0, -1), active) };
    case 'Enter':
    case ' ': {
      const option = options[active];
      return option !== undefined && !option.disabled ? { kind: 'pick', index: active } : { kind: 'none' };
    }
    default:
      break;
  }
  if ([...key].length === 1) {
    const wanted = key.toLocaleLowerCase();
    const index = options.findIndex((option) => option.label.toLocaleLowerCase().startsWith(wanted));
    return index >= 0 ? { kind: 'move', active: index } : { kind: 'none' };
  }
  return { kind: 'none' };
}

export interface SelectKeyHandlers {
  open(): void;
  close(): void;
  move(active: number): void;
  pick(index: number): void;
}

// What both select controls need of a key event (React's or the DOM's).
export interface SelectKeyEvent {
  key: string;
  preventDefault(): void;
  stopPropagation(): void;
}

// Runs one key press on a select's trigger: the action of selectKeyAction,
// with the default and propagation stopped where the select used the key.
export function handleSelectKey(event: SelectKeyEvent, open: boolean, options: readonly SelectOption[], active: number, on: SelectKeyHandlers): void {
  const action = selectKeyAction(event.key, open, options, active);
  if (open && (event.key === 'Enter' || event.key === ' ')) {
    // Never let the button's own click toggle the list on top of this.
    event.preventDefault();
  }
  switch (action.kind) {
    case 'none':
      return;
    case 'open':
      on.open();
      break;
    case 'close':
      on.close();
      // Escape ends here: an outer dialog or menu must not close as well.
      event.stopPropagation();
      break;
    case 'move':
      on.move(action.active);
      break;
    case 'pick':
      on.pick(action.index);
      break;
  }
  event.preventDefault();
}
