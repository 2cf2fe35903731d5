import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import { runPlanningCommand, type WorkData } from '../work-models/commands';

export const DASHBOARD_VIEW = 'project-dashboard';

function dashboard(context: PluginContext) {
  return { kind: 'react-loader' as const, loader: () => import('../planning/dashboard/ProjectDashboard'), context };
}

export const planning: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.planning',
    name: 'Planning',
    description: 'A timeline, milestones and a calendar for projects.',
    permissions: ['data.read', 'data.write', 'relations.write', 'workspace.ui'],
    sync: 'data',
    requires: ['corvane.properties'],
  }),
  capability: 'planning',
  commandName: 'Install planning models',
  viewTitle: 'Planning',
  viewRender: (context: PluginContext) => ({ kind: 'react-loader', loader: () => import('../planning/PlanningSurface'), context }),
  onCommand: (context, input) => runPlanningCommand(context.data as WorkData, input),
  extraViews: [{ id: DASHBOARD_VIEW, title: 'Project dashboard', render: dashboard }],
  objectTabs: [
    {
      id: 'timeline',
      label: 'Timeline',
      description: 'A Gantt timeline of dated tasks, milestones and cycles.',
      objectTypes: ['project'],
      order: 1,
      viewId: DASHBOARD_VIEW,
      viewProps: { tab: 'timeline' },
    },
    {
      id: 'milestones',
      label: 'Planning',
      description: 'Milestones, cycles and releases for this project.',
      objectTypes: ['project'],
      order: 2,
      viewId: DASHBOARD_VIEW,
      viewProps: { tab: 'milestones' },
    },
    {
      id: 'calendar',
      label: 'Calendar',
      description: 'A month calendar of dated records, with external calendar sync.',
      objectTypes: ['project', 'space'],
      order: 3,
      viewId: DASHBOARD_VIEW,
      viewProps: { tab: 'calendar' },
    },
  ],
};
