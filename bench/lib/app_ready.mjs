// Start-up figures of the real window: the time from the page's navigation start to the
// shell's "app.ready" performance mark, read after a reload.
import { testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median } from './figures.mjs';

const READY_MARK = 'corvane:app-ready';
const WAIT_MS = 30_000;

// Reloads the page and answers the time from navigation start to "app.ready".
export async function readyAfterReload(app) {
  await app.driver.navigate().refresh();
  await app.driver.wait(
    async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal),
    WAIT_MS,
  );
  return app.driver.wait(
    async () => app.driver.executeScript(`return performance.getEntriesByName(arguments[0])[0]?.startTime ?? false`, READY_MARK),
    WAIT_MS,
    'the page did not reach app.ready',
  );
}

// The median of `runs` reloads, after one reload that warms up.
export async function medianReady(app, runs) {
  await readyAfterReload(app);
  const times = [];
  for (let run = 0; run < runs; run += 1) {
    times.push(await readyAfterReload(app));
  }
  return median(times);
}
