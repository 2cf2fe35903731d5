import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const calendar: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.calendar',
    name: 'Calendar integrations',
    description: 'External calendar connection metadata, project calendar views, and reminders for local calendar events.',
    permissions: ['data.read', 'data.write', 'workspace.ui', 'network', 'notifications'],
    sync: 'settings',
  }),
  capability: 'calendar',
  commandName: 'Configure project calendar',
  viewTitle: 'Calendar',
  viewRender: sharedSurface,
  settingsTitle: 'Calendar',
  settingsRender: sharedSurface,
};
