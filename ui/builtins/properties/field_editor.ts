// The field editor: one control per schema field of a type, laid out by the
// type's arrangement. It is its own lazily loaded chunk, so the views that
// reuse it (planning cards, manuscripts) pay for it only when they draw it.
import { lazy } from 'react';

import type { TypeSchema } from '../../common/type_schema';
import type { PluginContext } from '../../plugins/types';

export interface FieldEditorProps {
  context: PluginContext;
  typeName: string;
  schema: TypeSchema;
  values: Record<string, unknown>;
  // A value of undefined removes the key.
  onChange(key: string, value: unknown | undefined): void;
  // The object whose same-project objects the dependency and tag editors
  // offer; without it they offer the workspace's.
  objectId?: string;
  // Shows every field as a primary field (no "More properties").
  allPrimary?: boolean;
  // Fields never shown.
  exclude?: readonly string[];
  disabled?: boolean;
  // Per text field, a hint replacing the usual placeholder.
  placeholders?: Readonly<Record<string, string>>;
}

export const FieldEditor = lazy(() => import('./FieldEditorView'));
