import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const typewriter: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.typewriter',
    name: 'Typewriter',
    description: 'Write stories and books — a manuscript outline, a codex of characters and places, and a prose editing mode.',
    permissions: ['data.read', 'data.write', 'relations.write', 'workspace.ui', 'editor.extension', 'notifications'],
    sync: 'data',
  }),
  capability: 'typewriter',
  commandName: 'Set up Typewriter',
  viewTitle: 'Typewriter',
};
