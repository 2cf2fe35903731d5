// Everything that reads a container's executed keys or writes the
// container runs through one queue per container, so two passes never read
// the same key set and a save never overwrites a log entry it did not see.
// Writes re-read the container and retry on a lost race.
import { errorText } from '../../../common/errors';
import { parseProps } from '../../../common/work/records';
import type { AutomationData, EngineObject, KeyValueStorage } from './ports';
import { LOG_KEY, LOG_LIMIT, readLog, type LogEntry } from './rules';
import { storedRunKeys } from './run';

export const WRITE_TRIES = 5;

export function isConflict(error: unknown): boolean {
  return errorText(error).toLowerCase().includes('conflict');
}

export class ContainerQueue {
  private readonly tails = new Map<string, Promise<unknown>>();

  // Runs `task` after every earlier task of `containerId` settled.
  run<T>(containerId: string, task: () => Promise<T>): Promise<T> {
    const previous = this.tails.get(containerId) ?? Promise.resolve();
    const next = previous.then(task, task);
    const settled = next.then(
      () => undefined,
      () => undefined,
    );
    this.tails.set(containerId, settled);
    void settled.then(() => {
      if (this.tails.get(containerId) === settled) {
        this.tails.delete(containerId);
      }
    });
    return next;
  }

  // Settles once every task queued so far has.
  async idle(): Promise<void> {
    while (this.tails.size > 0) {
      await Promise.all(this.tails.values());
    }
  }
}

// Re-reads the container and writes `change(props)` over it with its
// `updated_at`; a lost race tries again on a fresh read, up to WRITE_TRIES.
// `change` answering null writes nothing.
export async function writeContainer(
  data: AutomationData,
  containerId: string,
  change: (props: Record<string, unknown>, container: EngineObject) => Record<string, unknown> | null,
  fallback?: EngineObject,
): Promise<EngineObject | null> {
  let lastError: unknown = null;
  for (let attempt = 0; attempt < WRITE_TRIES; attempt += 1) {
    let container: EngineObject | null;
    try {
      container = await data.objects.get(containerId);
    } catch (error) {
      container = null;
      lastError = error;
    }
    container ??= attempt === 0 ? (fallback ?? null) : null;
    if (container === null) {
      throw lastError ?? new Error(`Object not found: ${containerId}`);
    }
    const props = change(parseProps(container.props), container);
    if (props === null) {
      return container;
    }
    try {
      return await data.objects.update(containerId, { props: JSON.stringify(props) }, container.updated_at);
    } catch (error) {
      if (!isConflict(error)) {
        throw error;
      }
      lastError = error;
    }
  }
  throw lastError;
}

// The key of a run that must not repeat once it left the log.
function lastingKey(entry: LogEntry): boolean {
  return (entry.event === 'date_reached' || entry.event === 'recurring') && entry.status !== 'skipped' && typeof entry.executionKey === 'string';
}

// The lasting keys of a stored log (kept when the log is cleared).
export function lastingKeys(stored: unknown): string[] {
  return readLog(stored).filter(lastingKey).map((entry) => entry.executionKey);
}

// Puts `entries` in front of the stored log, cut to LOG_LIMIT; the lasting
// keys of entries cut off go to `dropped`.
export function prependLog(stored: unknown, entries: readonly LogEntry[], dropped?: (keys: string[]) => void): LogEntry[] {
  const merged = [...entries, ...readLog(stored)];
  const kept = merged.slice(0, LOG_LIMIT);
  if (dropped !== undefined && merged.length > LOG_LIMIT) {
    dropped(merged.slice(LOG_LIMIT).filter(lastingKey).map((entry) => entry.executionKey));
  }
  return kept;
}

export const KEY_STORE = 'executedKeys';
export const KEY_STORE_LIMIT = 20000;

// Keys of date and schedule runs that left a container's log, in page-local
// storage: [container id, key] pairs, oldest first, at most KEY_STORE_LIMIT.
// Reading and writing tolerate a missing or malformed value and storage errors.
export class KeyArchive {
  private pairs: Array<[string, string]> | null = null;

  constructor(private readonly storage: KeyValueStorage | null) {}

  private load(): Array<[string, string]> {
    if (this.pairs !== null) {
      return this.pairs;
    }
    const stored = this.read();
    this.pairs = stored;
    return stored;
  }

  private read(): Array<[string, string]> {
    try {
      const value = this.storage?.get(KEY_STORE);
      if (!Array.isArray(value)) {
        return [];
      }
      return value.filter((pair): pair is [string, string] => Array.isArray(pair) && typeof pair[0] === 'string' && typeof pair[1] === 'string');
    } catch {
      return [];
    }
  }

  keys(containerId: string): string[] {
    return this.load()
      .filter(([container]) => container === containerId)
      .map(([, key]) => key);
  }

  add(containerId: string, keys: readonly string[]): void {
    if (keys.length === 0) {
      return;
    }
    // A key archived again counts as new: it moves to the end.
    const again = new Set(keys);
    const kept = this.load().filter(([container, key]) => container !== containerId || !again.has(key));
    const pairs = [...kept, ...[...again].map((key): [string, string] => [containerId, key])];
    this.pairs = pairs.slice(Math.max(0, pairs.length - KEY_STORE_LIMIT));
    try {
      this.storage?.set(KEY_STORE, this.pairs);
    } catch {
      // Storage full or gone: the keys still hold for this activation.
    }
  }
}

// The keys that prevent a rerun in a container: its log's, this
// activation's and the archived ones.
export class ExecutedKeys {
  private readonly memory = new Map<string, Set<string>>();
  // Entries whose log write failed for good, written with the next batch.
  private readonly unwritten = new Map<string, LogEntry[]>();

  constructor(private readonly archive: KeyArchive) {}

  read(containerId: string, containerProps: Readonly<Record<string, unknown>>): Set<string> {
    const keys = new Set<string>(this.memory.get(containerId));
    for (const entry of readLog(containerProps[LOG_KEY])) {
      if (typeof entry.executionKey === 'string') {
        keys.add(entry.executionKey);
      }
    }
    for (const key of this.archive.keys(containerId)) {
      keys.add(key);
    }
    // The container's own schedule runs carry their keys in its props.
    for (const key of storedRunKeys(containerProps)) {
      keys.add(key);
    }
    return keys;
  }

  remember(containerId: string, keys: Iterable<string>): void {
    const set = this.memory.get(containerId) ?? new Set<string>();
    for (const key of keys) {
      set.add(key);
    }
    this.memory.set(containerId, set);
  }

  archiveDropped(containerId: string, keys: readonly string[]): void {
    this.archive.add(containerId, keys);
  }

  // `entries` with those a failed write left behind, which it hands over.
  takeUnwritten(containerId: string, entries: readonly LogEntry[]): LogEntry[] {
    const left = this.unwritten.get(containerId) ?? [];
    this.unwritten.delete(containerId);
    return [...entries, ...left];
  }

  // Keeps entries that could not be written for the next write, and their
  // lasting keys in case that never comes.
  keepUnwritten(containerId: string, entries: readonly LogEntry[]): void {
    this.unwritten.set(containerId, [...entries, ...(this.unwritten.get(containerId) ?? [])]);
    this.archive.add(containerId, entries.filter(lastingKey).map((entry) => entry.executionKey));
  }
}

// Writes `entries` in front of the container's log; nothing for an empty
// batch. `change` may alter other members in the same write.
export async function writeLogEntries(
  data: AutomationData,
  containerId: string,
  entries: readonly LogEntry[],
  keys: ExecutedKeys,
  change?: (props: Record<string, unknown>) => void,
): Promise<void> {
  keys.remember(
    containerId,
    entries.filter((entry) => entry.status !== 'skipped').map((entry) => entry.executionKey),
  );
  const batch = keys.takeUnwritten(containerId, entries);
  if (batch.length === 0 && change === undefined) {
    return;
  }
  try {
    await writeContainer(data, containerId, (props) => {
      change?.(props);
      if (batch.length > 0) {
        props[LOG_KEY] = prependLog(props[LOG_KEY], batch, (dropped) => keys.archiveDropped(containerId, dropped));
      }
      return props;
    });
  } catch (error) {
    keys.keepUnwritten(containerId, batch);
    throw error;
  }
}
