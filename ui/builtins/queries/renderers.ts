// The code-block render of the queries built-in. The query code (parser,
// runs, drawing) loads with the first block; until then a block shows its
// code as it is.
import type { RenderCall } from '../../editor/renders/host';
import type { BuiltinCodeBlock } from '../types';

type Disposable = { dispose(): void };
type Blocks = typeof import('./block');

export const QUERY_LANGUAGE = 'corvane';

let loaded: Blocks | null = null;
export const loadQueryBlocks = (): Promise<Blocks> =>
  import('./block').then((module) => {
    loaded = module;
    return module;
  });

function renderQueryBlock(call: RenderCall): Disposable {
  if (loaded !== null) {
    return loaded.renderQuery(call);
  }
  let inner: Disposable | null = null;
  let disposed = false;
  loadQueryBlocks().then(
    (module) => {
      if (!disposed) {
        inner = module.renderQuery(call);
      }
    },
    () => undefined,
  );
  return {
    dispose() {
      disposed = true;
      inner?.dispose();
    },
  };
}

// Persistent: a block keeps its drawing while the note around it changes;
// it follows the workspace itself (block.ts).
export const QUERY_CODE_BLOCKS: readonly BuiltinCodeBlock[] = [{ language: QUERY_LANGUAGE, render: renderQueryBlock, persistent: true }];
