import { QUERIES_GUIDE } from '../queries/guide';
import { loadQueryBlocks, QUERY_CODE_BLOCKS } from '../queries/renderers';
import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const queries: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.queries',
    name: 'Embedded queries',
    description: 'A fenced corvane block in a note becomes a live table of matching objects.',
    permissions: ['workspace.ui', 'data.read', 'editor.extension'],
    apiVersion: '1.3',
    guide: QUERIES_GUIDE,
  }),
  capability: 'queries',
  commandName: 'Check a query block',
  viewTitle: 'Embedded queries',
  onCommand: (context, input) => loadQueryBlocks().then((module) => module.checkQueryBlock(context as unknown as Parameters<typeof module.checkQueryBlock>[0], input)),
  viewRender: sharedSurface,
  codeBlocks: [...QUERY_CODE_BLOCKS],
};
