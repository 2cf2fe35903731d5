import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';

import './components.css';
import { Popover } from './Popover';
import { capPageOptions, handleSelectKey, initialActive, type SelectOption } from './select_logic';

export type { SelectOption };

export interface SelectProps {
  value: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  ariaLabel?: string;
  id?: string;
  className?: string;
}

export function Select({ value, options, onChange, placeholder = '—', disabled = false, ariaLabel, id, className }: SelectProps) {
  const shown = useMemo(() => capPageOptions(options), [options]);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const listId = `${useId()}-listbox`;
  const selected = shown.find((option) => option.value === value);

  useEffect(() => {
    if (open) {
      list.current?.querySelector('.nb-option.is-active')?.scrollIntoView?.({ block: 'nearest' });
    }
  }, [open, active]);

  function openList(): void {
    setActive(initialActive(shown, value));
    setOpen(true);
  }

  function close(): void {
    setOpen(false);
    trigger.current?.focus();
  }

  function pick(index: number): void {
    const option = shown[index];
    if (option === undefined || option.disabled) {
      return;
    }
    onChange(option.value);
    close();
  }

  function onKeyDown(event: KeyboardEvent<HTMLButtonElement>): void {
    if (disabled) {
      return;
    }
    handleSelectKey(event, open, shown, active, {
      open: openList,
      close: () => {
        close();
        event.nativeEvent.stopImmediatePropagation();
      },
      move: setActive,
      pick,
    });
  }

  const optionId = (index: number) => `${listId}-${index}`;
  return (
    <span className={`nb-control nb-select${className === undefined ? '' : ` ${className}`}${disabled ? ' is-disabled' : ''}`}>
      <button
        ref={trigger}
        id={id}
        type="button"
        role="combobox"
        data-value={value}
        className="nb-control-trigger"
        aria-label={ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open ? optionId(active) : undefined}
        disabled={disabled}
        onClick={() => (open ? close() : openList())}
        onKeyDown={onKeyDown}
      >
        {selected === undefined ? <span className="nb-placeholder">{placeholder}</span> : selected.label}
      </button>
      {open && (
        <Popover anchor={trigger} className="nb-select-list" onOutsidePress={() => setOpen(false)}>
          <div ref={list} id={listId} role="listbox" aria-label={ariaLabel}>
            {shown.map((option, index) => (
              <div
                key={`${index}:${option.value}`}
                id={optionId(index)}
                role="option"
                data-value={option.value}
                aria-selected={option.value === value}
                aria-disabled={option.disabled === true ? true : undefined}
                className={`nb-option${index === active ? ' is-active' : ''}${option.disabled === true ? ' is-disabled' : ''}`}
                onMouseDown={(event) => event.preventDefault()}
                onMouseEnter={() => option.disabled !== true && setActive(index)}
                onClick={() => pick(index)}
              >
                {option.label}
              </div>
            ))}
          </div>
        </Popover>
      )}
    </span>
  );
}
