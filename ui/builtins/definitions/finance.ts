import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const finance: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.finance',
    name: 'Finance',
    description: 'Financial entries, budgets, vendors and time tracking.',
    permissions: ['data.read', 'data.write', 'workspace.ui'],
    sync: 'data',
    requires: ['corvane.properties'],
  }),
  capability: 'finance',
  commandName: 'Install finance models',
  viewTitle: 'Finance',
  viewRender: sharedSurface,
  settingsTitle: 'Finance settings',
  settingsRender: sharedSurface,
};
