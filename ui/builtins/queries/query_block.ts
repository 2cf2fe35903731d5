// The `corvane` code-block render (loaded with the first query block) and
// the "Check a query block" command.
//
// A block draws a result from the last 15 seconds at once, else runs its
// query in the one queue. It draws again only when its own text changes (the
// editor then makes a new render) or when a workspace change touches what it
// read; typing elsewhere in the note does neither.
import type { RenderCall } from '../../editor/renders/host';
import type { PluginType } from '../../plugins/corvane-plugin-api';
import { BLOCK_CLASS, drawErrors, drawHelp, drawNotice, drawResult, drawRunning, reconcile, RowMemo, type Translate } from './draw';
import { PropsCache } from './evaluate';
import { checkAnswer, checkInput, prepareQuery, type CheckAnswer, type QueryType } from './parse';
import { runQuery, type Outcome, type QueryData } from './run';
import { LIVE_BLOCKS_PER_NOTE, NO_NOTE, QueryRuntime, type LiveBlock } from './runtime';
import './queries.css';

export const READY_CLASS = 'nq-ready';
// Marked when a block's run leaves the queue (the overview benchmark times
// the run from it).
export const RUN_MARK = 'corvane-query-block-run';

// The members of the plugin context a block uses.
export interface QueryContext {
  data: QueryData & { types: { list(): Promise<PluginType[]> } };
  ui: { openObject(id: string): Promise<void> | void };
  i18n: { t: Translate };
  events: { on(event: string, handler: (payload: unknown) => void): { dispose(): void } };
}

const runtimes = new WeakMap<object, QueryRuntime>();

// The runtime of a plugin context, made (and set to watch the workspace) on
// its first block. The watch is the context's own registration, released
// when the plugin is switched off.
export function runtimeFor(context: QueryContext, clock?: () => number): QueryRuntime {
  let runtime = runtimes.get(context);
  if (runtime === undefined) {
    runtime = new QueryRuntime(clock);
    runtime.watch(context.events);
    runtimes.set(context, runtime);
  }
  return runtime;
}

export function renderQuery(call: RenderCall, clock: () => number = Date.now): { dispose(): void } {
  const context = call.plugin as unknown as QueryContext;
  const runtime = runtimeFor(context, clock);
  const t = context.i18n.t;
  const doc = call.container.ownerDocument;
  const root = doc.createElement('div');
  root.className = BLOCK_CLASS;
  call.container.appendChild(root);
  const content = doc.createElement('div');
  content.className = 'nq-content';
  root.appendChild(content);

  let disposed = false;
  // Raised for every run; an answer for an older run is dropped.
  let run = 0;
  const open = (id: string) => void context.ui.openObject(id);
  const rows = new RowMemo();
  const props = new PropsCache();
  const show = (outcome: Outcome) => {
    if (outcome.kind === 'result') {
      reconcile(content, drawResult(doc, outcome, t, open, rows));
      call.container.classList.add(READY_CLASS);
    } else {
      content.replaceChildren(drawErrors(doc, outcome.errors, t));
      call.container.classList.remove(READY_CLASS);
    }
  };
  const block: LiveBlock = {
    noteKey: call.objectId ?? NO_NOTE,
    source: call.source,
    dependencies: null,
    refresh: () => start(true),
  };
  const start = (keepShown: boolean) => {
    const hit = runtime.cached(block.noteKey, block.source);
    if (hit !== null) {
      run += 1;
      block.dependencies = hit.dependencies;
      show(hit.outcome);
      return;
    }
    if (!keepShown) {
      content.replaceChildren(drawRunning(doc, t));
    }
    run += 1;
    const mine = run;
    void runtime.enqueue(async () => {
      if (disposed || mine !== run) {
        return;
      }
      performance.mark(RUN_MARK);
      const types = () => runtime.types(() => context.data.types.list());
      const { outcome, dependencies } = await runQuery(context.data, types, call.objectId, block.source, new Date(clock()), props);
      if (disposed || mine !== run) {
        return;
      }
      if (outcome.kind === 'result') {
        runtime.store(block.noteKey, block.source, outcome, dependencies);
      }
      block.dependencies = dependencies;
      show(outcome);
    });
  };

  runtime.register(block);
  // Decided once the editor's pass is over: a pass draws a rebuilt block
  // before it disposes the render of the block it replaced.
  queueMicrotask(() => {
    if (disposed) {
      return;
    }
    if (runtime.rank(block) > LIVE_BLOCKS_PER_NOTE) {
      content.replaceChildren(drawNotice(doc, t));
      return;
    }
    root.appendChild(drawHelp(doc, t));
    start(false);
  });
  return {
    dispose() {
      disposed = true;
      runtime.unregister(block);
      root.remove();
      call.container.classList.remove(READY_CLASS);
    },
  };
}

// "Check a query block": the block text (or {source}) parsed against the
// workspace's types as a block would be.
export async function checkQueryBlock(context: Pick<QueryContext, 'data'>, input: unknown): Promise<CheckAnswer> {
  const types: QueryType[] = await context.data.types.list();
  return checkAnswer(prepareQuery(checkInput(input), types));
}
