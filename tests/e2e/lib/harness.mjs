// Starts the real corvane window for a test and drives it through WebKitWebDriver.
//
// Every app gets its own session bus (the driver runs under dbus-run-session), so a test never
// meets another test's running instance through the single-instance guard, and its own
// temporary XDG_DATA_HOME / XDG_CONFIG_HOME / XDG_CACHE_HOME unless a test hands in the folders
// of an earlier app (a restart). The program is started with --automation, the only mode in
// which it accepts a WebDriver session and exposes the page's test global.
//
// Environment: CORVANE_BIN (default build/release/corvane), WEBKIT_WEBDRIVER (default
// WebKitWebDriver on PATH), CORVANE_E2E_ARTIFACTS (default build/e2e-artifacts). A display must
// be set: the suite runs under `xvfb-run -s "... -noreset"` (test.sh says why).
import { spawn } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const binary = path.resolve(process.env.CORVANE_BIN ?? path.join(repoRoot, 'build/release/corvane'));
export const artifactsDir = path.resolve(process.env.CORVANE_E2E_ARTIFACTS ?? path.join(repoRoot, 'build/e2e-artifacts'));
const driverBinary = process.env.WEBKIT_WEBDRIVER ?? 'WebKitWebDriver';

// The name the program gives WebKit when an automation session starts; WebKitWebDriver
// matches it against the session's browserName.
const browserName = 'corvane';
// The application identifier, which names the folder under XDG_DATA_HOME.
export const appIdentifier = 'com.corvane.app';
// How the page exposes `invoke` in automation mode.
export const testGlobal = '__CORVANE_TEST__';

export const SESSION_TIMEOUT_MS = 30_000;
// How long a new WebDriver session may take to start. The driver waits for ever for a program
// that ended during its start (one that could not open the display, say), so without a
// deadline the test would hang until the suite's own time-out.
const SESSION_START_MS = 60_000;

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url, child, deadline) {
  while (Date.now() < deadline) {
    if (child.exitCode !== null) {
      throw new Error(`WebKitWebDriver exited with status ${child.exitCode}`);
    }
    try {
      // A listener that takes the connection and never answers is not our driver.
      const response = await fetch(`${url}/status`, { signal: AbortSignal.timeout(2_000) });
      if (response.ok) {
        return;
      }
    } catch {
      // Not listening yet.
    }
    await sleep(50);
  }
  throw new Error(`WebKitWebDriver did not answer at ${url}`);
}

// Process groups of apps still running, ended when this test process exits however it ends
// (a failed hook, a timeout, an interrupt), so that no window outlives the suite.
const running = new Set();
process.on('exit', () => {
  for (const pid of running) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
});
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => process.exit(130));
}

function groupAlive(pid) {
  try {
    process.kill(-pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Ends the process group that `child` leads (the bus, the driver and the program it started)
// and waits until every member is gone, so that a restarted app never shares its data folders
// with a dying one.
async function endGroup(child) {
  running.delete(child.pid);
  if (!groupAlive(child.pid)) {
    return;
  }
  process.kill(-child.pid, 'SIGTERM');
  const deadline = Date.now() + 5_000;
  while (groupAlive(child.pid) && Date.now() < deadline) {
    await sleep(50);
  }
  if (groupAlive(child.pid)) {
    process.kill(-child.pid, 'SIGKILL');
    while (groupAlive(child.pid)) {
      await sleep(50);
    }
  }
}

// The environment a process started with, read from /proc.
export function environmentOf(pid) {
  const env = {};
  for (const entry of readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')) {
    const eq = entry.indexOf('=');
    if (eq > 0) {
      env[entry.slice(0, eq)] = entry.slice(eq + 1);
    }
  }
  return env;
}

// The process id of the running program `program` in the process group of `app.child` (the
// driver starts it there), read from /proc.
export function programPid(app, program = binary) {
  const target = realpathSync(program);
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const pgrp = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
      if (pgrp === app.child.pid && readlinkSync(`/proc/${pid}/exe`) === target) {
        return Number(pid);
      }
    } catch {
      // Gone, or not ours to read.
    }
  }
  throw new Error('the running program was not found');
}

// The environment of the running program (its bus, display and folders), read from /proc: the
// driver started it under a bus of its own that only the process group of `app.child` knows.
// A second launch made with this environment reaches the running instance.
export function programEnvironment(app) {
  return environmentOf(programPid(app));
}

// Launches the program once more with `args` in the running program's environment, so the
// launch hands them over to the running window; answers its exit status and what it wrote to
// stderr once it has ended.
export async function secondLaunch(app, args, { cwd = app.home.root } = {}) {
  const launch = spawn(binary, args, { env: programEnvironment(app), cwd, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  launch.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const status = await new Promise((resolve) => launch.on('exit', (code, signal) => resolve(code ?? signal)));
  return { status, stderr };
}

// Polls `check` every 50 ms until it answers true; fails with `message` after `ms`. A check that
// met an element the page replaced meanwhile (WebDriver's stale element) is asked again.
export async function waitFor(check, ms, message) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    try {
      if (await check()) {
        return;
      }
    } catch (error) {
      if (error?.name !== 'StaleElementReferenceError') {
        throw error;
      }
    }
    await sleep(50);
  }
  throw new Error(message);
}

// Waits until the page's own start-up writes are done: on a new workspace the built-in work
// types, written one after another, 'release' last. A test that holds the file or writes a lot
// begins after them, so that none of them waits behind it.
export async function startupTypesWritten(app, ms = 30_000) {
  await waitFor(
    async () => ((await app.invoke('list_types')).value ?? []).some((type) => type.name === 'release'),
    ms,
    'the built-in work types were not installed',
  );
}

// Kills the app's whole process group with SIGKILL and waits until it is gone.
export async function killApp(app) {
  const pid = app.child.pid;
  process.kill(-pid, 'SIGKILL');
  await waitFor(
    () => {
      try {
        process.kill(-pid, 0);
        return false;
      } catch {
        return true;
      }
    },
    10_000,
    'the killed app did not end',
  );
}

// Whether some file below `dir` holds `text` (WebKit keeps storage values as UTF-16).
export function folderHolds(dir, text) {
  const needles = [Buffer.from(text, 'utf16le'), Buffer.from(text, 'utf8')];
  const walk = (at) =>
    readdirSync(at).some((name) => {
      const file = path.join(at, name);
      const stat = statSync(file, { throwIfNoEntry: false });
      if (!stat) {
        return false;
      }
      if (stat.isDirectory()) {
        return walk(file);
      }
      // Sockets and pipes (a bus or keyring socket, say) hold no stored text.
      if (!stat.isFile()) {
        return false;
      }
      const bytes = readFileSync(file);
      return needles.some((needle) => bytes.includes(needle));
    });
  return walk(dir);
}

// Fresh data, config and cache folders for one app (or for several starts of one app).
export function makeHome(name) {
  const root = mkdtempSync(path.join(os.tmpdir(), `corvane-e2e-${name}-`));
  const home = {
    root,
    data: path.join(root, 'data'),
    config: path.join(root, 'config'),
    cache: path.join(root, 'cache'),
  };
  for (const dir of [home.data, home.config, home.cache]) {
    mkdirSync(dir, { recursive: true });
  }
  home.appData = path.join(home.data, appIdentifier);
  home.remove = () => rmSync(root, { recursive: true, force: true });
  return home;
}

export class App {
  constructor({ name, home, driver, child, logPath }) {
    this.name = name;
    this.home = home;
    this.driver = driver;
    this.child = child;
    this.logPath = logPath;
  }

  // Calls a command through the page's bridge; resolves {ok, value} or {ok: false, error}.
  async invoke(command, args = {}) {
    return this.driver.executeAsyncScript(
      `const [global, command, args, done] = arguments;
       window[global].invoke(command, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: error instanceof Error ? error.message : String(error) }));`,
      testGlobal,
      command,
      args,
    );
  }

  // Runs an async function body in the page; `done(value)` ends it.
  async run(body, ...args) {
    return this.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];\n${body}`, ...args);
  }

  // Painted without GL compositing (the program's choice where GL renders in software, as under
  // Xvfb), WebKit takes a WebDriver screenshot only once the page draws again, so on a page that
  // has nothing left to draw it waits for ever. A dot in the corner whose colour changes every
  // frame while the screenshot is taken keeps the page drawing; at an alpha of 1/255 on one
  // pixel, the picture does not show it.
  async screenshot(label) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${this.name}-${label}.png`);
    await this.driver.executeScript(
      `const dot = document.createElement('div');
       dot.setAttribute('data-e2e-redraw', '');
       dot.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none; z-index: 2147483647';
       document.documentElement.append(dot);
       let odd = false;
       const tick = () => {
         if (!dot.isConnected) return;
         odd = !odd;
         dot.style.backgroundColor = odd ? 'rgba(0, 0, 0, 0.004)' : 'rgba(0, 0, 0, 0)';
         requestAnimationFrame(tick);
       };
       tick();`,
    ).catch(() => {});
    try {
      writeFileSync(file, await this.driver.takeScreenshot(), 'base64');
    } finally {
      await this.driver.executeScript(`document.querySelectorAll('[data-e2e-redraw]').forEach((dot) => dot.remove())`).catch(() => {});
    }
    return file;
  }

  // What the program (and WebKit) wrote to stderr so far.
  log() {
    return readFileSync(this.logPath, 'utf8');
  }

  // Ends the WebDriver session and every process of this app. Leaves the folders.
  async stop() {
    try {
      await this.driver.quit();
    } catch {
      // The processes go below in any case.
    }
    await endGroup(this.child);
  }
}

// The environment a test's program runs in: its own folders, no accessibility bus, update checks
// kept on this machine (port 1 of the loopback is closed), and no session bus inherited from the
// test runner, as each program gets a bus of its own. `extraEnv` adds to or overrides these.
export function appEnvironment(home, extraEnv = {}) {
  const env = {
    ...process.env,
    XDG_DATA_HOME: home.data,
    XDG_CONFIG_HOME: home.config,
    XDG_CACHE_HOME: home.cache,
    NO_AT_BRIDGE: '1',
    CORVANE_UPDATE_ENDPOINT: 'https://127.0.0.1:1/latest.json',
    ...extraEnv,
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return env;
}

// Starts corvane under its own bus with WebKitWebDriver and waits until the page's test global
// is there. `home` (from makeHome) is reused for a restart; otherwise a fresh one is made.
// `args` are passed to the program after --automation, and `cwd` is the working directory of
// the driver, which the program inherits (relative arguments are read against it).
// With `keyring`, an unlocked gnome-keyring (its login collection in the data folder) serves the
// Secret Service on that bus; without it, the bus may only activate a keyring with no collection.
// `program` starts another copy of the executable than CORVANE_BIN names, and `env` adds to or
// overrides the environment the program gets (the entries set below included).
// A driver whose port was taken between our pick and its own bind (by another suite's driver or
// an outgoing connection) ends at once with this line; the start is then tried on a new port.
const DRIVER_PORT_TAKEN = 'Unable to listen for HTTP server';
const DRIVER_PORT_TRIES = 3;
// A program that could not connect to the display ends at once with this line. The suite's X
// servers run with -noreset: one that resets when its last client leaves drops a client that
// connects meanwhile, which on a loaded machine hit about one start in a run of the suite.
const DISPLAY_REFUSED = 'cannot open display';

// Fails at once when the X server of DISPLAY is one that resets (started without -noreset), as a
// plain `xvfb-run` starts it: the suite would otherwise fail now and then, far from the cause.
// A server whose command line cannot be read (another user's, another namespace's) passes.
let displayChecked = false;
export function checkDisplay() {
  if (displayChecked) {
    return;
  }
  const number = /^:(\d+)/.exec(process.env.DISPLAY ?? '')?.[1];
  if (number === undefined) {
    throw new Error(`DISPLAY is ${JSON.stringify(process.env.DISPLAY ?? null)}: run the suite under xvfb-run (see test.sh)`);
  }
  let args = null;
  try {
    const pid = readFileSync(`/tmp/.X${number}-lock`, 'utf8').trim();
    args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
  } catch {
    // Not ours to read.
  }
  if (args !== null && /X/.test(path.basename(args[0])) && !args.includes('-noreset')) {
    throw new Error(`the X server of :${number} (${args.join(' ').trim()}) resets when its last client leaves; start it with -noreset, as test.sh does`);
  }
  displayChecked = true;
}

// The driver of `session` once it has started; fails when the program's log since `logStart`
// shows that it could not open the display, or after SESSION_START_MS.
export async function sessionStarted(session, logPath, logStart) {
  let outcome = null;
  session.then(
    (driver) => {
      outcome = { driver };
    },
    (error) => {
      outcome = { error };
    },
  );
  const deadline = Date.now() + SESSION_START_MS;
  while (outcome === null) {
    if (readFileSync(logPath).subarray(logStart).includes(DISPLAY_REFUSED)) {
      throw new Error(`the program could not open the display ${process.env.DISPLAY} (is its X server started with -noreset?)`);
    }
    if (Date.now() > deadline) {
      throw new Error(`the WebDriver session did not start within ${SESSION_START_MS} ms`);
    }
    await sleep(100);
  }
  if (outcome.error) {
    throw outcome.error;
  }
  return outcome.driver;
}

export async function startApp(name, { home, args = [], cwd, keyring = false, program = binary, env: extraEnv = {} } = {}) {
  if (!existsSync(program)) {
    throw new Error(`no corvane executable at ${program} (set CORVANE_BIN or build build/release)`);
  }
  checkDisplay();
  const ownHome = !home;
  home ??= makeHome(name);
  mkdirSync(artifactsDir, { recursive: true });
  const logPath = path.join(artifactsDir, `${name}.log`);
  const env = appEnvironment(home, extraEnv);
  const withKeyring = keyring
    ? ['sh', '-c', 'eval "$(printf corvane | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null; exec "$@"', 'sh']
    : [];
  for (let attempt = 1; ; attempt += 1) {
    const logStart = existsSync(logPath) ? statSync(logPath).size : 0;
    const logFd = openSync(logPath, 'a');
    const port = await freePort();
    const child = spawn('dbus-run-session', ['--', ...withKeyring, driverBinary, `--port=${port}`], {
      env,
      cwd,
      stdio: ['ignore', logFd, logFd],
      detached: true,
    });
    closeSync(logFd);
    running.add(child.pid);
    const url = `http://127.0.0.1:${port}`;
    try {
      await waitForDriver(url, child, Date.now() + 10_000);
      const session = new Builder()
        .usingServer(url)
        .withCapabilities({
          browserName,
          'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] },
        })
        .build();
      const driver = await sessionStarted(session, logPath, logStart);
      const app = new App({ name, home, driver, child, logPath });
      await driver.manage().setTimeouts({ script: SESSION_TIMEOUT_MS });
      await driver.wait(
        async () => driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal),
        SESSION_TIMEOUT_MS,
        `the page did not expose ${testGlobal}`,
      );
      return app;
    } catch (error) {
      await endGroup(child);
      const log = readFileSync(logPath);
      const thisStart = log.subarray(logStart);
      if (attempt < DRIVER_PORT_TRIES && thisStart.includes(DRIVER_PORT_TAKEN)) {
        continue;
      }
      if (ownHome) {
        home.remove();
      }
      throw new Error(`${error.message}\n--- ${logPath} ---\n${log.toString('utf8')}`);
    }
  }
}
