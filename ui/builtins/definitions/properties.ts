import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition, RenderDescriptor } from '../types';
import type { PluginContext } from '../../plugins/types';
import { PROPERTIES_PANEL_VIEW } from '../../editor/object_page/properties_view';

function panel(context: PluginContext): RenderDescriptor {
  return { kind: 'react-loader', loader: () => import('../properties/PropertiesPanel'), context };
}

export const properties: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.properties',
    name: 'Properties',
    description: 'A right-side properties editor for any typed record — status, priority, assignee, dates and every other schema field.',
    permissions: ['data.read', 'data.write', 'workspace.ui'],
  }),
  capability: 'properties',
  commandName: 'Show properties status',
  viewTitle: 'Properties',
  viewRender: panel,
  settingsTitle: 'Properties settings',
  settingsRender: panel,
  extraViews: [{ id: PROPERTIES_PANEL_VIEW, title: 'Properties panel', render: panel }],
};
