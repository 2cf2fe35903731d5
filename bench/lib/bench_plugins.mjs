// Installs plugin packages for the window benchmarks: each is written into the plugins folder,
// registered, trusted (its warning answered through the dialog queue) and switched on; the page
// loads them at its next start or reload.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { testGlobal } from '../../tests/e2e/lib/harness.mjs';

const TRUST_CONFIRM = 'Install and run';

async function ok(promise) {
  const answer = await promise;
  if (!answer.ok) {
    throw new Error(answer.error);
  }
  return answer.value;
}

export const benchPluginId = (i) => `bench.plugin${String(i + 1).padStart(2, '0')}`;

// `onload(id)` is the source of the plugin's onload function; `files` are further files by name.
export async function installPlugins(app, count, { onload, styles = {}, permissions = [] }) {
  await app.run(`window[arguments[0]].dialogs.queue(...arguments[1]).then(() => done());`, testGlobal, Array(count).fill(TRUST_CONFIRM));
  for (let i = 0; i < count; i += 1) {
    const id = benchPluginId(i);
    const folder = path.join(app.home.appData, 'plugins', id);
    const sheets = Object.keys(styles);
    const manifest = { id, name: `Bench ${id}`, version: '1.0.0', apiVersion: '1.29', entry: 'main.js', permissions, ...(sheets.length > 0 ? { styles: sheets } : {}) };
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, 'plugin.json'), JSON.stringify(manifest));
    for (const [name, css] of Object.entries(styles)) {
      writeFileSync(path.join(folder, name), css(id));
    }
    writeFileSync(path.join(folder, 'main.js'), `export default {\n  manifest: ${JSON.stringify(manifest)},\n  ${onload(id, i)}\n};\n`);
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
