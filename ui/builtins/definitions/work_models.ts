import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const workModels: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.work-models',
    name: 'Tasks, Issues and Projects',
    description: 'Core work objects and project workflows.',
    permissions: ['data.read', 'data.write', 'relations.write', 'workspace.ui'],
    sync: 'data',
    requires: ['corvane.properties'],
  }),
  capability: 'work-models',
  commandName: 'Install work models',
  viewTitle: 'Work models',
  viewRender: sharedSurface,
  settingsTitle: 'Work models settings',
  settingsRender: sharedSurface,
};
