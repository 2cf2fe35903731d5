// The panel's saves: an edit is saved SAVE_DELAY_MS after the last change,
// merged per key into the props the store holds at that moment, with the
// object's fresh `updated_at`, and tried once more after a "conflict".
// `flush` saves a waiting edit at once (another object, unmount, quit).
import { errorText } from '../../common/errors';
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import type { PropertiesData } from './data';
import { parseProps, type Props } from './fields';

export const SAVE_DELAY_MS = 450;
export const CONFLICT_MESSAGE = 'This record changed somewhere else. Reopen it to see the current values.';
export const NOT_FOUND_MESSAGE = 'Object not found.';
const SAVE_ATTEMPTS = 2;

export interface PendingEdit {
  objectId: string;
  base: Props;
  next: Props;
}

export interface SaverEvents {
  // A save ended well with `object` as stored; `last` when no edit waits
  // and no other save runs, so the shown values may become its props.
  saved(object: PluginObject, last: boolean): void;
  failed(message: string): void;
  // The number of running saves changed.
  busy(running: number): void;
}

function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// `current` with every key that differs between `base` and `next` set to
// its next value (or removed when that is undefined); other keys untouched.
export function mergeProps(current: Props, base: Props, next: Props): Props {
  const merged: Props = { ...current };
  for (const key of new Set([...Object.keys(base), ...Object.keys(next)])) {
    if (same(base[key], next[key])) {
      continue;
    }
    if (next[key] === undefined) {
      delete merged[key];
    } else {
      merged[key] = next[key];
    }
  }
  return merged;
}

export class PanelSaver {
  private pending: PendingEdit | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = 0;
  private readonly inFlight = new Set<Promise<void>>();

  constructor(
    private readonly data: PropertiesData,
    private readonly events: SaverEvents,
  ) {}

  get hasPending(): boolean {
    return this.pending !== null;
  }

  get runningSaves(): number {
    return this.running;
  }

  // Remembers the edit and (re)starts the delay.
  edit(edit: PendingEdit): void {
    this.pending = edit;
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.saveNow();
    }, SAVE_DELAY_MS);
  }

  // Saves a waiting edit now and resolves once every save has ended.
  async flush(): Promise<void> {
    this.clearTimer();
    if (this.pending !== null) {
      void this.saveNow();
    }
    await Promise.all([...this.inFlight]);
  }

  private clearTimer(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
  }

  private saveNow(): Promise<void> {
    const edit = this.pending;
    if (edit === null) {
      return Promise.resolve();
    }
    this.pending = null;
    this.running += 1;
    this.events.busy(this.running);
    const run = this.save(edit).finally(() => {
      this.running -= 1;
      this.inFlight.delete(run);
      this.events.busy(this.running);
    });
    this.inFlight.add(run);
    return run;
  }

  private async save(edit: PendingEdit): Promise<void> {
    for (let attempt = 1; attempt <= SAVE_ATTEMPTS; attempt += 1) {
      try {
        const object = await this.data.objects.get(edit.objectId);
        if (object === null) {
          this.events.failed(NOT_FOUND_MESSAGE);
          return;
        }
        const merged = mergeProps(parseProps(object.props), edit.base, edit.next);
        const saved = await this.data.objects.update(edit.objectId, { props: JSON.stringify(merged) }, object.updated_at);
        this.events.saved(saved, this.pending === null && this.running === 1);
        return;
      } catch (error) {
        const message = errorText(error);
        if (!message.includes('conflict')) {
          this.events.failed(message);
          return;
        }
        if (attempt === SAVE_ATTEMPTS) {
          this.events.failed(CONFLICT_MESSAGE);
        }
      }
    }
  }
}
