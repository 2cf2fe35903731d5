// The field editor's chunk: draws the controls of a type's fields in the
// layout its arrangement (or the default one) gives.
import { useEffect, useMemo, useState, type ReactNode } from 'react';

import { referencedType, type TypeSchema } from '../../common/type_schema';
import type { PickerOption } from '../../common/value_picker/matching';
import { ValuePicker } from '../../common/value_picker/ValuePicker';
import { DateInput } from '../../shell/components/DateInput';
import { Select } from '../../shell/components/Select';
import { Switch } from '../../shell/components/Switch';
import { propertiesApi, sameProjectCandidates, type PropertiesData } from './data';
import { DependencyEditor } from './DependencyEditor';
import type { FieldEditorProps } from './field_editor';
import {
  controlKind,
  dayOf,
  dependencyCandidates,
  dependencyList,
  fieldLabel,
  fieldLayout,
  parseProps,
  readableValue,
  statusLabel,
  statusOptions,
  tagList,
  tagSuggestions,
  textPlaceholder,
  type Candidate,
} from './fields';
import { TagEditor } from './TagEditor';
import './properties.css';

type T = (text: string, values?: Record<string, unknown>) => string;

// Loads once what `load` answers while `wanted`; null until then.
function useLoaded<V>(wanted: boolean, key: string, load: () => Promise<V>): V | null {
  const [loaded, setLoaded] = useState<{ key: string; value: V } | null>(null);
  useEffect(() => {
    if (!wanted) {
      return undefined;
    }
    let live = true;
    load().then(
      (value) => live && setLoaded({ key, value }),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // `load` is rebuilt on every draw; the key names what it loads.
  }, [wanted, key]);
  return loaded !== null && loaded.key === key ? loaded.value : null;
}

async function referenceOptions(data: PropertiesData, types: readonly string[]): Promise<Record<string, PickerOption[]>> {
  const lists = await Promise.all(types.map((type) => data.objects.query({ type }).catch(() => [])));
  return Object.fromEntries(types.map((type, index) => [type, lists[index].map((object) => ({ value: object.id, label: object.title || object.id }))]));
}

// Whether the object is a task whose parent uses the "simple" status set.
async function usesSimpleStatuses(data: PropertiesData, typeName: string, objectId: string | undefined): Promise<boolean> {
  if (typeName !== 'task' || objectId === undefined) {
    return false;
  }
  const object = await data.objects.get(objectId);
  const parent = object?.parent_id ? await data.objects.get(object.parent_id) : null;
  return parent !== null && parseProps(parent.props).statusSet === 'simple';
}

export default function FieldEditorView({ context, typeName, schema, values, onChange, objectId, allPrimary, exclude, disabled, placeholders }: FieldEditorProps) {
  const api = propertiesApi(context);
  const t: T = (text, vars) => api.i18n.t(text, vars);
  const layout = useMemo(() => fieldLayout(schema, { exclude, allPrimary }), [schema, exclude, allPrimary]);
  const shown = [...layout.primary, ...layout.more];
  const needsCandidates = shown.some((name) => ['deps', 'tags'].includes(schema.fields[name].type));
  const loadedCandidates = useLoaded(needsCandidates, `${objectId ?? ''}`, () => sameProjectCandidates(api.data, objectId));
  const candidates = loadedCandidates ?? [];
  // Listed dependencies outside the project still show their titles.
  const known = new Set(candidates.map((candidate) => candidate.id));
  const unknown = shown.filter((name) => schema.fields[name].type === 'deps').flatMap((name) => dependencyList(values[name]).map((entry) => entry.on).filter((id) => !known.has(id)));
  const outside = useLoaded(loadedCandidates !== null && unknown.length > 0, unknown.join('\n'), () => Promise.all(unknown.map((id) => api.data.objects.get(id).catch(() => null)))) ?? [];
  const titles = new Map([...candidates, ...outside.flatMap((object) => (object === null ? [] : [object]))].map((object) => [object.id, object.title]));
  const refTypes = [...new Set(shown.map((name) => referencedType(name, schema.fields[name])).filter((type): type is string => type !== null))];
  const references = useLoaded(refTypes.length > 0, refTypes.join('\n'), () => referenceOptions(api.data, refTypes)) ?? {};
  const simple = useLoaded(shown.includes('status'), `${typeName}\n${objectId ?? ''}`, () => usesSimpleStatuses(api.data, typeName, objectId)) ?? false;

  const control = (name: string): ReactNode =>
    fieldControl({ name, schema, value: values[name], onChange, t, disabled, candidates, titles, references, simple, objectId, placeholder: placeholders?.[name] });
  const row = (name: string) => (
    <div key={name} className="core-prop-row" data-field={name}>
      <span className="core-prop-label">{t(fieldLabel(name))}</span>
      <div className="core-prop-control">{control(name)}</div>
    </div>
  );
  return (
    <div className="core-field-editor">
      {layout.primary.length > 0 && <div className="core-prop-grid">{layout.primary.map(row)}</div>}
      {layout.more.length > 0 && (
        <details className="core-prop-more" open={layout.moreOpen}>
          <summary>{t('More properties')}</summary>
          <div className="core-prop-grid">{layout.more.map(row)}</div>
        </details>
      )}
    </div>
  );
}

interface ControlInput {
  name: string;
  schema: TypeSchema;
  value: unknown;
  onChange(key: string, value: unknown | undefined): void;
  t: T;
  disabled?: boolean;
  candidates: readonly Candidate[];
  titles: ReadonlyMap<string, string>;
  references: Record<string, PickerOption[]>;
  simple: boolean;
  objectId?: string;
  // Replaces the text field's usual placeholder.
  placeholder?: string;
}

function textOf(value: unknown): string {
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}


function fieldControl({ name, schema, value, onChange, t, disabled, candidates, titles, references, simple, objectId, placeholder }: ControlInput): ReactNode {
  const field = schema.fields[name];
  const label = t(fieldLabel(name));
  // Emptying a control removes the key.
  const set = (next: string, parse: (text: string) => unknown = (text) => text) => onChange(name, next === '' ? undefined : parse(next));
  switch (controlKind(name, field)) {
    case 'reference': {
      const type = referencedType(name, field) ?? '';
      return (
        <ValuePicker
          value={textOf(value)}
          options={references[type] ?? []}
          placeholder={t('Search {type}…', { type })}
          ariaLabel={label}
          disabled={disabled}
          onChange={(next) => set(next)}
        />
      );
    }
    case 'deps': {
      const entries = dependencyList(value);
      return (
        <DependencyEditor
          entries={entries}
          offered={dependencyCandidates(objectId, entries, candidates)}
          titles={titles}
          t={t}
          disabled={disabled}
          onChange={(next) => onChange(name, next.length === 0 ? undefined : next)}
        />
      );
    }
    case 'tags': {
      const tags = tagList(value);
      return (
        <TagEditor
          tags={tags}
          label={label}
          t={t}
          disabled={disabled}
          suggest={(typed) => tagSuggestions(candidates, typed, tags)}
          onChange={(next) => onChange(name, next)}
        />
      );
    }
    case 'select': {
      const current = textOf(value);
      const options = name === 'status' ? statusOptions(field.options ?? [], current, simple) : [...(field.options ?? [])];
      if (current !== '' && !options.includes(current)) {
        options.push(current);
      }
      return (
        <Select
          ariaLabel={label}
          value={current}
          disabled={disabled}
          onChange={(next) => set(next)}
          options={[{ value: '', label: '—' }, ...options.map((option) => ({ value: option, label: t(name === 'status' ? statusLabel(option) : readableValue(option)) }))]}
        />
      );
    }
    case 'date':
      return <DateInput ariaLabel={label} value={dayOf(value)} disabled={disabled} onChange={(next) => set(next)} />;
    case 'number':
      return <input className="nb-input" type="number" aria-label={label} value={textOf(value)} disabled={disabled} onChange={(event) => set(event.target.value, Number)} />;
    case 'bool':
      return <Switch ariaLabel={label} checked={value === true} disabled={disabled} onChange={(checked) => onChange(name, checked)} />;
    default:
      return (
        <input
          className="nb-input"
          type="text"
          aria-label={label}
          placeholder={placeholder ?? t(textPlaceholder(name))}
          value={textOf(value)}
          disabled={disabled}
          onChange={(event) => set(event.target.value)}
        />
      );
  }
}
