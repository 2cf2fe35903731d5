// The AI cleanup heartbeat: tells the back end the interface is open (and
// which note opens on start), counts the waiting requests for the settings
// badge and raises one notice per request not seen before in this page.
export const HEARTBEAT_INTERVAL_MS = 10_000;
export const MCP_CLEANUP_CHANGED = 'corvane:mcp-cleanup-changed';

export interface HeartbeatDeps {
  beat(favouriteId: string | null): Promise<unknown>;
  list(): Promise<readonly { id: string }[]>;
  setWaiting(count: number): void;
  // A request id not seen before.
  arrived(requestId: string): void;
}

// Request ids seen in this page; they outlive restarts of the heartbeat.
export type SeenRequests = Set<string>;

// Beats at once, every 10 seconds and on every `corvane:mcp-cleanup-changed`
// on `target`; returns the stop. Failures are ignored.
export function startCleanupHeartbeat(
  favouriteId: string | null,
  deps: HeartbeatDeps,
  seen: SeenRequests,
  target: EventTarget = window,
): () => void {
  let stopped = false;
  const pass = async () => {
    try {
      await deps.beat(favouriteId);
      const requests = await deps.list();
      if (stopped || !Array.isArray(requests)) {
        return;
      }
      deps.setWaiting(requests.length);
      for (const request of requests) {
        if (!seen.has(request.id)) {
          seen.add(request.id);
          deps.arrived(request.id);
        }
      }
    } catch {
      // The next beat tries again.
    }
  };
  const onChanged = () => void pass();
  void pass();
  const timer = setInterval(onChanged, HEARTBEAT_INTERVAL_MS);
  target.addEventListener(MCP_CLEANUP_CHANGED, onChanged);
  return () => {
    stopped = true;
    clearInterval(timer);
    target.removeEventListener(MCP_CLEANUP_CHANGED, onChanged);
  };
}
