// The properties panel on the real window: a status chosen in the panel is saved and shows again
// after a restart, and a key another writer put into the props meanwhile survives the panel's
// next save. Screenshots land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { showPropertiesPanel } from './lib/notes.mjs';

const TASK_SCHEMA = {
  fields: {
    status: { type: 'select', options: ['todo', 'in-progress', 'done'] },
    priority: { type: 'select', options: ['low', 'high'] },
    due: { type: 'date' },
    labels: { type: 'tags' },
  },
};
const PANEL = '.core-note-properties';

async function call(app, command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

async function storedProps(app, id) {
  return JSON.parse((await call(app, 'get_object', { id })).props);
}

async function shot(app, label) {
  await app.run(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await app.screenshot(label);
}

// Reloads the page so the sidebar lists what was made through the bridge.
async function reloadPage(app) {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
}

// Opens the object by its sidebar row, then turns the properties panel on until its fields show
// (right after a start, clicks may come before the page listens).
async function openWithPanel(app, title) {
  const row = By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`);
  await waitFor(async () => (await app.driver.findElements(row)).length > 0, 15_000, `no sidebar row "${title}"`);
  await app.driver.findElement(row).click();
  await waitFor(async () => (await app.driver.executeScript(`return document.querySelector('.core-title-input')?.value ?? null`)) === title, 10_000, `"${title}" did not open`);
  await showPropertiesPanel(app, '.core-field-editor');
}

// Chooses a value in one of the panel's controls as a person would.
async function choose(app, label, value) {
  await app.driver.findElement(By.css(`${PANEL} [role="combobox"][aria-label="${label}"]`)).click();
  await app.driver.findElement(By.css(`[role="listbox"] [role="option"][data-value="${value}"]`)).click();
}

// The value a control of the panel holds (a select's is kept on its button).
const panelValue = (app, label) =>
  app.driver.executeScript(`const control = document.querySelector(arguments[0]); return control?.dataset.value ?? control?.value ?? null`, `${PANEL} [aria-label="${label}"]`);

test('a status set in the panel survives a restart, and a key written meanwhile survives the next save', async () => {
  const home = makeHome('properties');
  let app;
  try {
    app = await startApp('properties-first', { home });
    await call(app, 'upsert_type', { name: 'task', schema: JSON.stringify(TASK_SCHEMA) });
    const task = await call(app, 'create_object', { type: 'task', title: 'Panel task', props: JSON.stringify({ status: 'todo' }) });
    await reloadPage(app);
    await openWithPanel(app, 'Panel task');
    assert.equal(await panelValue(app, 'Status'), 'todo');

    await choose(app, 'Status', 'done');
    await waitFor(async () => (await storedProps(app, task.id)).status === 'done', 10_000, 'the status was not saved');
    await waitFor(async () => (await panelValue(app, 'Status')) === 'done', 5_000, 'the panel did not keep the saved status');
    await shot(app, 'status-saved');

    // Another writer adds a key behind the panel's back.
    const fresh = await call(app, 'get_object', { id: task.id });
    await call(app, 'update_object', { id: task.id, props: JSON.stringify({ ...JSON.parse(fresh.props), external: 'kept' }), expectedUpdatedAt: fresh.updated_at });
    await choose(app, 'Priority', 'high');
    await waitFor(async () => (await storedProps(app, task.id)).priority === 'high', 10_000, 'the priority was not saved');
    assert.deepEqual(await storedProps(app, task.id), { status: 'done', external: 'kept', priority: 'high' });
    await shot(app, 'priority-saved');
    await app.stop();

    app = await startApp('properties-second', { home });
    await openWithPanel(app, 'Panel task');
    assert.equal(await panelValue(app, 'Status'), 'done');
    assert.equal(await panelValue(app, 'Priority'), 'high');
    await shot(app, 'after-restart');
  } finally {
    await app?.stop();
    home.remove();
  }
});

test('a change made in the panel just before quitting is saved by the quit flush', async () => {
  const home = makeHome('properties-quit');
  let app;
  try {
    app = await startApp('properties-quit-first', { home });
    await call(app, 'upsert_type', { name: 'task', schema: JSON.stringify(TASK_SCHEMA) });
    const task = await call(app, 'create_object', { type: 'task', title: 'Quit task', props: JSON.stringify({ status: 'todo' }) });
    await reloadPage(app);
    await openWithPanel(app, 'Quit task');
    // The change and the quit request in one turn: the save's delay has not passed when the quit comes.
    await app.driver.executeScript(
      `document.querySelector(arguments[0]).click();
       document.querySelector('[role="option"][data-value="in-progress"]').click();
       window.dispatchEvent(new Event('corvane:quit-requested'));`,
      `${PANEL} [role="combobox"][aria-label="Status"]`,
    );
    await waitFor(async () => app.child.exitCode !== null || (await app.driver.getTitle().then(() => false, () => true)), 10_000, 'the program did not quit');
    await app.stop();

    app = await startApp('properties-quit-second', { home });
    assert.deepEqual(await storedProps(app, task.id), { status: 'in-progress' });
  } finally {
    await app?.stop();
    home.remove();
  }
});
