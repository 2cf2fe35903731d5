// The choices a value picker lists for what is typed: those whose label or
// value holds the text (case-insensitive), at most `limit`.
export interface PickerOption {
  value: string;
  label: string;
}

export const PICKER_LIST_LIMIT = 50;

export function matchingOptions(options: readonly PickerOption[], typed: string, limit = PICKER_LIST_LIMIT): PickerOption[] {
  const needle = typed.trim().toLowerCase();
  const found = needle === '' ? options : options.filter((option) => option.label.toLowerCase().includes(needle) || option.value.toLowerCase().includes(needle));
  return found.slice(0, limit);
}

// The text the picker shows for a stored value: the label of the option
// holding it, else the value itself (typed free text).
export function shownText(options: readonly PickerOption[], value: string): string {
  return options.find((option) => option.value === value)?.label ?? value;
}
