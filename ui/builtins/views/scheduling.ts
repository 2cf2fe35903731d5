// The timing pieces of the views surface: live refresh that coalesces bursts
// of events into one reload, and one queue per container through which
// every container write runs in order.

export const RELOAD_DELAY_MS = 50;

// Schedules reloads: an event asks for one `delayMs` later (events in that
// time share it); one reload runs at a time, and events during it ask for
// exactly one more after it.
export class ReloadScheduler {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private again = false;
  private generation = 0;

  constructor(
    private readonly reload: () => Promise<void>,
    private readonly delayMs: number = RELOAD_DELAY_MS,
  ) {}

  request(): void {
    if (this.running) {
      this.again = true;
      return;
    }
    if (this.timer === null) {
      this.timer = setTimeout(() => {
        this.timer = null;
        void this.run(this.generation);
      }, this.delayMs);
    }
  }

  // Drops the pending reload and any queued one (a change of view or container).
  cancel(): void {
    this.generation += 1;
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    this.again = false;
  }

  private async run(generation: number): Promise<void> {
    if (generation !== this.generation) {
      return;
    }
    this.running = true;
    try {
      await this.reload();
    } catch {
      // The reload shows its own error; the next event tries again.
    } finally {
      this.running = false;
    }
    if (this.again && generation === this.generation) {
      this.again = false;
      this.request();
    }
  }
}

// Runs tasks one after another in the order they were added; a failing task
// does not stop the ones after it.
export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.tail.then(task, task);
    this.tail = result.catch(() => undefined);
    return result;
  }
}

// Hands out load numbers; only the latest load's answer may be shown, or,
// for views whose loads all read after the change they follow, any answer
// newer than the one shown (`showIfNewer`).
export class LoadSequence {
  private latest = 0;
  private shown = 0;

  next(): number {
    this.latest += 1;
    return this.latest;
  }

  isLatest(number: number): boolean {
    return number === this.latest;
  }

  // Marks the load's answer as shown unless a later one already is: an
  // earlier load that ends first is shown until the later one comes.
  showIfNewer(number: number): boolean {
    if (number <= this.shown) {
      return false;
    }
    this.shown = number;
    return true;
  }

  // Whether a later load's answer is shown already.
  isShownLater(number: number): boolean {
    return number < this.shown;
  }
}
