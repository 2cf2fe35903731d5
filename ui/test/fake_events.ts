// The `events` member of a plugin context for tests: handlers by event name,
// and `emit` to send an event to them as the host would.
export function fakeEvents() {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  return {
    events: {
      on(event: string, handler: (payload: unknown) => void) {
        const set = handlers.get(event) ?? new Set();
        set.add(handler);
        handlers.set(event, set);
        return { dispose: () => set.delete(handler) };
      },
    },
    emit: (event: string, payload: unknown = null) => handlers.get(event)?.forEach((handler) => handler(payload)),
  };
}
