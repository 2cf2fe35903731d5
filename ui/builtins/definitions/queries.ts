import { builtinManifest } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const queries: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.queries',
    name: 'Embedded queries',
    description: 'A fenced corvane block in a note becomes a live table of matching objects.',
    permissions: ['workspace.ui', 'data.read', 'editor.extension'],
    apiVersion: '1.3',
  }),
  capability: 'queries',
  commandName: 'Check a query block',
  viewTitle: 'Embedded queries',
};
