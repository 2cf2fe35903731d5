// The one lazily loaded surface of the built-ins without a screen of their
// own: it switches on the plugin id. Built-ins whose dedicated rows are not
// here yet get the row of any other plugin.
import { useMemo, type ReactNode } from 'react';

import { EditorSection } from './editor_section';
import { ImportExportSection } from './import_export_section';
import { SearchSection } from './search_section';
import { WHITEBOARD_INTRODUCTION, WhiteboardSection } from './whiteboard_section';
import { pageThemeOperations } from '../../shell/theme_packs';
import { THEMES_INTRODUCTION, ThemesSection } from './themes_section';
import { WORK_MODELS_INTRODUCTION, WorkModelsSection } from '../work-models/WorkModelsSection';
import { FINANCE_INTRODUCTION, FinanceSection } from '../finance/FinanceSection';
import { SurfaceFrame, surfaceApi, useOperation, usePreferencesRedraw, type SurfaceContext } from './surface_frame';
import './shared_surface.css';

const INTRODUCTIONS: Readonly<Record<string, string>> = {
  'corvane.search': 'A plain text search across every record’s title, body and properties, through the public object API.',
  'corvane.calendar':
    'Connect Google or Outlook, pick calendars and see events in each project’s Calendar tab. There is nothing to set workspace-wide.',
  'corvane.editor-extensions': 'Language inspection and future editor capabilities are exposed through a plugin boundary.',
  'corvane.import-export': 'Export or import one note/project and its children. Whole-workspace backups live in Settings → Recovery, not here.',
  'corvane.themes': THEMES_INTRODUCTION,
  'corvane.work-models': WORK_MODELS_INTRODUCTION,
  'corvane.finance': FINANCE_INTRODUCTION,
  'corvane.whiteboard': WHITEBOARD_INTRODUCTION,
};
const OTHER_INTRODUCTION = 'Plugin-owned surface.';
const CALENDAR_HINT =
  'Open a project, go to its Calendar tab, then Connections to add an external calendar. Turn on “Let plugins read your calendars” in Settings → Files & links first.';

export interface SharedSurfaceProps {
  context: SurfaceContext;
  pluginId: string;
  inContainer?: boolean;
  // Tells the shell the workspace changed, so its lists reload.
  notifyChanged?: () => void;
}

export default function SharedSurface({ context, pluginId, inContainer = false, notifyChanged }: SharedSurfaceProps) {
  usePreferencesRedraw();
  const operation = useOperation();
  const api = surfaceApi(context);
  const t = api.i18n.t;
  const themeOperations = useMemo(() => (pluginId === 'corvane.themes' ? pageThemeOperations() : null), [pluginId]);
  let contents: ReactNode;
  switch (pluginId) {
    case 'corvane.search':
      contents = <SearchSection api={api} pluginId={pluginId} operation={operation} />;
      break;
    case 'corvane.import-export':
      contents = <ImportExportSection api={api} pluginId={pluginId} operation={operation} onImported={notifyChanged} />;
      break;
    case 'corvane.editor-extensions':
      contents = <EditorSection api={api} operation={operation} />;
      break;
    case 'corvane.themes':
      contents = <ThemesSection api={api} operation={operation} operations={themeOperations} />;
      break;
    case 'corvane.work-models':
      contents = <WorkModelsSection api={api} operation={operation} onInstalled={notifyChanged} />;
      break;
    case 'corvane.finance':
      contents = <FinanceSection api={api} operation={operation} onInstalled={notifyChanged} />;
      break;
    case 'corvane.whiteboard':
      contents = <WhiteboardSection api={api} operation={operation} onCreated={notifyChanged} />;
      break;
    case 'corvane.calendar':
      contents = <p className="builtin-surface-hint">{t(CALENDAR_HINT)}</p>;
      break;
    default:
      contents = <p className="builtin-surface-empty">{t('This plugin has no dedicated surface yet.')}</p>;
  }
  const intro = inContainer ? null : t(INTRODUCTIONS[pluginId] ?? OTHER_INTRODUCTION);
  return (
    <SurfaceFrame pluginId={pluginId} intro={intro} operation={operation}>
      {contents}
    </SurfaceFrame>
  );
}
