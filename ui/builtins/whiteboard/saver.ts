// Saving an open board: each change restarts a 450 ms wait, after which the
// whole document is written over the last known `updated_at`. Another
// writer's change ("conflict", a rename for one) is answered by writing
// again over the fresh stamp: the board on screen wins, and the other copy
// stays in the object's history. Other failures keep the document and are
// retried on the next change or on leaving.
import { errorText } from '../../common/errors';
import type { PluginObject } from '../../plugins/corvane-plugin-api';
import { boardText } from './commands';
import type { BoardDocument } from './board';

export const SAVE_DELAY_MS = 450;
// Rounds of "conflict" answered before the failure is shown.
const CONFLICT_RETRIES = 3;

export interface SaverData {
  get(id: string): Promise<PluginObject | null>;
  update(id: string, changes: { content: string }, expectedUpdatedAt?: number): Promise<PluginObject>;
}

export interface SaverEvents {
  // The board object was made (a container's board is made at its first change).
  created?(object: PluginObject): void;
  // The save went through; the host is told the data changed.
  saved(object: PluginObject): void;
  // The error text of the last failed save, '' once one succeeds.
  failed(message: string): void;
}

export class BoardSaver {
  private board: BoardDocument | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running: Promise<void> | null = null;
  private changed = false;

  // `objectId` null: no board object exists yet, and `ensure` makes (or
  // finds) it before the first write.
  constructor(
    private objectId: string | null,
    private updatedAt: number,
    private readonly data: SaverData,
    private readonly events: SaverEvents,
    private readonly ensure?: () => Promise<PluginObject>,
  ) {}

  get dirty(): boolean {
    return this.changed;
  }

  get lastUpdatedAt(): number {
    return this.updatedAt;
  }

  change(board: BoardDocument): void {
    this.board = board;
    this.changed = true;
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flush();
    }, SAVE_DELAY_MS);
  }

  // Writes a waiting change now; resolves when nothing is left to write
  // (or the write failed and was reported).
  async flush(): Promise<void> {
    this.clearTimer();
    while (this.running !== null) {
      await this.running;
    }
    if (!this.changed || this.board === null) {
      return;
    }
    this.running = this.write(this.board).finally(() => {
      this.running = null;
    });
    await this.running;
  }

  dispose(): void {
    this.clearTimer();
  }

  private clearTimer(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
  }

  private async write(board: BoardDocument): Promise<void> {
    const content = boardText(board);
    this.changed = false;
    try {
      if (this.objectId === null) {
        if (this.ensure === undefined) {
          throw new Error('not_found');
        }
        const made = await this.ensure();
        this.objectId = made.id;
        this.updatedAt = made.updated_at;
        this.events.created?.(made);
      }
      const id = this.objectId;
      let saved: PluginObject | null = null;
      for (let round = 0; saved === null; round += 1) {
        try {
          saved = await this.data.update(id, { content }, this.updatedAt);
        } catch (error) {
          if (errorText(error) !== 'conflict' || round >= CONFLICT_RETRIES) {
            throw error;
          }
          const fresh = await this.data.get(id);
          if (fresh === null) {
            throw new Error('not_found');
          }
          this.updatedAt = fresh.updated_at;
        }
      }
      this.updatedAt = saved.updated_at;
      this.events.failed('');
      this.events.saved(saved);
    } catch (error) {
      // A newer change made during the write is already marked; this one
      // is marked again so the next change or leaving retries it.
      if (this.board === board) {
        this.changed = true;
      }
      this.events.failed(errorText(error));
    }
  }
}
