import { builtinManifest, sharedSurface } from '../manifest';
import { chosenThemeId, pageThemeStateOrNull } from '../../plugins/themes/state';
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
  onCommand: (_context, input) => {
    const state = pageThemeStateOrNull();
    if (state === null) {
      throw new Error('Themes are not available yet');
    }
    return state.choose(chosenThemeId(input));
  },
  viewTitle: 'Themes',
  viewRender: sharedSurface,
  settingsTitle: 'Themes settings',
  settingsRender: sharedSurface,
};
