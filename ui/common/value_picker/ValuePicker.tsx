// A searchable select that also accepts free text: typing filters the
// choices, a click or Enter on a highlighted choice stores its value, and
// (unless `freeText` is off) Enter or leaving the field stores what was typed.
import { useEffect, useId, useState, type KeyboardEvent } from 'react';

import { matchingOptions, shownText, type PickerOption } from './matching';
import './value_picker.css';

export type { PickerOption } from './matching';

export interface ValuePickerProps {
  value: string;
  options: readonly PickerOption[];
  // Called with the chosen value or the typed text ("" when emptied).
  onChange(value: string): void;
  placeholder?: string;
  ariaLabel?: string;
  disabled?: boolean;
  // Off: only a listed choice is taken, and the field empties after a pick.
  freeText?: boolean;
  className?: string;
}

export function ValuePicker({ value, options, onChange, placeholder, ariaLabel, disabled, freeText = true, className }: ValuePickerProps) {
  const listId = useId();
  const shown = freeText ? shownText(options, value) : '';
  const [text, setText] = useState(shown);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  // A new stored value (or new labels) shows unless the user is typing.
  useEffect(() => {
    if (!open) {
      setText(shown);
    }
  }, [shown, open]);
  const listed = open ? matchingOptions(options, text === shown && freeText ? '' : text) : [];

  const take = (option: PickerOption) => {
    setOpen(false);
    setActive(-1);
    setText(freeText ? option.label : '');
    onChange(option.value);
  };
  const commitTyped = () => {
    setOpen(false);
    setActive(-1);
    if (!freeText) {
      setText('');
      return;
    }
    if (text === shown) {
      return;
    }
    const typed = text.trim();
    const exact = options.find((option) => option.label.toLowerCase() === typed.toLowerCase());
    const next = exact?.value ?? typed;
    if (next !== value) {
      onChange(next);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing) {
      return;
    }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setOpen(true);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      const count = matchingOptions(options, text === shown && freeText ? '' : text).length;
      setActive((current) => (count === 0 ? -1 : (current + step + count) % count));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (active >= 0 && active < listed.length) {
        take(listed[active]);
      } else {
        commitTyped();
      }
    } else if (event.key === 'Escape') {
      if (open) {
        event.preventDefault();
        event.stopPropagation();
      }
      setOpen(false);
      setText(shown);
    }
  };
  return (
    <div className={['core-value-picker', className ?? ''].filter(Boolean).join(' ')}>
      <input
        className="nb-input"
        type="text"
        role="combobox"
        aria-label={ariaLabel}
        aria-expanded={open && listed.length > 0}
        aria-controls={listId}
        aria-autocomplete="list"
        placeholder={placeholder}
        disabled={disabled}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          setOpen(true);
          setActive(-1);
        }}
        onFocus={() => setOpen(true)}
        onBlur={commitTyped}
        onKeyDown={onKeyDown}
      />
      {open && listed.length > 0 && (
        <ul className="core-value-picker-list" role="listbox" id={listId}>
          {listed.map((option, index) => (
            <li
              key={option.value}
              role="option"
              aria-selected={index === active}
              className={index === active ? 'is-active' : undefined}
              // Taken before the field's blur would store the typed text.
              onMouseDown={(event) => {
                event.preventDefault();
                take(option);
              }}
            >
              {option.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
