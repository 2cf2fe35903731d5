// The last request to open Settings → Plugins with a plugin selected (from a
// plugin's openPluginSettings): the shell records it with its time, and the
// list selects that plugin when it next draws. A switch click that arrives
// within SWITCH_GUARD_MS of the request is ignored: it is the click that
// opened the section.
export const SWITCH_GUARD_MS = 500;

export interface SelectRequest {
  pluginId: string;
  at: number;
}

let last: SelectRequest | null = null;

export function recordSelectRequest(pluginId: string, at: number): void {
  last = { pluginId, at };
}

export function lastSelectRequest(): SelectRequest | null {
  return last;
}

// The request once the list has acted on it (the guard time stays).
export function takeSelectRequest(): string | null {
  const pluginId = last?.pluginId ?? null;
  if (last !== null) {
    last = { pluginId: '', at: last.at };
  }
  return pluginId === '' ? null : pluginId;
}

export function switchGuarded(now: number): boolean {
  return last !== null && now - last.at < SWITCH_GUARD_MS;
}
