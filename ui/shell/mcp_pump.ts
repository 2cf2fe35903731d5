// Write events of MCP agents reach plugins through this pump: the back end
// collects them and says so with `corvane-mcp-writes`; each pass takes what
// has gathered and hands every element to the plugins.
import { notifyWorkspaceChanged } from '../bridge/events';
import { takeMcpWriteEvents } from '../bridge/core';
import { onMcpWrites } from '../bridge/platform';

export type PluginEmit = (event: string, payload: Record<string, unknown>) => void;

async function pass(emit: PluginEmit): Promise<void> {
  try {
    const events = await takeMcpWriteEvents();
    if (!Array.isArray(events) || events.length === 0) {
      return;
    }
    for (const element of events) {
      if (element === null || typeof element !== 'object' || typeof element.event !== 'string') {
        continue;
      }
      const { event, ...payload } = element;
      emit(event, payload);
    }
    notifyWorkspaceChanged();
  } catch {
    // A missing command (no MCP support in this build) or a failed take: the
    // next event tries again.
  }
}

// Starts pumping (call it once plugins are ready): one pass at once and one
// per event, each after the previous one ended. Returns the function that
// stops the pump and ends the subscription.
export function startMcpPump(emit: PluginEmit): () => void {
  let stopped = false;
  let unlisten: (() => unknown) | null = null;
  let chain: Promise<void> = Promise.resolve();
  const queuePass = () => {
    chain = chain.then(() => (stopped ? undefined : pass(emit)));
  };

  onMcpWrites(queuePass).then(
    (off) => {
      if (stopped) {
        void off();
        return;
      }
      unlisten = off;
      queuePass();
    },
    () => undefined,
  );
  return () => {
    stopped = true;
    void unlisten?.();
    unlisten = null;
  };
}
