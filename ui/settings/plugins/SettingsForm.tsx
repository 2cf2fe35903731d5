// The form drawn from a plugin's settings schema. Every control shows what
// the plugin's page storage holds (or the field's default) and writes each
// change at once; after a write it shows what storage reads back, so a value
// storage refused is not shown as saved.
import { useState, useSyncExternalStore } from 'react';

import { pickPluginFolder } from '../../bridge/core';
import { useT } from '../../i18n';
import type { PluginStorage } from '../../plugins/storage';
import { Select } from '../../shell/components';
import { effectiveBinding } from '../../shell/plugins/hotkeys';
import type { OverrideStore } from '../../shell/plugins/dispatcher';
import { HotkeyRecorder } from '../../shell/plugins/PluginShortcuts';

export interface SettingsField {
  key: string;
  label: string;
  description?: string;
  kind: 'text' | 'number' | 'toggle' | 'select' | 'folder' | 'hotkey';
  default?: unknown;
  placeholder?: string;
  min?: number;
  max?: number;
  step?: number;
  options?: { value: string; label: string }[];
  commandId?: string;
}

export interface SettingsSection {
  title?: string;
  description?: string;
  fields: SettingsField[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The sections of a schema value, with malformed sections and fields left out.
export function schemaSections(schema: unknown): SettingsSection[] {
  const sections = isRecord(schema) && Array.isArray(schema.sections) ? schema.sections : [];
  return sections.filter(isRecord).map((section) => ({
    title: typeof section.title === 'string' ? section.title : undefined,
    description: typeof section.description === 'string' ? section.description : undefined,
    fields: (Array.isArray(section.fields) ? section.fields : []).filter(
      (field): field is SettingsField => isRecord(field) && typeof field.key === 'string' && typeof field.label === 'string' && typeof field.kind === 'string',
    ),
  }));
}

// The value a field shows: the stored one, else its default, else the kind's default.
export function fieldValue(field: SettingsField, stored: unknown): unknown {
  if (stored !== undefined && stored !== null) {
    return stored;
  }
  if (field.default !== undefined && field.kind !== 'hotkey') {
    return field.default;
  }
  switch (field.kind) {
    case 'toggle':
      return false;
    case 'number':
      return 0;
    case 'select':
      return field.options?.[0]?.value ?? '';
    default:
      return '';
  }
}

// A number input's text as stored: empty stores null.
export function numberInput(text: string): number | null {
  if (text.trim() === '') {
    return null;
  }
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export interface FormProps {
  pluginId: string;
  schema: unknown;
  storage: PluginStorage;
  overrides: OverrideStore;
  // The declared shortcut of one of the plugin's commands.
  declaredShortcut(commandId: string): unknown;
}

export function SettingsForm({ pluginId, schema, storage, overrides, declaredShortcut }: FormProps) {
  const t = useT();
  const [, setWrites] = useState(0);
  const write = (key: string, value: unknown) => {
    storage.set(key, value);
    setWrites((count) => count + 1);
  };
  return (
    <div className="core-plugin-settings-form">
      {schemaSections(schema).map((section, index) => (
        <section key={index} className="core-plugin-settings-section">
          {section.title !== undefined && <h4>{section.title}</h4>}
          {section.description !== undefined && <p className="core-hint">{section.description}</p>}
          {section.fields.map((field) => {
            const id = `plugin-setting-${pluginId}-${field.key}`;
            return (
              <div key={field.key} className="core-plugin-setting">
                <label htmlFor={id}>{field.label}</label>
                {field.description !== undefined && <small className="core-hint">{field.description}</small>}
                <FieldControl
                  id={id}
                  field={field}
                  value={fieldValue(field, storage.get(field.key))}
                  write={(value) => write(field.key, value)}
                  hotkey={{ pluginId, overrides, declaredShortcut }}
                  t={t}
                />
              </div>
            );
          })}
        </section>
      ))}
    </div>
  );
}

interface ControlProps {
  id: string;
  field: SettingsField;
  value: unknown;
  write(value: unknown): void;
  hotkey: Pick<FormProps, 'pluginId' | 'overrides' | 'declaredShortcut'>;
  t: ReturnType<typeof useT>;
}

function FieldControl({ id, field, value, write, hotkey, t }: ControlProps) {
  // What the user is typing in a text or number input; the stored value shows once it loses focus.
  const [draft, setDraft] = useState<string | null>(null);
  switch (field.kind) {
    case 'toggle':
      return <input id={id} type="checkbox" checked={value === true} onChange={(event) => write(event.target.checked)} />;
    case 'number':
      return (
        <input
          id={id}
          type="number"
          min={field.min}
          max={field.max}
          step={field.step}
          value={draft ?? String(value)}
          onChange={(event) => {
            setDraft(event.target.value);
            write(numberInput(event.target.value));
          }}
          onBlur={() => setDraft(null)}
        />
      );
    case 'select':
      return <Select ariaLabel={field.label} value={String(value)} options={field.options ?? []} onChange={(next) => write(next)} />;
    case 'folder':
      return <FolderControl id={id} value={String(value)} write={write} t={t} />;
    case 'hotkey':
      return <HotkeyControl field={field} {...hotkey} />;
    default:
      return (
        <input
          id={id}
          type="text"
          placeholder={field.placeholder}
          value={draft ?? String(value)}
          onChange={(event) => {
            setDraft(event.target.value);
            write(event.target.value);
          }}
          onBlur={() => setDraft(null)}
        />
      );
  }
}

function FolderControl({ id, value, write, t }: { id: string; value: string; write(value: unknown): void; t: ControlProps['t'] }) {
  const [picking, setPicking] = useState(false);
  const choose = async () => {
    setPicking(true);
    try {
      const folder = await pickPluginFolder();
      if (folder !== null) {
        write(folder);
      }
    } finally {
      setPicking(false);
    }
  };
  return (
    <span className="core-setting-inline">
      <input id={id} type="text" readOnly value={value} placeholder={t('No folder chosen')} />
      <button type="button" className="core-button core-button-secondary" disabled={picking} onClick={() => void choose().catch(() => undefined)}>
        {t('Choose…')}
      </button>
    </span>
  );
}

function HotkeyControl({ field, pluginId, overrides, declaredShortcut }: { field: SettingsField } & ControlProps['hotkey']) {
  const current = useSyncExternalStore(overrides.subscribe, overrides.get, overrides.get);
  const commandId = field.commandId ?? field.key;
  const key = `${pluginId}:${commandId}`;
  const binding = effectiveBinding(current, key, declaredShortcut(commandId));
  return <HotkeyRecorder binding={binding} conflict={false} onRecord={(next) => overrides.change(key, { kind: 'set', binding: next })} />;
}
