// One-off fields: fields a single object carries beside its type's schema.
// Their definitions live in the props key `_customFields`, their values
// under their own keys.
import type { Props } from './fields';

export const CUSTOM_FIELDS_KEY = '_customFields';
export const ONE_OFF_TYPES = ['text', 'date', 'url', 'number', 'bool'] as const;
export type OneOffType = (typeof ONE_OFF_TYPES)[number];
export const ONE_OFF_TYPE_LABELS: Readonly<Record<OneOffType, string>> = { text: 'Text', date: 'Date', url: 'URL', number: 'Number', bool: 'Checkbox' };

export interface OneOffField {
  key: string;
  label: string;
  type: OneOffType;
}

const KEY_PREFIX = 'custom_';
const FIRST_SUFFIX = 2;

function isOneOffType(value: unknown): value is OneOffType {
  return (ONE_OFF_TYPES as readonly unknown[]).includes(value);
}

// The definitions in props; entries without text `key` and `label` are
// ignored, an unknown type reads as text.
export function oneOffFields(props: Props): OneOffField[] {
  const list = props[CUSTOM_FIELDS_KEY];
  if (!Array.isArray(list)) {
    return [];
  }
  return list.flatMap((entry: unknown) => {
    const { key, label, type } = (entry ?? {}) as Record<string, unknown>;
    return typeof key === 'string' && typeof label === 'string' ? [{ key, label, type: isOneOffType(type) ? type : 'text' }] : [];
  });
}

// The key of a new one-off field named `name`: "custom_" and the name in
// lower case with other characters than a-z and 0-9 as "_" (the time in
// milliseconds when nothing is left); a key already taken by another one-off
// field or any props key gets "_2", "_3", … so two fields never share a value.
export function oneOffKey(name: string, props: Props, now: number = Date.now()): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
  const base = KEY_PREFIX + (slug === '' ? String(now) : slug);
  const taken = new Set([...Object.keys(props), ...oneOffFields(props).map((field) => field.key)]);
  let key = base;
  for (let suffix = FIRST_SUFFIX; taken.has(key); suffix += 1) {
    key = `${base}_${suffix}`;
  }
  return key;
}

// The props changes that add a one-off field (definition only).
export function withOneOff(props: Props, field: OneOffField): Props {
  const list = Array.isArray(props[CUSTOM_FIELDS_KEY]) ? (props[CUSTOM_FIELDS_KEY] as unknown[]) : [];
  return { ...props, [CUSTOM_FIELDS_KEY]: [...list, field] };
}

// Props without the one-off field `key`: its value and its definition.
export function withoutOneOff(props: Props, key: string): Props {
  const next: Props = { ...props };
  delete next[key];
  const list = Array.isArray(props[CUSTOM_FIELDS_KEY]) ? (props[CUSTOM_FIELDS_KEY] as unknown[]) : [];
  const kept = list.filter((entry) => (entry as { key?: unknown } | null)?.key !== key);
  if (kept.length === 0) {
    delete next[CUSTOM_FIELDS_KEY];
  } else {
    next[CUSTOM_FIELDS_KEY] = kept;
  }
  return next;
}
