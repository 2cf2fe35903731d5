// Page scripts of the window benchmarks that may run for minutes on a busy machine: seeding
// batches, and measuring loops whose many samples each take longer when the cores are shared.
import { SESSION_TIMEOUT_MS } from '../../tests/e2e/lib/harness.mjs';

// Long enough for a loaded two-core machine with a build running beside the window.
const LONG_SCRIPT_TIMEOUT_MS = 600_000;

// Runs one asynchronous page script (its last argument is WebDriver's `done`) under the long
// time-out, then gives the session its usual script time-out back.
export async function runLongScript(app, script, ...args) {
  await app.driver.manage().setTimeouts({ script: LONG_SCRIPT_TIMEOUT_MS });
  try {
    return await app.driver.executeAsyncScript(script, ...args);
  } finally {
    await app.driver.manage().setTimeouts({ script: SESSION_TIMEOUT_MS });
  }
}
