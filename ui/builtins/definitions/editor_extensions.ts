import { EDITOR_EXTENSIONS_GUIDE } from '../editor-extensions/guide';
import { editorCodeBlocks } from '../editor-extensions/renderers';
import { inspectCodeBlock } from '../fallback/operations';
import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';

export const editorExtensions: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.editor-extensions',
    name: 'Editor extensions',
    description: 'Code blocks, language support, diff, and Mermaid diagrams.',
    permissions: ['workspace.ui', 'editor.extension'],
    guide: EDITOR_EXTENSIONS_GUIDE,
  }),
  capability: 'editor-extensions',
  commandName: 'Inspect code block',
  viewTitle: 'Editor extensions',
  onCommand: (_context, input) => inspectCodeBlock(input),
  viewRender: sharedSurface,
  settingsTitle: 'Diagram appearance',
  settingsRender: (context) => ({ kind: 'react-loader', loader: () => import('../editor-extensions/DiagramSettings'), context }),
  codeBlocks: editorCodeBlocks,
};
