// The code-block renderers of the editor-extensions built-in. The diagram
// code (and the diagram renderer behind it) loads on the first diagram; the
// comparison is small and drawn at once.
import type { RenderCall } from '../../editor/renders/host';
import type { PluginContext } from '../../plugins/types';
import type { BuiltinCodeBlock } from '../types';
import { renderComparison } from './compare_block';
import './extensions.css';

type Disposable = { dispose(): void };

type Diagrams = typeof import('./diagram_block');
let loaded: Diagrams | null = null;
const loadDiagrams = (): Promise<Diagrams> =>
  import('./diagram_block').then((module) => {
    loaded = module;
    return module;
  });

function renderMermaid(call: RenderCall): Disposable {
  // Once the diagram code is here, a block draws at once.
  if (loaded !== null) {
    return loaded.renderDiagram(call);
  }
  let inner: Disposable | null = null;
  let disposed = false;
  loadDiagrams().then(
    (module) => {
      if (!disposed) {
        inner = module.renderDiagram(call);
      }
    },
    (error: unknown) => {
      if (!disposed) {
        const t = (call.plugin as unknown as { i18n: { t(text: string, values?: Record<string, unknown>): string } }).i18n.t;
        const element = call.container.ownerDocument.createElement('div');
        element.className = 'core-mermaid-diagram core-mermaid-diagram-error';
        element.textContent = t("Mermaid couldn't render this diagram: {message}", { message: error instanceof Error ? error.message : String(error) });
        call.container.appendChild(element);
      }
    },
  );
  return {
    dispose() {
      disposed = true;
      inner?.dispose();
    },
  };
}

export function editorCodeBlocks(context: PluginContext): BuiltinCodeBlock[] {
  const storage = context.storage as { get(key: string): unknown };
  return [
    {
      language: 'mermaid',
      render: renderMermaid,
      toSvg: async (source: string, mode: string) => (await loadDiagrams()).diagramSvg(document, source, mode, storage),
      persistent: true,
    },
    { language: 'compare', render: renderComparison, persistent: true },
  ];
}
