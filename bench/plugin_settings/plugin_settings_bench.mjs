// Opening Settings → Plugins (run through bench/plugin_settings/run.sh).
//
// Each sample shows the "About" section, then clicks "Plugins". The list draws its first screenful
// of rows (32) at once and the rest in the next frame. Two times are taken from the click: until the
// first screen is drawn and laid out (read at once, so frame timing does not round it; the goal is
// checked on this one), and until every row is there and laid out, one frame or more later.
// The baseline lists the 14 built-ins; then 50 packages are installed, registered, trusted and
// switched on, the page reloads, and the same is measured again.
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { readyAfterReload } from '../lib/app_ready.mjs';
import { installPlugins } from '../lib/bench_plugins.mjs';
import { ratioLine, trimmedMean } from '../lib/figures.mjs';

const RUNS = Number(process.env.PLUGIN_SETTINGS_BENCH_RUNS ?? 41);
const PLUGINS = 50;
const BUILTINS = 14;
const GOAL_RATIO = 1.3;

const FIRST_ROWS = 32;

// One sample: [ms from the click on "Plugins" until its first screen is drawn and laid out, ms until all `rows` rows are there].
const OPEN_PLUGINS = `
const [rows, first, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
(async () => {
  if (document.querySelector('.core-settings-shell') === null) {
    document.querySelector('.core-sidebar-utilities [data-utility="settings"]').click();
    while (document.querySelector('[data-settings-section="about"]') === null) await frame();
  }
  document.querySelector('[data-settings-section="about"]').click();
  while (document.querySelector('.core-plugin-row') !== null) await frame();
  await frame();
  const start = performance.now();
  document.querySelector('[data-settings-section="plugins"]').click();
  while (document.querySelectorAll('.core-plugin-row').length < Math.min(rows, first)) await Promise.resolve();
  // Style and layout of what was drawn, without waiting for the frame clock.
  void document.body.offsetHeight;
  const shown = performance.now() - start;
  // The rest of the rows come with the next frame; both sizes wait for it.
  do await frame(); while (document.querySelectorAll('.core-plugin-row').length < rows);
  void document.body.offsetHeight;
  done([shown, performance.now() - start]);
})().catch(() => done([-1, -1]));
`;

async function timeOpen(app, rows) {
  const shown = [];
  const complete = [];
  // The first opening warms up and is not counted.
  for (let run = 0; run <= RUNS; run += 1) {
    const [first, all] = await app.driver.executeAsyncScript(OPEN_PLUGINS, rows, FIRST_ROWS);
    if (first < 0) {
      throw new Error('Settings → Plugins did not open');
    }
    if (run > 0) {
      shown.push(first);
      complete.push(all);
    }
  }
  return { shown: trimmedMean(shown), complete: trimmedMean(complete) };
}

const app = await startApp('plugin-settings-bench');
try {
  await readyAfterReload(app);
  const none = await timeOpen(app, BUILTINS);
  await installPlugins(app, PLUGINS, {
    onload: () => `onload(context) {
    context.commands.register({ id: 'hello', name: 'Say hello', execute: () => 'hello' });
  },`,
  });
  await readyAfterReload(app);
  const fifty = await timeOpen(app, BUILTINS + PLUGINS);
  await app.screenshot('fifty-plugins');
  const ratio = none.shown > 0 ? fifty.shown / none.shown : Infinity;
  console.log(`click on "Plugins" to its first screen drawn and laid out, and to every row, mean of ${RUNS} without the slowest tenth`);
  console.log(ratioLine('first screen', 12, { name: `${PLUGINS} plugins`, ms: fifty.shown }, { name: 'none', ms: none.shown }));
  console.log(ratioLine('every row', 12, { name: `${PLUGINS} plugins`, ms: fifty.complete }, { name: 'none', ms: none.complete }));
  console.log(`goal: ratio at most ${GOAL_RATIO} — ${ratio <= GOAL_RATIO ? 'met' : 'missed'}`);
} finally {
  await app.stop();
  app.home.remove();
}
