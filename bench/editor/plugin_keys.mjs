// The keystroke with plugins (part of the editor benchmark): the 50-line note's keystroke cost
// with no plugin installed, then with 50 plugins, each registering 10 commands with shortcuts
// (so the window's key dispatcher holds 500 bindings) and an "editor.footer" slot drawn beside
// the note's counters. Both are measured after a reload of the page, in the same run.
import { installPlugins } from '../lib/bench_plugins.mjs';
import { median, ratioLine } from '../lib/figures.mjs';

const PLUGINS = 50;
const COMMANDS = 10;
const KEYS = Number(process.env.EDITOR_BENCH_KEYS ?? 40);
const GOAL_RATIO = 1.2;
const WAIT_MS = 30_000;

const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
const p90 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.9))];

async function reload(app, rows) {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => (await app.driver.executeScript(`return document.querySelectorAll('.core-object-row').length`)) >= rows, WAIT_MS, 'the notes did not show after the reload');
}

// `note.open()` opens the measured note; `note.measure(count)` types `count` keys into it and answers their costs.
export async function pluginKeystrokes(app, note) {
  await reload(app, note.rows);
  await note.open();
  const none = await note.measure(KEYS);

  await installPlugins(app, PLUGINS, {
    permissions: ['workspace.ui'],
    onload: (id, i) => `onload(context) {
    for (let n = 0; n < ${COMMANDS}; n += 1) {
      context.commands.register({ id: 'command' + n, name: 'Command ' + n, hotkey: 'Mod+Alt+k' + (${i * COMMANDS} + n), execute: () => undefined });
    }
    context.ui.registerSlot('editor.footer', { id: 'footer', mount: ({ container }) => { container.textContent = ${JSON.stringify(`P${i + 1}`)}; } });
  },`,
  });
  await reload(app, note.rows);
  await note.open();
  await app.driver.wait(
    async () => (await app.driver.executeScript(`return document.querySelectorAll('.core-plugin-slot[data-slot="editor.footer"] .core-plugin-mount').length`)) === PLUGINS,
    WAIT_MS,
    `the ${PLUGINS} footer slots did not show`,
  );
  const fifty = await note.measure(KEYS);
  await app.screenshot('fifty-plugins');

  // The page clock ticks in whole milliseconds, so a median of 3 or 4 ms cannot tell 1.2 from 1.33:
  // the goal is judged on the mean, which many keys resolve below a millisecond.
  const ratio = mean(fifty) / mean(none);
  console.log(`keystroke with ${PLUGINS} plugins (${COMMANDS} shortcut commands and an editor.footer slot each), ${fifty.length} keys each`);
  console.log(ratioLine('keystroke cost (mean)', 34, { name: `${PLUGINS} plugins`, ms: mean(fifty) }, { name: 'none', ms: mean(none) }));
  console.log(ratioLine('keystroke cost (median)', 34, { name: `${PLUGINS} plugins`, ms: median(fifty) }, { name: 'none', ms: median(none) }));
  console.log(ratioLine('keystroke cost (p90)', 34, { name: `${PLUGINS} plugins`, ms: p90(fifty) }, { name: 'none', ms: p90(none) }));
  console.log(`goal: ratio of the means at most ${GOAL_RATIO} — ${ratio <= GOAL_RATIO ? 'met' : 'missed'}`);
}
