// A transport for unit tests: commands answer from a table of handlers, every
// call is recorded, and events are delivered by `emit`.
import { useTransport } from '../bridge';
import type { EventCallback, PageAddresses, Transport } from '../bridge/transport';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge extends Transport {
  readonly calls: { cmd: string; args: Record<string, unknown> }[];
  // Sets (or replaces) the answer of a command. A handler that throws makes
  // the invoke reject with the thrown value's text (as the shell rejects with
  // the command's error text); one that returns a promise is awaited.
  on(cmd: string, handler: Handler): void;
  emit(event: string, payload: unknown): void;
  // Calls of one command, in order.
  callsOf(cmd: string): Record<string, unknown>[];
}

// The addresses a fake shell reports: test hosts only.
export const FAKE_ADDRESSES: Readonly<PageAddresses> = {
  issueTracker: 'https://code.test/corvane/corvane/issues/new',
  repository: 'https://code.test/corvane/corvane',
  pluginApiDocs: 'https://docs.test/plugin-api',
  languageCatalogue: 'https://updates.test/languages/index.json',
  codeHost: 'code.test',
  pluginCatalogue: 'http://updates.test/plugins/index.json',
  themeCatalogue: 'http://updates.test/themes/index.json',
  officialOwner: 'corvane',
};

export function fakeBridge(handlers: Record<string, Handler> = {}, install = true): FakeBridge {
  const table = new Map<string, Handler>(Object.entries(handlers));
  const listeners = new Map<string, Set<EventCallback>>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let nextId = 1;

  async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    // Arguments cross the relay as JSON, so undefined members vanish here too.
    const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    calls.push({ cmd, args: sent });
    const handler = table.get(cmd);
    if (handler === undefined) {
      throw `Command ${cmd} not found`;
    }
    try {
      return (await handler(sent)) as T;
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
  }

  const bridge: FakeBridge = {
    available: true,
    automation: false,
    addresses: { ...FAKE_ADDRESSES },
    calls,
    invoke,
    async listen<T>(event: string, callback: EventCallback<T>) {
      const set = listeners.get(event) ?? new Set<EventCallback>();
      listeners.set(event, set);
      set.add(callback as EventCallback);
      return async () => {
        set.delete(callback as EventCallback);
      };
    },
    on(cmd, handler) {
      table.set(cmd, handler);
    },
    emit(event, payload) {
      for (const callback of listeners.get(event) ?? []) {
        callback({ event, id: nextId++, payload });
      }
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
  if (install) {
    useTransport(bridge);
  }
  return bridge;
}
