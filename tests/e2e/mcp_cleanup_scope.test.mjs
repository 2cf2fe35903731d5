// Cleanup scopes on the real window: allowing a project asks in a real GTK message dialog, driven
// with xdotool; Escape declines, the keyboard confirms and the project is listed as allowed.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startApp, waitFor } from './lib/harness.mjs';
import { privateDisplay, screenshotScreen, sendKeys, waitForWindow, windowsTitled } from './lib/x11.mjs';

// xdotool matches window names as regular expressions.
const scopeWindow = 'Allow AI cleanup in this scope\\?';

let app;
let stopDisplay;

before(async () => {
  stopDisplay = await privateDisplay();
  app = await startApp('mcp-cleanup-scope');
});

after(async () => {
  if (app) {
    await screenshotScreen('mcp-cleanup-scope-last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
  stopDisplay?.();
});

async function scopes() {
  const answer = await app.invoke('mcp_cleanup_scopes');
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
}

test('allowing a project asks first: Escape declines, the keyboard confirms', async () => {
  const created = await app.invoke('create_object', { type: 'project', title: 'Garden plans' });
  assert.equal(created.ok, true, created.error);
  const projectId = created.value.id;
  assert.deepEqual(await scopes(), []);

  let answer = app.invoke('mcp_cleanup_set_scope', { scopeId: projectId, enabled: true });
  let dialog = await waitForWindow(scopeWindow);
  await screenshotScreen('mcp-cleanup-scope-dialog');
  await sendKeys(dialog, 'Escape');
  assert.deepEqual(await answer, { ok: false, error: 'Cancelled.' });
  assert.deepEqual(await scopes(), []);
  await waitFor(async () => (await windowsTitled(scopeWindow)).length === 0, 5_000, 'the dialog stayed open');

  // Cancel holds the focus at first; Tab moves it to the confirming button.
  answer = app.invoke('mcp_cleanup_set_scope', { scopeId: projectId, enabled: true });
  dialog = await waitForWindow(scopeWindow);
  await sendKeys(dialog, 'Tab', 'space');
  assert.deepEqual(await answer, { ok: true, value: null });
  assert.deepEqual(await scopes(), [projectId]);

  // Forbidding asks nothing.
  assert.deepEqual(await app.invoke('mcp_cleanup_set_scope', { scopeId: projectId, enabled: false }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await windowsTitled(scopeWindow), []);
  assert.deepEqual(await scopes(), []);
});
