import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const themes: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.themes',
    name: 'Themes',
    description: 'Install and switch community themes: styles-only packs that can change colours, backgrounds, glass effects and more.',
    permissions: ['workspace.ui'],
    sync: 'settings',
    version: '0.2.0',
  }),
  capability: 'themes',
  commandName: 'Select theme',
  viewTitle: 'Themes',
  viewRender: sharedSurface,
  settingsTitle: 'Themes settings',
  settingsRender: sharedSurface,
};
