// Fills the workspace of a benchmark's window through the page's bridge.
import { testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { runLongScript } from './long_script.mjs';

// Calls sent side by side in one page script. Smaller batches keep each script short on a
// busy machine; the long script time-out is what bounds a batch, not the session's own.
export const SEED_BATCH = 100;

// Creates `drafts` (create_object's arguments) in order, each batch as one page script whose
// creates run side by side; answers the created objects' ids in order.
export async function createObjects(app, drafts) {
  const ids = [];
  for (let start = 0; start < drafts.length; start += SEED_BATCH) {
    const answer = await runLongScript(
      app,
      `const [global, batch, done] = arguments;
       Promise.all(batch.map((args) => window[global].invoke('create_object', args))).then(
         (made) => done({ ok: true, ids: made.map((o) => o.id) }),
         (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
      testGlobal,
      drafts.slice(start, start + SEED_BATCH),
    );
    if (!answer.ok) {
      throw new Error(`create_object failed: ${answer.error}`);
    }
    ids.push(...answer.ids);
  }
  return ids;
}
