// The fields of a planning item's type through the shared field editor,
// every field shown as primary; a value of undefined removes its member.
import { Suspense } from 'react';

import type { TypeSchema } from '../../common/type_schema';
import type { PluginContext } from '../../plugins/types';
import { FieldEditor } from '../properties/field_editor';

export function TypeFields(props: {
  context: unknown;
  typeName: string;
  schema: TypeSchema;
  values: Record<string, unknown>;
  setValues(values: Record<string, unknown>): void;
  objectId?: string;
  disabled: boolean;
  placeholders?: Readonly<Record<string, string>>;
}) {
  const { values, setValues } = props;
  const onChange = (key: string, value: unknown) => {
    const next = { ...values };
    if (value === undefined) {
      delete next[key];
    } else {
      next[key] = value;
    }
    setValues(next);
  };
  return (
    <Suspense fallback={null}>
      <FieldEditor
        context={props.context as PluginContext}
        typeName={props.typeName}
        schema={props.schema}
        values={values}
        onChange={onChange}
        objectId={props.objectId}
        allPrimary
        disabled={props.disabled}
        placeholders={props.placeholders}
      />
    </Suspense>
  );
}
