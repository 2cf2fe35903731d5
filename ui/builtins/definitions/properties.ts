import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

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
  settingsTitle: 'Properties settings',
};
