import type { ReactNode } from 'react';
import './components.css';

export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  ariaLabel?: string;
  disabled?: boolean;
  // A visible label beside the track, on its line and part of the click target.
  label?: ReactNode;
}

export function Switch({ checked, onChange, ariaLabel, disabled = false, label }: SwitchProps) {
  return (
    <label className={`core-switch${disabled ? ' is-disabled' : ''}${label === undefined ? '' : ' has-label'}`}>
      <input
        type="checkbox"
        role="switch"
        checked={checked}
        disabled={disabled}
        aria-label={ariaLabel}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span className="core-switch-track" aria-hidden="true">
        <span className="core-switch-thumb" />
      </span>
      {label !== undefined && <span className="core-switch-label">{label}</span>}
    </label>
  );
}
