// When the update banner checks: 8 seconds after start, then every hour,
// and when the page becomes visible or the window gains focus while the last
// check started more than 15 minutes ago. The clock and timers are handed
// in, so the schedule is a plain function of them.

export const FIRST_CHECK_MS = 8_000;
export const CHECK_EVERY_MS = 3_600_000;
export const RECHECK_AFTER_MS = 900_000;

export interface Timers {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const realTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

export interface CheckSchedule {
  // The page became visible or the window gained focus.
  woke(): void;
  stop(): void;
}

// Starts the schedule; `check` is called at each due time.
export function startCheckSchedule(check: () => void, timers: Timers = realTimers): CheckSchedule {
  let lastStart: number | null = null;
  const run = () => {
    lastStart = timers.now();
    check();
  };
  let interval: unknown = null;
  const first = timers.setTimeout(() => {
    run();
    interval = timers.setInterval(run, CHECK_EVERY_MS);
  }, FIRST_CHECK_MS);
  return {
    woke() {
      if (lastStart !== null && timers.now() - lastStart > RECHECK_AFTER_MS) {
        run();
      }
    },
    stop() {
      timers.clearTimeout(first);
      if (interval !== null) {
        timers.clearInterval(interval);
      }
    },
  };
}

// Whether the banner offers `available` given the dismissed version.
export function bannerShows(available: string | null, dismissed: string | null): boolean {
  return available !== null && available !== dismissed;
}
