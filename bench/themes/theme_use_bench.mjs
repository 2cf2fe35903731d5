// "Use" on a theme pack (run through bench/themes/run.sh).
//
// A pack with a style sheet of just under 512 KiB and 24 images is installed, registered and
// trusted through the back end, the Themes built-in is switched on and the page reloads. Each
// sample turns the theme off, then clicks the pack's "Use" and waits until its style element is in
// the page, laid out and painted (two animation frames). The baseline takes the text the page
// applied, turns the theme off, and puts that same text into a plain style element, waiting for
// the same frames.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { gradientPng } from '../../tests/e2e/lib/images.mjs';
import { readyAfterReload } from '../lib/app_ready.mjs';
import { median, ratioLine } from '../lib/figures.mjs';

const RUNS = Number(process.env.THEME_BENCH_RUNS ?? 21);
const GOAL_RATIO = 1.5;
const SHEET_BYTES = 524_288;
const ASSETS = 24;
const ID = 'bench.heavy';
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const THEME_STYLE = 'style[data-corvane-plugin="theme-pack:active"]';

// Rules that use every image, then plain colour rules up to the size.
function heavySheet() {
  let css = ':root { --corvane-background: #f2ead8; --corvane-accent: #a0522d; }\n';
  for (let i = 0; i < ASSETS; i += 1) {
    css += `.bench-image-${i} { background: url(assets/i${i}.png) no-repeat center / cover; }\n`;
  }
  let rule = 0;
  for (;;) {
    const next = `.bench-rule-${rule} > .child:hover { color: #${(rule * 7919 % 0xffffff).toString(16).padStart(6, '0')}; border: 1px solid rgba(0, 0, 0, 0.${rule % 10}); }\n`;
    if (Buffer.byteLength(css + next) > SHEET_BYTES) {
      return css;
    }
    css += next;
    rule += 1;
  }
}

function makePackage(work) {
  const manifest = { id: ID, version: '1.0.0', name: 'Heavy', apiVersion: '1.29', theme: { name: 'Heavy', mode: 'light' }, styles: ['theme.css'] };
  writeFileSync(path.join(work, 'plugin.json'), JSON.stringify(manifest));
  writeFileSync(path.join(work, 'theme.css'), heavySheet());
  mkdirSync(path.join(work, 'assets'));
  for (let i = 0; i < ASSETS; i += 1) {
    writeFileSync(path.join(work, 'assets', `i${i}.png`), gradientPng([i * 8, 60, 200]));
  }
  execFileSync('zip', ['-q', '-r', 'package.zip', 'plugin.json', 'theme.css', 'assets'], { cwd: work });
  return readFileSync(path.join(work, 'package.zip')).toString('base64');
}

async function call(app, command, args) {
  const answer = await app.invoke(command, args);
  if (!answer.ok) {
    throw new Error(`${command}: ${answer.error}`);
  }
  return answer.value;
}

// Clicks "Use" on the pack and waits for the painted theme; answers ms.
const USE = `
const [selector, id, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
(async () => {
  const button = (row) => [...document.querySelectorAll('[data-theme-row="' + row + '"] button')].find((b) => b.textContent === 'Use' && !b.disabled);
  while (button(id) === undefined) await frame();
  const start = performance.now();
  button(id).click();
  while (document.querySelector(selector) === null) await new Promise((resolve) => setTimeout(resolve, 0));
  void document.body.offsetHeight;
  await frame();
  await frame();
  done(performance.now() - start);
})().catch(() => done(-1));
`;

// Puts the given text into a plain style element and waits the same way; answers ms.
const PLAIN = `
const [text, done] = [arguments[0], arguments[arguments.length - 1]];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
(async () => {
  await frame();
  const start = performance.now();
  const style = document.createElement('style');
  style.id = 'bench-plain';
  style.textContent = text;
  document.head.append(style);
  void document.body.offsetHeight;
  await frame();
  await frame();
  const ms = performance.now() - start;
  style.remove();
  done(ms);
})().catch(() => done(-1));
`;

const TURN_OFF = `
const done = arguments[arguments.length - 1];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
(async () => {
  const none = () => [...document.querySelectorAll('[data-theme-row=""] button')].find((b) => b.textContent === 'Use' && !b.disabled);
  while (none() === undefined && document.querySelector(arguments[0]) !== null) await frame();
  none()?.click();
  while (document.querySelector(arguments[0]) !== null) await frame();
  await frame();
  done(true);
})();
`;

const work = mkdtempSync(path.join(os.tmpdir(), 'corvane-bench-themes-'));
const app = await startApp('themes-bench');
try {
  const packageBase64 = makePackage(work);
  const installed = await call(app, 'install_plugin_zip', { packageBase64, expectedId: ID, expectedVersion: '1.0.0' });
  await call(app, 'upsert_plugin_registry', {
    pluginId: ID,
    version: '1.0.0',
    source: 'package',
    installPath: installed.install_path,
    manifest: installed.manifest,
    verified: false,
  });
  await call(app, 'grant_theme_trust', { pluginId: ID, version: '1.0.0' });
  await call(app, 'set_plugin_registry_state', { pluginId: ID, version: '1.0.0', pluginState: 'active', lastError: null });
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(['corvane.themes']));
  await readyAfterReload(app);
  await app.run(
    `const go = () => {
       if (document.querySelector('[data-theme-row="${ID}"]')) { done(); return; }
       window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { section: 'plugin-view:corvane.themes:surface' } }));
       setTimeout(go, 200);
     };
     go();`,
  );
  const use = [];
  const plain = [];
  let applied = '';
  // The first round warms up and is not counted.
  for (let run = 0; run <= RUNS; run += 1) {
    await app.driver.executeAsyncScript(TURN_OFF, THEME_STYLE);
    const ms = await app.driver.executeAsyncScript(USE, THEME_STYLE, ID);
    if (ms < 0) {
      throw new Error('"Use" did not apply the theme');
    }
    applied = await app.driver.executeScript(`return document.querySelector(arguments[0]).textContent`, THEME_STYLE);
    await app.driver.executeAsyncScript(TURN_OFF, THEME_STYLE);
    const baseline = await app.driver.executeAsyncScript(PLAIN, applied);
    if (run > 0) {
      use.push(ms);
      plain.push(baseline);
    }
  }
  await app.driver.executeAsyncScript(USE, THEME_STYLE, ID);
  await app.screenshot('heavy-theme');
  const ratio = median(use) / median(plain);
  console.log(`"Use" on a ${SHEET_BYTES / 1024} KiB sheet with ${ASSETS} images, click to painted frame, median of ${RUNS}`);
  console.log(`applied text: ${applied.length} characters`);
  console.log(ratioLine('use', 6, { name: '"Use"', ms: median(use) }, { name: 'plain style', ms: median(plain) }));
  console.log(`goal: ratio at most ${GOAL_RATIO} — ${ratio <= GOAL_RATIO ? 'met' : 'missed'}`);
} finally {
  await app.stop();
  app.home.remove();
  rmSync(work, { recursive: true, force: true });
}
