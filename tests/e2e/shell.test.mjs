// The real window: the page, the relay between the page and the back end, the capability
// check of the shell's own commands, events to the page and the page zoom.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { startApp, testGlobal } from './lib/harness.mjs';

let app;

before(async () => {
  app = await startApp('shell');
});

after(async () => {
  if (app) {
    await app.screenshot('last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
});

test('the page renders in the main window', async () => {
  const { driver } = app;
  assert.equal(await driver.getTitle(), 'Corvane');
  assert.match(await driver.getCurrentUrl(), /^corvane:\/\/app\//);
  // The frame has rendered once the (empty) object list came back through the relay.
  await driver.wait(
    () => driver.executeScript(`return document.querySelector('main.core-shell .core-notes-area .core-empty') !== null;`),
    15_000,
    'the page did not finish its first render',
  );
  const rect = await driver.manage().window().getRect();
  assert.deepEqual([rect.width, rect.height], [1440, 900]);
  // Two animation frames: the screenshot shows what was painted, not only laid out.
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  await app.screenshot('page');
});

test('invoke reaches the back end through the relay', async () => {
  const created = await app.invoke('create_object', { type: 'note', title: 'Relay check' });
  assert.equal(created.ok, true, created.error);
  const read = await app.invoke('get_object', { id: created.value.id });
  assert.equal(read.ok, true, read.error);
  assert.equal(read.value.id, created.value.id);
  assert.equal(read.value.title, 'Relay check');
  const missing = await app.invoke('get_object', { id: '00000000-0000-4000-8000-000000000000' });
  assert.deepEqual(missing, { ok: true, value: null });
});

test('refused requests reject with the shell text', async () => {
  const cases = [
    ['nope_nope_x', {}, 'Command nope_nope_x not found'],
    ['get_object', {}, 'invalid args `id` for command `get_object`: command get_object missing required key id'],
    ['plugin:window|set_title', { title: 'x' }, 'Command plugin:window|set_title not allowed by ACL'],
    ['plugin:webview|create_webview', {}, 'Command plugin:webview|create_webview not allowed by ACL'],
    ['plugin:notification|notify', { title: 'x' }, 'Command plugin:notification|notify not allowed by ACL'],
    // The table is consulted before the command is looked for.
    ['plugin:nope|nope', {}, 'Command plugin:nope|nope not allowed by ACL'],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, 'Not allowed to open url file:///etc/passwd'],
    ['plugin:opener|open_url', { url: 'HTTPS://example.com' }, 'Not allowed to open url HTTPS://example.com'],
  ];
  for (const [command, args, error] of cases) {
    assert.deepEqual(await app.invoke(command, args), { ok: false, error }, command);
  }
});

test('granted shell commands answer', async () => {
  assert.deepEqual(await app.invoke('plugin:window|title'), { ok: true, value: 'Corvane' });
  assert.deepEqual(await app.invoke('plugin:app|identifier'), { ok: true, value: 'com.corvane.app' });
});

test('the zoom command scales the page', async () => {
  const width = () => app.driver.executeScript('return window.innerWidth');
  assert.equal(await width(), 1440);
  try {
    assert.equal((await app.invoke('plugin:webview|set_webview_zoom', { label: 'main', value: 1.25 })).ok, true);
    await app.driver.wait(async () => (await width()) === 1152, 5_000, 'zoom 1.25 did not narrow the page');
  } finally {
    await app.invoke('plugin:webview|set_webview_zoom', { label: 'main', value: 1 });
  }
  await app.driver.wait(async () => (await width()) === 1440, 5_000, 'zoom 1 did not restore the page');
});

test('an emitted event reaches a listener of the page until it unlistens', async () => {
  const heard = await app.run(`
    const bridge = window[arguments[0]];
    const received = [];
    const stop = await bridge.listen('corvane-e2e-ping', (event) => received.push(event.payload));
    await bridge.invoke('plugin:event|emit', { event: 'corvane-e2e-ping', payload: { n: 1 } });
    await bridge.invoke('plugin:event|emit', { event: 'corvane-e2e-other', payload: { n: 2 } });
    const deadline = Date.now() + 5000;
    while (received.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    await stop();
    await bridge.invoke('plugin:event|emit', { event: 'corvane-e2e-ping', payload: { n: 3 } });
    await new Promise((r) => setTimeout(r, 300));
    done(received);`, testGlobal);
  assert.deepEqual(heard, [{ n: 1 }]);
});

test('frames other than the top page get no relay', async () => {
  const { driver } = app;
  const script = path.join(app.home.appData, 'plugins', 'e2e-frame', '1.0.0', 'frame.js');
  mkdirSync(path.dirname(script), { recursive: true });
  writeFileSync(script, 'document.title = "frame";\n');
  // In every frame: the relay's own hello goes unanswered and the handler is out of sight.
  // Beyond that: a frame of another origin cannot reach the top document where the relay
  // listens, and the page's policy keeps a plugin:// document out of frames altogether.
  const frames = [
    { label: 'app page', src: '/index.html', href: 'corvane://app/index.html', top: true },
    { label: 'sandboxed app page', src: '/index.html', sandbox: 'allow-scripts', href: 'corvane://app/index.html', top: 'unreachable' },
    { label: 'plugin script', src: `plugin://localhost/${encodeURIComponent(script)}`, href: 'about:blank', top: true },
  ];
  for (const frame of frames) {
    await app.run(
      `const [src, sandbox] = arguments;
       const frame = document.createElement('iframe');
       frame.id = 'e2e-frame';
       if (sandbox) frame.setAttribute('sandbox', sandbox);
       frame.src = src;
       frame.onload = () => done();
       document.body.append(frame);`,
      frame.src,
      frame.sandbox ?? null,
    );
    await driver.switchTo().frame(await driver.findElement(By.id('e2e-frame')));
    try {
      const seen = await driver.executeScript(`
        const hello = () => new CustomEvent('corvane-ipc-hello', { cancelable: true });
        let top;
        try {
          top = !window.top.document.dispatchEvent(hello());
        } catch {
          top = 'unreachable';
        }
        return {
          href: location.href,
          own: !document.dispatchEvent(hello()),
          top,
          handler: typeof window.webkit?.messageHandlers?.ipc,
        };`);
      assert.deepEqual(seen, { href: frame.href, own: false, top: frame.top, handler: 'undefined' }, frame.label);
    } finally {
      await driver.switchTo().defaultContent();
      await driver.executeScript(`document.getElementById('e2e-frame').remove()`);
    }
  }
});
