// The code-block renderers of the editor-extensions built-in. The diagram
// code (and the diagram renderer behind it) loads on the first diagram; the
// comparison is small and drawn at once.
import type { PluginContext } from '../../plugins/types';
import { lazyModule, lazyRender } from '../lazy_render';
import type { BuiltinCodeBlock } from '../types';
import { renderComparison } from './compare_block';
import './extensions.css';

const diagrams = lazyModule(() => import('./diagram_block'));

const renderMermaid = lazyRender(
  diagrams,
  (module, call) => module.renderDiagram(call),
  (call, error) => {
    const t = (call.plugin as unknown as { i18n: { t(text: string, values?: Record<string, unknown>): string } }).i18n.t;
    const element = call.container.ownerDocument.createElement('div');
    element.className = 'core-mermaid-diagram core-mermaid-diagram-error';
    element.textContent = t("Mermaid couldn't render this diagram: {message}", { message: error instanceof Error ? error.message : String(error) });
    call.container.appendChild(element);
  },
);

export function editorCodeBlocks(context: PluginContext): BuiltinCodeBlock[] {
  const storage = context.storage as { get(key: string): unknown };
  return [
    {
      language: 'mermaid',
      render: renderMermaid,
      toSvg: async (source: string, mode: string) => (await diagrams.load()).diagramSvg(document, source, mode, storage),
      persistent: true,
    },
    { language: 'compare', render: renderComparison, persistent: true },
  ];
}
