// The one-off fields of one object: each with its control and a remove
// button, and the row that adds a new one.
import { useState, type KeyboardEvent } from 'react';

import { DateInput } from '../../shell/components/DateInput';
import { Select } from '../../shell/components/Select';
import { Switch } from '../../shell/components/Switch';
import { dayOf, type Props } from './fields';
import { ONE_OFF_TYPE_LABELS, ONE_OFF_TYPES, type OneOffField, type OneOffType } from './one_off';

type T = (text: string, values?: Record<string, unknown>) => string;

export interface OneOffFieldsProps {
  fields: readonly OneOffField[];
  values: Props;
  onChange(key: string, value: unknown | undefined): void;
  onRemove(key: string): void;
  onAdd(name: string, type: OneOffType): void;
  openExternal(url: string): void;
  t: T;
}

function textOf(value: unknown): string {
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}

function UrlControl({ field, value, onChange, openExternal, t }: { field: OneOffField; value: string; onChange(value: string): void; openExternal(url: string): void; t: T }) {
  const [editing, setEditing] = useState(value === '');
  if (editing) {
    return <input className="nb-input" type="url" aria-label={field.label} value={value} autoFocus={value !== ''} onChange={(event) => onChange(event.target.value)} onBlur={() => setEditing(false)} />;
  }
  return (
    <span className="core-prop-url">
      {value !== '' && (
        <a
          href={value}
          onClick={(event) => {
            event.preventDefault();
            openExternal(value);
          }}
        >
          {value}
        </a>
      )}
      <button type="button" className="core-prop-icon-button" aria-label={t('Edit URL')} title={t('Edit URL')} onClick={() => setEditing(true)}>
        ✎
      </button>
    </span>
  );
}

function control(field: OneOffField, value: unknown, set: (value: unknown | undefined) => void, props: OneOffFieldsProps) {
  const text = (next: string, parse: (raw: string) => unknown = (raw) => raw) => set(next === '' ? undefined : parse(next));
  switch (field.type) {
    case 'url':
      return <UrlControl field={field} value={textOf(value)} onChange={(next) => text(next)} openExternal={props.openExternal} t={props.t} />;
    case 'bool':
      return <Switch ariaLabel={field.label} checked={value === true} onChange={(checked) => set(checked)} />;
    case 'date':
      return <DateInput ariaLabel={field.label} value={dayOf(value)} onChange={(next) => text(next)} />;
    case 'number':
      return <input className="nb-input" type="number" aria-label={field.label} value={textOf(value)} onChange={(event) => text(event.target.value, Number)} />;
    default:
      return <input className="nb-input" type="text" aria-label={field.label} value={textOf(value)} onChange={(event) => text(event.target.value)} />;
  }
}

function AddRow({ onAdd, onClose, t }: { onAdd(name: string, type: OneOffType): void; onClose(): void; t: T }) {
  const [name, setName] = useState('');
  const [type, setType] = useState<OneOffType>('text');
  const add = () => {
    if (name.trim() !== '') {
      onAdd(name.trim(), type);
      onClose();
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
      event.preventDefault();
      add();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    }
  };
  return (
    <div className="core-one-off-add">
      <input className="nb-input" type="text" autoFocus placeholder={t('Property name')} aria-label={t('Property name')} value={name} onChange={(event) => setName(event.target.value)} onKeyDown={onKeyDown} />
      <Select
        ariaLabel={t('Property type')}
        value={type}
        options={ONE_OFF_TYPES.map((kind) => ({ value: kind, label: t(ONE_OFF_TYPE_LABELS[kind]) }))}
        onChange={(next) => setType(next as OneOffType)}
      />
      <button type="button" className="nb-button" disabled={name.trim() === ''} onClick={add}>
        {t('Add')}
      </button>
      <button type="button" className="nb-button" onClick={onClose}>
        {t('Cancel')}
      </button>
    </div>
  );
}

export function OneOffFields(props: OneOffFieldsProps) {
  const { fields, values, onChange, onRemove, t } = props;
  const [adding, setAdding] = useState(false);
  return (
    <div className="core-one-off-fields">
      {fields.length > 0 && (
        <div className="core-prop-grid">
          {fields.map((field) => (
            <div key={field.key} className="core-prop-row" data-field={field.key}>
              <span className="core-prop-label">{field.label}</span>
              <div className="core-prop-control core-one-off-control">
                {control(field, values[field.key], (value) => onChange(field.key, value), props)}
                <button type="button" className="core-one-off-remove" aria-label={t('Remove property')} title={t('Remove property')} onClick={() => onRemove(field.key)}>
                  ×
                </button>
              </div>
            </div>
          ))}
        </div>
      )}
      {adding ? (
        <AddRow onAdd={props.onAdd} onClose={() => setAdding(false)} t={t} />
      ) : (
        <button type="button" className="nb-button core-one-off-open" onClick={() => setAdding(true)}>
          {t('+ Add property')}
        </button>
      )}
    </div>
  );
}
