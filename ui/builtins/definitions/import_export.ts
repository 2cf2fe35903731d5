import { runImportExport, type FallbackData } from '../fallback/operations';
import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const importExport: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.import-export',
    name: 'Import and export',
    description: 'Export or import a single note/project and its children — whole-workspace backups live in Settings → Recovery.',
    permissions: ['data.read', 'data.write', 'workspace.ui'],
  }),
  capability: 'import-export',
  commandName: 'Export a note or project',
  viewTitle: 'Import and export',
  onCommand: (context, input) => runImportExport(context.data as unknown as FallbackData, context.manifest.id, input),
  viewRender: sharedSurface,
};
