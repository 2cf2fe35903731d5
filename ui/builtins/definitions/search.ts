import { plainSearch, type FallbackData } from '../fallback/operations';
import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const search: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.search',
    name: 'Search and backlinks',
    description: 'Advanced search, backlinks, activity and graph surfaces.',
    permissions: ['data.read', 'workspace.ui'],
  }),
  capability: 'search',
  commandName: 'Search workspace',
  viewTitle: 'Search',
  onCommand: (context, input) => plainSearch(context.data as unknown as FallbackData, context.manifest.id, input),
  viewRender: sharedSurface,
  settingsTitle: 'Search settings',
  settingsRender: sharedSurface,
};
