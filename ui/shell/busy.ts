// The busy counter: long operations count themselves in and out, and "busy"
// shows only once the count has stayed above zero for BUSY_DELAY_MS, so quick
// operations never flash it.
export const BUSY_DELAY_MS = 150;

export class BusyCounter {
  private count = 0;
  private shown = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly listeners = new Set<() => void>();

  visible(): boolean {
    return this.shown;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  // Runs `operation` counted as busy; the count drops however it ends.
  async run<T>(operation: () => Promise<T>): Promise<T> {
    this.enter();
    try {
      return await operation();
    } finally {
      this.leave();
    }
  }

  private enter(): void {
    this.count += 1;
    if (this.count === 1) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.setShown(true);
      }, BUSY_DELAY_MS);
    }
  }

  private leave(): void {
    this.count = Math.max(0, this.count - 1);
    if (this.count === 0) {
      if (this.timer !== null) {
        clearTimeout(this.timer);
        this.timer = null;
      }
      this.setShown(false);
    }
  }

  private setShown(next: boolean): void {
    if (this.shown !== next) {
      this.shown = next;
      for (const listener of [...this.listeners]) {
        listener();
      }
    }
  }
}

export const busy = new BusyCounter();
