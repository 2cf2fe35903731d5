import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import { runPlanningCommand, type WorkData } from '../work-models/commands';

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
};
