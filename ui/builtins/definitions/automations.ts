import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const automations: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.automations',
    name: 'Automations',
    description: 'Rules, triggers, conditions and safe automation execution.',
    permissions: ['data.read', 'data.write', 'workspace.ui', 'notifications'],
    sync: 'data',
  }),
  capability: 'automations',
  commandName: 'Manage automations',
  viewTitle: 'Automations',
};
