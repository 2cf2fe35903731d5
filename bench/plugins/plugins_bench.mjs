// Start-up with installed plugins (run through bench/plugins/run.sh).
//
// Each sample reloads the page and reads the "app.ready" performance mark: its start time is the
// time since the navigation started. The baseline has no plugin installed; then 20 packages are
// written into the plugins folder, registered, trusted (the warnings answered through the dialog
// queue) and switched on, and the same is measured again.
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { medianReady, readyAfterReload } from '../lib/app_ready.mjs';
import { installPlugins } from '../lib/bench_plugins.mjs';
import { ratioLine } from '../lib/figures.mjs';

const RUNS = Number(process.env.PLUGIN_BENCH_RUNS ?? 9);
const PLUGINS = 20;
const GOAL_RATIO = 1.3;

async function install(app) {
  await installPlugins(app, PLUGINS, {
    styles: { 'style.css': (id) => `[data-plugin="${id}"] { color: #336; }\n` },
    onload: () => `onload(context) {
    context.commands.register({ id: 'hello', name: 'Say hello', execute: () => 'hello' });
  },`,
  });
}

const app = await startApp('plugins-bench');
try {
  const none = await medianReady(app, RUNS);
  await install(app);
  const twenty = await medianReady(app, RUNS);
  await readyAfterReload(app);
  const loaded = await app.driver.executeScript(`return document.head.querySelectorAll('style[data-corvane-plugin]').length`);
  if (loaded !== PLUGINS) {
    throw new Error(`${loaded} of ${PLUGINS} plugins put their style sheet into the page`);
  }
  await app.screenshot('twenty-plugins');
  const ratio = none > 0 ? twenty / none : Infinity;
  console.log(`navigation start to app.ready, median of ${RUNS}`);
  console.log(ratioLine('app.ready', 10, { name: `${PLUGINS} plugins`, ms: twenty }, { name: 'none', ms: none }));
  console.log(`goal: ratio at most ${GOAL_RATIO} — ${ratio <= GOAL_RATIO ? 'met' : 'missed'}`);
} finally {
  await app.stop();
  app.home.remove();
}
