// Starting the program with a tray host on its own bus, and driving its tray menu the way a tray
// host does: over D-Bus, through the item's com.canonical.dbusmenu interface.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, closeSync, existsSync, mkdirSync, openSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { promisify } from 'node:util';
import { Builder } from 'selenium-webdriver';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { App, appEnvironment, artifactsDir, binary, checkDisplay, makeHome, sessionStarted, testGlobal } from './harness.mjs';

const run = promisify(execFile);

// The tray host's watcher the tests put on the program's bus (a shell command that starts it in
// the background).
const FAKE_WATCHER = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'fake_status_watcher.py');
export const WATCHER_COMMAND = `/usr/bin/python3 "${FAKE_WATCHER}" &`;
// A session manager of the tests' own (see the fixture), for `sessionManager`.
const FAKE_SESSION_MANAGER = path.join(path.dirname(FAKE_WATCHER), 'fake_session_manager.py');

// Polls `check` every 50 ms until it answers a true value, which it returns; fails with `message`
// after `ms`.
export async function waitFor(check, ms, message) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await check();
    if (value) {
      return value;
    }
    await sleep(50);
  }
  throw new Error(message);
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function alive(pid) {
  try {
    process.kill(-pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Starts the program, with a tray host on its bus unless `trayHost` is false (and the tests' session manager
// when `sessionManager`). Returns the App, the bus address and the
// marker file the wrapper writes "exit <status> <epoch ms>" to.
export async function startWithTray(name, { trayHost = true, sessionManager = false, env: extraEnv = {}, home: given } = {}) {
  checkDisplay();
  const home = given ?? makeHome(name);
  mkdirSync(artifactsDir, { recursive: true });
  const logPath = path.join(artifactsDir, `${name}.log`);
  const busFile = path.join(home.root, 'bus');
  const marker = path.join(home.root, 'exit-marker');
  const wrapper = path.join(home.root, 'corvane-wrapper');
  const pidFile = path.join(home.root, 'pid');
  writeFileSync(
    wrapper,
    `#!/bin/sh\n"${binary}" "$@" &\necho $! > "${pidFile}"\nwait $!\nstatus=$?\n` +
      `echo "exit $status $(date +%s%3N)" >> "${marker}"\nexit $status\n`,
  );
  chmodSync(wrapper, 0o755);
  const env = appEnvironment(home, extraEnv);
  const logStart = existsSync(logPath) ? statSync(logPath).size : 0;
  const port = await freePort();
  const logFd = openSync(logPath, 'a');
  const script = `echo "$DBUS_SESSION_BUS_ADDRESS" > "${busFile}"; ${trayHost ? WATCHER_COMMAND : ''} ${sessionManager ? `/usr/bin/python3 "${FAKE_SESSION_MANAGER}" &` : ''} exec WebKitWebDriver --port=${port}`;
  const child = spawn('dbus-run-session', ['--', 'sh', '-c', script], {
    env,
    stdio: ['ignore', logFd, logFd],
    detached: true,
  });
  closeSync(logFd);
  const url = `http://127.0.0.1:${port}`;
  let driver;
  try {
    await waitFor(
      async () => {
        try {
          return (await fetch(`${url}/status`)).ok;
        } catch {
          return false;
        }
      },
      10_000,
      'WebKitWebDriver did not answer',
    );
    const session = new Builder()
      .usingServer(url)
      .withCapabilities({ browserName: 'corvane', 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } })
      .build();
    driver = await sessionStarted(session, logPath, logStart);
  } catch (error) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
    await waitFor(async () => !alive(child.pid), 5_000, 'the app did not end');
    throw new Error(`${error.message}\n--- ${logPath} ---\n${readFileSync(logPath).subarray(logStart).toString('utf8')}`);
  }
  await driver.manage().setTimeouts({ script: 30_000 });
  await driver.wait(
    async () => driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal),
    30_000,
  );
  const app = new App({ name, home, driver, child, logPath });
  const bus = readFileSync(busFile, 'utf8').trim();
  const stop = async () => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
    await waitFor(async () => !alive(child.pid), 5_000, 'the app did not end');
    if (given === undefined) {
      home.remove();
    }
  };
  const pid = Number(readFileSync(pidFile, 'utf8'));
  return { app, bus, marker, pid, stop };
}

// Asks the program's top-level windows to close the way a window manager's close button does: a
// WM_DELETE_WINDOW client message, sent through libX11 (there is no window manager under Xvfb).
// With a second argument "wait", the windows are found first and the message goes out when a
// line arrives on standard input.
const CLOSE_WINDOWS_PY = String.raw`
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int), ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong), ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 12)]
pid = int(sys.argv[1])
d = x.XOpenDisplay(None)
if not d:
    sys.exit('no display')
pid_atom = x.XInternAtom(d, b'_NET_WM_PID', 0)
def wm_pid(w):
    t = ctypes.c_ulong(); f = ctypes.c_int(); n = ctypes.c_ulong(); r = ctypes.c_ulong(); data = ctypes.POINTER(ctypes.c_ubyte)()
    if x.XGetWindowProperty(d, w, pid_atom, 0, 1, 0, 6, ctypes.byref(t), ctypes.byref(f), ctypes.byref(n), ctypes.byref(r), ctypes.byref(data)) != 0 or n.value != 1:
        return None
    return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
root = x.XDefaultRootWindow(d)
r = ctypes.c_ulong(); p = ctypes.c_ulong(); kids = ctypes.POINTER(ctypes.c_ulong)(); count = ctypes.c_uint()
x.XQueryTree(d, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(count))
ours = [kids[i] for i in range(count.value) if wm_pid(kids[i]) == pid]
if len(sys.argv) > 2 and sys.argv[2] == 'wait':
    print('ready', flush=True)
    sys.stdin.readline()
sent = 0
for w in ours:
        ev = ClientMessage(type=33, send_event=1, display=d, window=w, message_type=x.XInternAtom(d, b'WM_PROTOCOLS', 0), format=32)
        ev.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
        x.XSendEvent(d, w, 0, 0, ctypes.byref(ev))
        sent += 1
x.XFlush(d)
import time
print(sent, int(time.time() * 1000))
`;

export async function closeWindows(pid) {
  const { stdout } = await run('python3', ['-c', CLOSE_WINDOWS_PY, String(pid)]);
  return Number(stdout.trim().split(' ')[0]);
}

// A close of the program's windows made ready beforehand, so that `fire()` sends it within a few
// milliseconds; it resolves with the number of windows asked and the time (epoch ms) it was sent.
export async function armedClose(pid) {
  const child = spawn('python3', ['-c', CLOSE_WINDOWS_PY, String(pid), 'wait'], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => {
    out += chunk;
  });
  const ended = new Promise((resolve) => child.on('exit', () => resolve()));
  await waitFor(() => out.startsWith('ready'), 10_000, 'the close helper did not start');
  return {
    async fire() {
      child.stdin.end('\n');
      await ended;
      const [windows, at] = out.slice('ready'.length).trim().split(' ').map(Number);
      return { windows, at };
    },
  };
}

// The status and time (epoch ms) of the program's end as the wrapper wrote them, or null.
export function exitRecord(marker) {
  if (!existsSync(marker)) {
    return null;
  }
  const [, status, at] = /exit (\d+) (\d+)/.exec(readFileSync(marker, 'utf8')) ?? [];
  return status === undefined ? null : { status: Number(status), at: Number(at) };
}

export async function gdbus(bus, args) {
  const { stdout } = await run('gdbus', args, { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus } });
  return stdout;
}

// The tray item the watcher holds: its bus name and the object path of its menu.
export async function trayMenu(bus) {
  const items = await waitFor(
    async () => {
      const out = await gdbus(bus, ['call', '--session', '--dest', 'org.kde.StatusNotifierWatcher', '--object-path',
        '/StatusNotifierWatcher', '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierWatcher',
        'RegisteredStatusNotifierItems']);
      return /'([^']+)'/.exec(out)?.[1];
    },
    10_000,
    'no tray item was registered with the watcher',
  );
  // A watcher may keep only the item's bus name; then the item is the object that carries the
  // StatusNotifierItem interface.
  const slash = items.indexOf('/');
  const service = slash < 0 ? items : items.slice(0, slash);
  let itemPath = slash < 0 ? null : items.slice(slash);
  if (!itemPath) {
    const tree = await gdbus(bus, ['introspect', '--session', '--dest', service, '--object-path', '/', '-r']);
    let node = null;
    for (const line of tree.split('\n')) {
      const opened = /^\s*node (\S+) \{/.exec(line);
      if (opened) {
        node = opened[1];
      } else if (line.includes('interface org.kde.StatusNotifierItem {')) {
        itemPath = node;
        break;
      }
    }
  }
  assert.ok(itemPath, `no StatusNotifierItem object on ${service}`);
  const menuOut = await gdbus(bus, ['call', '--session', '--dest', service, '--object-path', itemPath, '--method',
    'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Menu']);
  const menuPath = /objectpath '([^']+)'/.exec(menuOut)?.[1];
  assert.ok(menuPath, menuOut);
  return { service, itemPath, menuPath };
}

// A property of the tray item, as gdbus prints it.
export async function itemProperty(bus, menu, name) {
  return gdbus(bus, ['call', '--session', '--dest', menu.service, '--object-path', menu.itemPath, '--method',
    'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name]);
}

// The menu's items as [id, label] pairs, in order.
export async function menuItems(bus, menu) {
  const out = await gdbus(bus, ['call', '--session', '--dest', menu.service, '--object-path', menu.menuPath,
    '--method', 'com.canonical.dbusmenu.GetLayout', '0', '10', '[]']);
  return [...out.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].map((m) => [Number(m[1]), m[2]]);
}

export async function clickItem(bus, menu, label) {
  const item = (await menuItems(bus, menu)).find(([, text]) => text === label);
  assert.ok(item, `no menu item "${label}"`);
  const sent = Date.now();
  await gdbus(bus, ['call', '--session', '--dest', menu.service, '--object-path', menu.menuPath, '--method',
    'com.canonical.dbusmenu.Event', String(item[0]), 'clicked', '<0>', '0']);
  return { sent, answered: Date.now() };
}
