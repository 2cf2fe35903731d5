// What the query blocks of one plugin context share: the live blocks of
// each note, the results of the last 15 seconds, the one queue every run
// waits in, and the watch on workspace changes that tells a block to run
// again. No DOM.
import type { PluginType } from '../../plugins/corvane-plugin-api';
import type { Dependencies, Outcome } from './run';

export const LIVE_BLOCKS_PER_NOTE = 8;
export const CACHE_MS = 15_000;
// Changes that arrive within this pause are handled together.
export const CHANGE_PAUSE_MS = 400;
// The key of the blocks of a note whose id is not known.
export const NO_NOTE = '-';

export interface LiveBlock {
  readonly noteKey: string;
  readonly source: string;
  // What its shown result read; null while its first run is under way.
  dependencies: Dependencies | null;
  // Runs it again, keeping what it shows until the answer is drawn.
  refresh(): void;
}

interface CacheEntry {
  outcome: Outcome;
  at: number;
  dependencies: Dependencies;
}

// The changes seen during one pause: how many "workspace.changed" events,
// and the objects that object events named. Each object event comes with a
// workspace change of its own; changes without one are "bare" (relations,
// types, agents, another program) and may touch any block.
export interface ChangeBatch {
  workspaceChanges: number;
  objects: { id: string; type: string }[];
}

interface Subscribable {
  on(event: string, handler: (payload: unknown) => void): { dispose(): void };
}

const OBJECT_EVENTS = ['object.created', 'object.updated', 'object.trashed'];

function bare(batch: ChangeBatch): boolean {
  return batch.workspaceChanges > batch.objects.length;
}

function touches(dependencies: Dependencies, batch: ChangeBatch): boolean {
  if (bare(batch)) {
    return true;
  }
  return batch.objects.some(
    (object) => dependencies.types.has(object.type) || dependencies.ids.has(object.id) || (dependencies.parentHere && object.id === dependencies.noteId),
  );
}

function cacheKey(noteKey: string, source: string): string {
  return `${noteKey}\n${source}`;
}

export class QueryRuntime {
  private readonly cache = new Map<string, CacheEntry>();
  private readonly live = new Map<string, LiveBlock[]>();
  private tail: Promise<unknown> = Promise.resolve();
  // The workspace's types as last read; types change only in bare changes.
  private typeList: Promise<readonly PluginType[]> | null = null;
  private pending: ChangeBatch = { workspaceChanges: 0, objects: [] };
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly clock: () => number = Date.now) {}

  register(block: LiveBlock): void {
    const blocks = this.live.get(block.noteKey) ?? [];
    blocks.push(block);
    this.live.set(block.noteKey, blocks);
  }

  unregister(block: LiveBlock): void {
    const blocks = this.live.get(block.noteKey);
    const index = blocks?.indexOf(block) ?? -1;
    if (blocks === undefined || index < 0) {
      return;
    }
    blocks.splice(index, 1);
    if (blocks.length === 0) {
      this.live.delete(block.noteKey);
    }
  }

  // The block's place among its note's live blocks, from 1; 0 when it is
  // not live.
  rank(block: LiveBlock): number {
    return (this.live.get(block.noteKey)?.indexOf(block) ?? -1) + 1;
  }

  liveCount(noteKey: string): number {
    return this.live.get(noteKey)?.length ?? 0;
  }

  // A result for the note and text younger than 15 seconds; older ones go.
  cached(noteKey: string, source: string): CacheEntry | null {
    this.sweep();
    return this.cache.get(cacheKey(noteKey, source)) ?? null;
  }

  store(noteKey: string, source: string, outcome: Outcome, dependencies: Dependencies): void {
    this.sweep();
    this.cache.set(cacheKey(noteKey, source), { outcome, at: this.clock(), dependencies });
  }

  // The workspace's types, read again after a bare change or a failed read.
  types(read: () => Promise<readonly PluginType[]>): Promise<readonly PluginType[]> {
    if (this.typeList === null) {
      const reading = read();
      this.typeList = reading;
      reading.catch(() => {
        if (this.typeList === reading) {
          this.typeList = null;
        }
      });
    }
    return this.typeList;
  }

  // Runs `job` once every job queued before it has settled.
  enqueue(job: () => Promise<void>): Promise<void> {
    const run = this.tail.then(job, job);
    this.tail = run.catch(() => undefined);
    return run;
  }

  // Follows workspace changes until the answer is disposed.
  watch(events: Subscribable): { dispose(): void } {
    const subscriptions = [
      events.on('workspace.changed', () => {
        this.pending.workspaceChanges += 1;
        this.schedule();
      }),
      ...OBJECT_EVENTS.map((name) =>
        events.on(name, (payload) => {
          const { id, type } = (payload ?? {}) as { id?: unknown; type?: unknown };
          if (typeof id === 'string' && typeof type === 'string') {
            this.pending.objects.push({ id, type });
          }
        }),
      ),
    ];
    return {
      dispose: () => {
        for (const subscription of subscriptions) {
          subscription.dispose();
        }
        if (this.timer !== null) {
          clearTimeout(this.timer);
          this.timer = null;
        }
      },
    };
  }

  // Drops the results a batch of changes may have made wrong and runs again
  // the live blocks it touches, and those still waiting for a first answer.
  changed(batch: ChangeBatch): void {
    if (bare(batch)) {
      this.typeList = null;
    }
    for (const [key, entry] of this.cache) {
      if (touches(entry.dependencies, batch)) {
        this.cache.delete(key);
      }
    }
    for (const blocks of Array.from(this.live.values())) {
      for (const block of blocks.slice(0, LIVE_BLOCKS_PER_NOTE)) {
        if (block.dependencies === null || touches(block.dependencies, batch)) {
          block.refresh();
        }
      }
    }
  }

  private schedule(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      const batch = this.pending;
      this.pending = { workspaceChanges: 0, objects: [] };
      this.changed(batch);
    }, CHANGE_PAUSE_MS);
  }

  private sweep(): void {
    const now = this.clock();
    for (const [key, entry] of this.cache) {
      if (now - entry.at >= CACHE_MS) {
        this.cache.delete(key);
      }
    }
  }
}
