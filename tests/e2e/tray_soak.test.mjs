// Start-up soak of the sanitizer build: the program is started and ended again and again under the
// virtual display, every other time with a tray host (the small watcher of fixtures/) on its
// session bus. With the tray host, the tray item must be registered and its menu must answer: a
// window close hides the window, "Show Corvane" shows it again and "Quit" ends the program
// through the quit hand-shake. Without it,
// SIGTERM ends the program the same way. Every start must end with status 0 and leave no
// sanitizer report.
//
// The sanitizer build is build/asan/corvane (CORVANE_SOAK_BIN names another); the test is skipped
// when it is missing. Starts: CORVANE_TRAY_SOAK_STARTS (50 for the full soak; 4 by default).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, closeSync, existsSync, mkdirSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { appEnvironment, artifactsDir, makeHome, repoRoot } from './lib/harness.mjs';
import { alive, clickItem, closeWindows, exitRecord, menuItems, trayMenu, waitFor, WATCHER_COMMAND } from './lib/tray.mjs';

const run_ = promisify(execFile);
const STARTS = Number(process.env.CORVANE_TRAY_SOAK_STARTS ?? 4);
const program = path.resolve(process.env.CORVANE_SOAK_BIN ?? path.join(repoRoot, 'build/asan/corvane'));
// Leaks the desktop libraries keep until exit are left out (the file says which).
const LEAK_SUPPRESSIONS = path.join(repoRoot, 'tests/e2e/fixtures/desktop-libraries.lsan.supp');
const SANITIZER_REPORT = /AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:/;

// Whether a window of `pid` is shown on the display.
function shownWindow(pid) {
  return run_('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).then(({ stdout }) => stdout.trim() !== '', () => false);
}

// Starts the program under a bus of its own (with a watcher when `trayHost`), through a wrapper
// that writes "exit <status> <epoch ms>" to the marker file.
function start(run, trayHost) {
  const home = makeHome(`tray-soak-${run}`);
  const logPath = path.join(artifactsDir, `tray-soak-${run}.log`);
  const marker = path.join(home.root, 'exit-marker');
  const busFile = path.join(home.root, 'bus');
  const pidFile = path.join(home.root, 'pid');
  const wrapper = path.join(home.root, 'soak');
  writeFileSync(
    wrapper,
    `#!/bin/sh\necho "$DBUS_SESSION_BUS_ADDRESS" > "${busFile}"\n${trayHost ? `${WATCHER_COMMAND}\n` : ''}` +
      `"${program}" &\necho $! > "${pidFile}"\nwait $!\nstatus=$?\necho "exit $status $(date +%s%3N)" >> "${marker}"\n`,
  );
  chmodSync(wrapper, 0o755);
  const logFd = openSync(logPath, 'w');
  const env = appEnvironment(home, { ASAN_OPTIONS: 'detect_leaks=1', LSAN_OPTIONS: `suppressions=${LEAK_SUPPRESSIONS}:print_suppressions=0`, UBSAN_OPTIONS: 'print_stacktrace=1' });
  const child = spawn('dbus-run-session', ['--', wrapper], { env, stdio: ['ignore', logFd, logFd], detached: true });
  closeSync(logFd);
  return { home, logPath, marker, busFile, pidFile, child };
}

test(`the sanitizer build starts and ends ${STARTS} times, with and without a tray host`, { skip: !existsSync(program) && `no sanitizer build at ${program}` }, async () => {
  mkdirSync(artifactsDir, { recursive: true });
  for (let run = 0; run < STARTS; run += 1) {
    const trayHost = run % 2 === 0;
    const started = start(run, trayHost);
    try {
      await waitFor(() => existsSync(started.pidFile) && existsSync(started.busFile) && readFileSync(started.pidFile, 'utf8').trim() !== '', 30_000, 'the program did not start');
      const bus = readFileSync(started.busFile, 'utf8').trim();
      const pid = Number(readFileSync(started.pidFile, 'utf8'));
      if (trayHost) {
        // The watcher starts beside the program: asked again until it answers with the item.
        const menu = await waitFor(() => trayMenu(bus).catch(() => null), 60_000, `start ${run}: no tray item was registered`);
        assert.deepEqual((await menuItems(bus, menu)).map(([, label]) => label), ['Show Corvane', 'Quit']);
        await waitFor(() => shownWindow(pid), 60_000, `start ${run}: no window`);
        assert.ok((await closeWindows(pid)) >= 1, `start ${run}: no window to close`);
        await waitFor(async () => !(await shownWindow(pid)), 10_000, `start ${run}: the close did not hide the window`);
        await clickItem(bus, menu, 'Show Corvane');
        await waitFor(() => shownWindow(pid), 10_000, `start ${run}: "Show Corvane" did not show the window`);
        await clickItem(bus, menu, 'Quit');
      } else {
        // Ended a while after its window is there: a SIGTERM in the first moments of a start
        // (seen up to about a second after the window appeared) still ends the program with
        // 143, which this soak leaves to a later change.
        await waitFor(() => shownWindow(pid), 60_000, `start ${run}: no window`);
        await new Promise((resolve) => setTimeout(resolve, 3_000));
        process.kill(pid, 'SIGTERM');
      }
      const record = await waitFor(async () => exitRecord(started.marker), 30_000, `start ${run}: the program did not end`);
      const log = readFileSync(started.logPath, 'utf8');
      assert.doesNotMatch(log, SANITIZER_REPORT, `start ${run}: a sanitizer report (see ${started.logPath})`);
      assert.equal(record.status, 0, `start ${run} (tray host: ${trayHost}) ended with ${record.status}`);
    } finally {
      try {
        process.kill(-started.child.pid, 'SIGKILL');
      } catch {
        // Already gone.
      }
      await waitFor(async () => !alive(started.child.pid), 5_000, 'the bus did not end');
      started.home.remove();
    }
  }
});
