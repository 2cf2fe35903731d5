import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';
import { ensureDefaultView, type DefaultViewData } from '../views/default_view';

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
  onCommand: (context, input) => ensureDefaultView(context.data as DefaultViewData, input),
};
