// Start-up with installed plugins (run through bench/plugins/run.sh).
//
// Each sample reloads the page and reads the "app.ready" performance mark: its start time is the
// time since the navigation started. The baseline has no plugin installed; then 20 packages are
// written into the plugins folder, registered, trusted (the warnings answered through the dialog
// queue) and switched on, and the same is measured again.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';

const RUNS = Number(process.env.PLUGIN_BENCH_RUNS ?? 9);
const PLUGINS = 20;
const GOAL_RATIO = 1.3;
const READY_MARK = 'corvane:app-ready';
const TRUST_CONFIRM = 'Install and run';
const WAIT_MS = 30_000;

async function ok(promise) {
  const answer = await promise;
  if (!answer.ok) {
    throw new Error(answer.error);
  }
  return answer.value;
}

// Reloads the page and answers the time from navigation start to "app.ready".
async function readyAfterReload(app) {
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

async function sample(app) {
  await readyAfterReload(app);
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    times.push(await readyAfterReload(app));
  }
  return median(times);
}

function writePackage(folder, id) {
  const manifest = { id, name: `Bench ${id}`, version: '1.0.0', apiVersion: '1.29', entry: 'main.js', styles: ['style.css'] };
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'plugin.json'), JSON.stringify(manifest));
  writeFileSync(path.join(folder, 'style.css'), `[data-plugin="${id}"] { color: #336; }\n`);
  writeFileSync(
    path.join(folder, 'main.js'),
    `export default {
  manifest: ${JSON.stringify(manifest)},
  onload(context) {
    context.commands.register({ id: 'hello', name: 'Say hello', execute: () => 'hello' });
  },
};
`,
  );
  return manifest;
}

async function install(app) {
  const answers = Array(PLUGINS).fill(TRUST_CONFIRM);
  await app.run(`window[arguments[0]].dialogs.queue(...arguments[1]).then(() => done());`, testGlobal, answers);
  for (let i = 0; i < PLUGINS; i += 1) {
    const id = `bench.plugin${String(i + 1).padStart(2, '0')}`;
    const folder = path.join(app.home.appData, 'plugins', id);
    const manifest = writePackage(folder, id);
    await ok(
      app.invoke('upsert_plugin_registry', {
        pluginId: id,
        version: '1.0.0',
        source: 'local-file',
        installPath: folder,
        manifest: JSON.stringify(manifest),
        verified: false,
      }),
    );
    await ok(app.invoke('grant_plugin_trust', { pluginId: id, version: '1.0.0' }));
    await ok(app.invoke('set_plugin_registry_state', { pluginId: id, version: '1.0.0', pluginState: 'active', lastError: null }));
  }
}

const app = await startApp('plugins-bench');
try {
  const none = await sample(app);
  await install(app);
  const twenty = await sample(app);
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
