import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const whiteboard: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.whiteboard',
    name: 'Whiteboard',
    description: 'Freeform whiteboards and visual workspace blocks.',
    permissions: ['data.read', 'data.write', 'workspace.ui', 'editor.extension'],
    sync: 'data',
  }),
  capability: 'whiteboard',
  commandName: 'Create whiteboard',
  viewTitle: 'Whiteboard',
  viewRender: sharedSurface,
};
