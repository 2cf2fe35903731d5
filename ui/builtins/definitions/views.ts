import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import { ensureDefaultView, type DefaultViewData } from '../views/default_view';
import { mountDashboardView, WORKSPACE_DASHBOARD_VIEW } from '../views/workspace_dashboard/mount';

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
  extraViews: [{ id: WORKSPACE_DASHBOARD_VIEW, title: 'Workspace dashboard', mount: mountDashboardView }],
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
    {
      id: 'overview',
      label: 'Overview',
      description: "Projects with open/closed counts, this week's work and recent activity.",
      objectTypes: ['space'],
      defaultFor: ['space'],
      order: 0,
      viewId: WORKSPACE_DASHBOARD_VIEW,
    },
  ],
};
