// One update install at a time. The banner's "Update now" and the updates
// section's "Download and install" both go through here: the back end hands
// the pending update to the first install only, so a second press joins the
// install in flight instead of starting another one.
import { installUpdate } from '../../bridge/core';

export class UpdateInstaller {
  private running: Promise<void> | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly install: () => Promise<void> = installUpdate) {}

  get installing(): boolean {
    return this.running !== null;
  }

  // Starts the install, or answers the one already running.
  run(): Promise<void> {
    if (this.running === null) {
      this.running = this.install().finally(() => {
        this.running = null;
        this.notify();
      });
      this.notify();
    }
    return this.running;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      listener();
    }
  }
}

// The page's one installer.
export const updateInstaller = new UpdateInstaller();
