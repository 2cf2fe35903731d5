// Host events for a fake plugin context: `on` as the context offers it, and
// `emit` to send an event to the handlers registered for it.
export function hostEvents() {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  return {
    on(event: string, handler: (payload: unknown) => void) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return { dispose: () => set.delete(handler) };
    },
    emit(event: string, payload: unknown = null) {
      handlers.get(event)?.forEach((handler) => handler(payload));
    },
  };
}

// Fills "{name}" placeholders, as the interface's translation does for English.
export function englishT(text: string, values: Record<string, unknown> = {}): string {
  return text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
}
