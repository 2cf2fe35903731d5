// The X display the app runs on, reached from outside the app: xdotool for windows, keys and
// focus, and a screenshot of the whole screen (dialogs are windows of their own, which the web
// view's screenshots do not show).
import { execFile, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { artifactsDir, waitFor } from './harness.mjs';

const run = promisify(execFile);

// Gives this test process a virtual screen of its own and points DISPLAY at it, so that keys
// sent with xdotool reach only this file's windows even while other files' apps run on the
// suite's shared screen (there is no window manager to keep the keyboard focus anywhere).
// Like the suite's, it never resets (test.sh says why).
// Answers a function that ends the server.
export async function privateDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        resolve(text.trim());
      }
    });
    server.on('exit', (code) => reject(new Error(`Xvfb exited with status ${code}`)));
  });
  process.env.DISPLAY = `:${number}`;
  return () => {
    server.kill('SIGTERM');
  };
}

// Runs xdotool with `args`; answers its standard output, trimmed.
export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args.map(String));
  return stdout.trim();
}

// The ids of the visible windows whose title is exactly `title`.
export async function windowsTitled(title) {
  try {
    const out = await xdotool('search', '--onlyvisible', '--name', `^${title}$`);
    return out === '' ? [] : out.split('\n');
  } catch {
    // xdotool exits with 1 when nothing matches.
    return [];
  }
}

// Waits for one visible window titled `title`; answers its id.
export async function waitForWindow(title, ms = 15_000) {
  let found = [];
  await waitFor(async () => (found = await windowsTitled(title)).length > 0, ms, `no window titled ${title}`);
  return found[0];
}

// Gives `id` the keyboard focus (there is no window manager under Xvfb to do it) and sends it
// keys: each argument is a key name for `xdotool key` or {type: text}.
export async function sendKeys(id, ...keys) {
  await xdotool('windowfocus', '--sync', id);
  for (const key of keys) {
    if (typeof key === 'string') {
      await xdotool('key', '--clearmodifiers', key);
    } else {
      await xdotool('type', '--delay', '20', key.type);
    }
  }
}

// Saves a PNG of the whole screen as `{name}.png` in the artifacts folder; answers its path.
// GDK through the system Python reads the root window, which holds every top-level window.
export async function screenshotScreen(name) {
  mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  const script = [
    'import sys, gi',
    "gi.require_version('Gdk', '3.0')",
    'from gi.repository import Gdk',
    'root = Gdk.get_default_root_window()',
    'shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())',
    "shot.savev(sys.argv[1], 'png', [], [])",
  ].join('\n');
  await run('/usr/bin/python3', ['-c', script, file]);
  return file;
}
