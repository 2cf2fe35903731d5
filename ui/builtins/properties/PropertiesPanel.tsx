// The properties panel: the open object's schema fields, its one-off
// fields, the arrangement editor and, for tasks and issues, the activity
// log. Drawn by the plugin's views; the object page mounts it beside a note.
import { errorText } from '../../common/errors';
import { Suspense, useState } from 'react';

import { openUrl } from '../../bridge/platform';
import { parseTypeSchema, serializeTypeSchema } from '../../common/type_schema';
import type { PluginContext } from '../../plugins/types';
import { usePreferencesRedraw } from '../fallback/surface_frame';
import { ACTIVITY_OBJECT_TYPES } from './activity';
import { ActivityTab } from './ActivityTab';
import { arrangedSchema, type Arrangement } from './arrangement';
import { ArrangementEditor } from './ArrangementEditor';
import { propertiesApi } from './data';
import { FieldEditor } from './field_editor';
import { setKey } from './fields';
import { OneOffFields } from './OneOffFields';
import { oneOffFields, oneOffKey, withOneOff, withoutOneOff } from './one_off';
import { usePanel } from './use_panel';
import './properties.css';

export const NO_OBJECT_TEXT = 'Open a task, issue or other typed record to edit its properties here.';

export interface PropertiesPanelProps {
  context: PluginContext;
  viewProps?: Record<string, unknown>;
}

type Tab = 'properties' | 'activity';

export default function PropertiesPanel({ context, viewProps }: PropertiesPanelProps) {
  usePreferencesRedraw();
  const api = propertiesApi(context);
  const t = (text: string, values?: Record<string, unknown>) => api.i18n.t(text, values);
  const initial = viewProps?.initialContainerId;
  const objectId = typeof initial === 'string' && initial !== '' ? initial : undefined;
  const panel = usePanel(api, objectId);
  const [tab, setTab] = useState<Tab>('properties');
  const [arranging, setArranging] = useState(false);
  const { object } = panel;

  if (objectId === undefined) {
    return (
      <aside className="core-properties-panel">
        <p className="core-prop-hint">{t(NO_OBJECT_TEXT)}</p>
      </aside>
    );
  }
  const tabbed = object !== null && ACTIVITY_OBJECT_TYPES.has(object.type);
  const schemaText = object === null ? undefined : panel.types.find((type) => type.name === object.type)?.schema;
  const schema = parseTypeSchema(schemaText);
  const hasFields = Object.keys(schema.fields).length > 0;

  const saveArrangement = async (arrangement: Arrangement) => {
    if (object === null) {
      return;
    }
    try {
      // The types are read again so a field added meanwhile is kept.
      const current = (await api.data.types.list()).find((type) => type.name === object.type);
      await api.data.types.upsert(object.type, serializeTypeSchema(arrangedSchema(parseTypeSchema(current?.schema), arrangement)));
      await panel.reloadTypes();
      setArranging(false);
    } catch (error) {
      panel.setMessage(errorText(error));
    }
  };

  const oneOff =
    object === null ? null : (
      <OneOffFields
        fields={oneOffFields(panel.values)}
        values={panel.values}
        t={t}
        onChange={(key, value) => panel.change((values) => setKey(values, key, value))}
        onRemove={(key) => panel.change((values) => withoutOneOff(values, key))}
        onAdd={(name, type) => panel.change((values) => withOneOff(values, { key: oneOffKey(name, values), label: name, type }))}
        openExternal={(url) => void openUrl(url).catch((error: unknown) => panel.setMessage(errorText(error)))}
      />
    );

  // A type without fields still takes one-off fields, so any note can carry a date or a link.
  const propertiesTab =
    object === null ? null : !hasFields ? (
      <>
        <p className="core-prop-hint">{t('No properties yet.')}</p>
        {oneOff}
      </>
    ) : arranging ? (
      <ArrangementEditor key={object.type} typeName={object.type} schema={schema} t={t} onSave={saveArrangement} onCancel={() => setArranging(false)} />
    ) : (
      <>
        <button type="button" className="nb-button core-customize-properties" onClick={() => setArranging(true)}>
          {t('Customize properties')}
        </button>
        <Suspense fallback={<p className="core-prop-hint">{t('Loading…')}</p>}>
          <FieldEditor
            context={context}
            typeName={object.type}
            schema={schema}
            values={panel.values}
            objectId={object.id}
            onChange={(key, value) => panel.change((values) => setKey(values, key, value))}
          />
        </Suspense>
        {oneOff}
      </>
    );

  return (
    <aside className="core-properties-panel" data-object-id={objectId}>
      {tabbed ? (
        <div className="core-properties-tabs" role="tablist">
          {(['properties', 'activity'] as const).map((name) => (
            <button key={name} type="button" role="tab" aria-selected={tab === name} className={tab === name ? 'is-active' : undefined} onClick={() => setTab(name)}>
              {t(name === 'properties' ? 'Properties' : 'Activity')}
            </button>
          ))}
        </div>
      ) : (
        <h3 className="core-properties-heading">{t('Properties')}</h3>
      )}
      {panel.message !== '' && (
        <p className="core-properties-alert" role="alert">
          {t(panel.message)}
        </p>
      )}
      {panel.saving && (
        <p className="core-properties-status" role="status">
          {t('Saving…')}
        </p>
      )}
      {object === null && panel.loading && <p className="core-prop-hint">{t('Loading…')}</p>}
      {object !== null && (tabbed && tab === 'activity' ? <ActivityTab key={object.id} api={api} object={object} onError={panel.setMessage} /> : propertiesTab)}
    </aside>
  );
}
