// Kill -9 in the middle of installing, updating and removing a plugin from Settings → Plugins.
// Every next start must draw the plugin list, load each "active" registry row or mark it
// "failed", and run no plugin that the list does not show switched on.
// Runs: CORVANE_PLUGIN_CRASH_RUNS (the full campaign is 20; a few by default).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { killApp, makeHome, startApp, waitFor } from './lib/harness.mjs';
import { openPluginsTab } from './lib/plugins_page.mjs';

const DEFAULT_RUNS = 3;
const runs = Number(process.env.CORVANE_PLUGIN_CRASH_RUNS ?? DEFAULT_RUNS);
// The kill lands this long (at most) after the click that starts a flow.
const MAX_KILL_DELAY_MS = 600;
const BUILTIN_ROWS = 14;
const ID = 'e2e.crash';
const TRUST = 'Install and run';

const home = makeHome('plugin-crash');
const work = mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-plugin-crash-'));
let app;

// A package ZIP of `version` whose code draws "Crash tool v{version}" in the sidebar.
function makeZip(version) {
  const folder = path.join(work, version);
  mkdirSync(folder);
  const manifest = { id: ID, name: 'Crash Tool', version, apiVersion: '1.29', entry: 'main.js', permissions: ['workspace.ui'] };
  writeFileSync(path.join(folder, 'plugin.json'), JSON.stringify(manifest));
  writeFileSync(
    path.join(folder, 'main.js'),
    `export default { manifest: ${JSON.stringify(manifest)}, onload(context) {
       context.ui.registerSlot('workspace.sidebar', { id: 'side', mount: ({ container }) => { container.textContent = 'Crash tool v${version}'; } });
     } };`,
  );
  const zip = path.join(work, `crash-${version}.zip`);
  execFileSync('zip', ['-q', zip, 'plugin.json', 'main.js'], { cwd: folder });
  return zip;
}

const zips = { '1.0.0': makeZip('1.0.0'), '1.1.0': makeZip('1.1.0') };

after(async () => {
  await app?.stop();
  home.remove();
  rmSync(work, { recursive: true, force: true });
});

const inPage = (body, ...args) => app.driver.executeScript(`return (${body})(...arguments);`, ...args);
const until = (check, message, ms = 15_000) => waitFor(async () => (await check()) === true, ms, message);
const running = () => inPage(() => [...document.querySelectorAll('.core-plugin-mount')].map((e) => e.textContent).filter((t) => t.startsWith('Crash tool v')));

async function registry() {
  const answer = await app.invoke('list_plugin_registry');
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value.filter((row) => row.plugin_id === ID);
}

function newest(versions) {
  const parts = (v) => v.split('.').map(Number);
  return [...versions].sort((a, b) => {
    const [x, y] = [parts(a), parts(b)];
    return x[0] - y[0] || x[1] - y[1] || x[2] - y[2];
  }).at(-1);
}

const openPlugins = (tab) => openPluginsTab(app, tab);

// What every start must show: the list, each active row loaded (its newest version runs) or
// marked failed, and nothing running that the list shows off.
async function checkStart(run) {
  await openPlugins('All');
  await until(async () => (await inPage(() => document.querySelectorAll('.core-plugin-row').length)) >= BUILTIN_ROWS, `run ${run}: no plugin list`);
  let rows = [];
  await until(async () => {
    rows = await registry();
    const active = rows.filter((row) => row.state === 'active').map((row) => row.version);
    const shown = await running();
    return active.length === 0 ? shown.length === 0 : shown.length === 1 && shown[0] === `Crash tool v${newest(active)}`;
  }, `run ${run}: the active rows did not load`);
  for (const text of await running()) {
    const version = text.slice('Crash tool v'.length);
    const on = await inPage(
      (id, note) =>
        [...document.querySelectorAll(`.core-plugin-row[data-plugin-id="${id}"]`)].some(
          (row) => row.querySelector('.core-plugin-row-note')?.textContent === note && row.querySelector('input[role="switch"]')?.checked === true,
        ),
      ID,
      `Community · v${version}`,
    );
    assert.equal(on, true, `run ${run}: v${version} runs but the list does not show it on (${JSON.stringify(rows)})`);
  }
  return rows;
}

// Starts one flow from the screen; answers its name.
async function startFlow(rows) {
  const installed = rows.map((row) => row.version);
  const choices = installed.length === 0 ? ['install'] : ['update', 'remove', ...(installed.includes('1.1.0') ? [] : ['install'])];
  const flow = choices[Math.floor(Math.random() * choices.length)];
  if (flow === 'remove') {
    await openPlugins('All');
    await inPage((id) => {
      document.querySelector(`.core-plugin-row[data-plugin-id="${id}"] .core-plugin-row-open`).click();
    }, ID);
    await until(() => inPage(() => [...document.querySelectorAll('.core-plugins-detail-pane button')].some((b) => b.textContent === 'Remove')), 'no Remove button');
    await inPage(() => [...document.querySelectorAll('.core-plugins-detail-pane button')].find((b) => b.textContent === 'Remove').click());
    return flow;
  }
  const zip = flow === 'update' ? zips['1.1.0'] : zips['1.0.0'];
  await openPlugins('Market');
  await app.run(`window.__CORVANE_TEST__.dialogs.queue(...arguments[0]).then(() => done());`, [zip, TRUST]);
  await inPage(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Install .zip').click());
  return flow;
}

test(`kill -9 during install, update and remove (${runs} runs)`, async () => {
  app = await startApp('plugin-crash', { home });
  for (let run = 1; run <= runs; run += 1) {
    const rows = await checkStart(run);
    const flow = await startFlow(rows);
    const delay = Math.floor(Math.random() * MAX_KILL_DELAY_MS);
    await new Promise((resolve) => setTimeout(resolve, delay));
    await killApp(app);
    console.log(`run ${run}: ${flow}, killed after ${delay} ms`);
    app = await startApp('plugin-crash', { home });
  }
  await checkStart(runs + 1);
});
