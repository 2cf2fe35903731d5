// The bridge every part of the interface uses to reach the back end. Features
// call the named wrappers built on these (core.ts, calendar.ts, platform.ts),
// never the transport.
import { connect, type AnswerReader, type EventCallback, type PageAddresses, type Transport, type Unlisten } from './transport';

export type { AnswerReader, EventCallback, PageAddresses, Transport, Unlisten };

let transport: Transport | null = null;

// Replaces the transport (unit tests hand in a fake); null reconnects to the
// document on the next call.
export function useTransport(next: Transport | null): void {
  transport = next;
}

function current(): Transport {
  transport ??= connect(document);
  return transport;
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>, read?: AnswerReader<T>): Promise<T> {
  return current().invoke<T>(cmd, args, read);
}

export function listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<Unlisten> {
  return current().listen<T>(event, callback);
}

export function shellAvailable(): boolean {
  return current().available;
}

export function automationMode(): boolean {
  return current().automation;
}

export function pageAddresses(): PageAddresses {
  return current().addresses;
}
