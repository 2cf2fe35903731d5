import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition, RenderDescriptor } from '../types';
import type { PluginContext } from '../../plugins/types';

// The id of the view the object page mounts beside an open object.
export const PROPERTIES_PANEL_VIEW = 'panel';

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
