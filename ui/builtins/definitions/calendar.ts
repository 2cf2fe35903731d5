import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import { activateCalendar } from '../calendar/activate';
import { configureProjectCalendar, unlinkProjectCalendar, type LinksData } from '../calendar/links';

function dataOf(context: PluginContext): LinksData {
  return context.data as unknown as LinksData;
}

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
  onCommand: (context, input) => configureProjectCalendar(dataOf(context), input),
  onActivate: activateCalendar,
  commands: [
    {
      id: 'unlink',
      name: 'Unlink project calendar',
      description: "Removes one linked calendar from a project's Calendar tab.",
      execute: (context, input) => unlinkProjectCalendar(dataOf(context), input),
    },
  ],
};
