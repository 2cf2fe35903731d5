// The code-block render of the queries built-in. The query code (parser,
// runs, drawing) loads with the first block; until then a block shows its
// code as it is.
import { lazyModule, lazyRender } from '../lazy_render';
import type { BuiltinCodeBlock } from '../types';

export const QUERY_LANGUAGE = 'corvane';

const blocks = lazyModule(() => import('./query_block'));
export const loadQueryBlocks = blocks.load;

// Persistent: a block keeps its drawing while the note around it changes;
// it follows the workspace itself (query_block.ts).
export const QUERY_CODE_BLOCKS: readonly BuiltinCodeBlock[] = [
  { language: QUERY_LANGUAGE, render: lazyRender(blocks, (module, call) => module.renderQuery(call)), persistent: true },
];
