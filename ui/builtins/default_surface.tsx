// The surface of a built-in that draws none of its own: its name, a note on
// what it owns, and a button that runs its main operation and shows the
// answer as JSON, then tells the shell the workspace may have changed.
// Built-ins whose operation is not here yet get the row of any other plugin.
import { useState } from 'react';

import { exportEverything, inspectCodeBlock, plainSearch, type FallbackData } from './fallback/operations';
import { surfaceApi, useOperation, usePreferencesRedraw, type SurfaceContext } from './fallback/surface_frame';
import './default_surface.css';

const JSON_INDENT = 2;

interface Row {
  note: string;
  run(data: FallbackData, pluginId: string): Promise<unknown> | unknown;
}

const ROWS: Readonly<Record<string, Row>> = {
  'corvane.search': {
    note: 'Search uses the public object query contract rather than Core SQLite imports.',
    run: (data, pluginId) => plainSearch(data, pluginId, ''),
  },
  'corvane.calendar': {
    note: 'Calendar metadata belongs to the plugin; OAuth remains a platform capability.',
    run: (_data, pluginId) => ({ pluginId, requiresProjectTarget: true, oauthOwnedBy: 'core' }),
  },
  'corvane.editor-extensions': {
    note: 'Editor language inspection is exposed as a plugin surface.',
    run: () => inspectCodeBlock({ language: 'plain', source: '' }),
  },
  'corvane.import-export': {
    note: 'Workspace JSON transfer is exposed through the plugin data contract.',
    run: (data, pluginId) => exportEverything(data, pluginId),
  },
};

const OTHER_ROW: Row = {
  note: 'Builtin plugin surface.',
  run: (_data, pluginId) => ({ pluginId }),
};

// The note and operation of `pluginId`'s default surface.
export function defaultSurfaceRow(pluginId: string): Row {
  return Object.hasOwn(ROWS, pluginId) ? ROWS[pluginId] : OTHER_ROW;
}

export interface DefaultSurfaceProps {
  context: SurfaceContext;
  pluginId: string;
  notifyChanged?: () => void;
}

export default function DefaultSurface({ context, pluginId, notifyChanged }: DefaultSurfaceProps) {
  usePreferencesRedraw();
  const operation = useOperation();
  const [answer, setAnswer] = useState<string | null>(null);
  const api = surfaceApi(context);
  const t = api.i18n.t;
  const row = defaultSurfaceRow(pluginId);
  const name = (context as { manifest?: { name?: unknown } }).manifest?.name;
  const runOperation = () =>
    operation.run(async () => {
      const result = await row.run(api.data, pluginId);
      setAnswer(JSON.stringify(result, null, JSON_INDENT));
      notifyChanged?.();
      return undefined;
    });
  return (
    <article className="builtin-default-surface" data-plugin-view={pluginId}>
      <h2>{typeof name === 'string' && name !== '' ? name : pluginId}</h2>
      <p>{t(row.note)}</p>
      <button type="button" disabled={operation.busy} onClick={() => void runOperation()}>
        {operation.busy ? t('Running…') : t('Run plugin view operation')}
      </button>
      {answer !== null && <pre className="builtin-default-answer">{answer}</pre>}
      <p className="builtin-default-error" role="alert">
        {operation.error}
      </p>
    </article>
  );
}
