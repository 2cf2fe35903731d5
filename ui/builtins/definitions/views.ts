import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import { ensureDefaultView, type DefaultViewData } from '../views/default_view';

const SURFACE_VIEW = 'surface';

export const views: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.views',
    name: 'Views and Dashboards',
    description: 'Persisted list, table, kanban, calendar, gallery and form view definitions.',
    permissions: ['data.read', 'data.write', 'workspace.ui'],
  }),
  capability: 'views',
  commandName: 'Ensure default view',
  viewTitle: 'Views',
  viewRender: (context: PluginContext) => ({ kind: 'react-loader', loader: () => import('../views/ViewsSurface'), context }),
  onCommand: (context, input) => ensureDefaultView(context.data as DefaultViewData, input),
  objectTabs: [
    {
      id: 'tasks',
      label: 'Tasks',
      description: "A board of this project's tasks; add list, calendar or filtered views alongside it.",
      objectTypes: ['project', 'folder'],
      defaultFor: ['project', 'folder'],
      order: 0,
      viewId: SURFACE_VIEW,
    },
    {
      id: 'table',
      label: 'Table',
      description: "A flat table of everything across this workspace's containers.",
      objectTypes: ['space'],
      order: 1,
      viewId: SURFACE_VIEW,
    },
  ],
};
