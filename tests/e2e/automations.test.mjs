// Automations in the real window. A project holds the rule "When Status changes to done: set
// Priority to low, send notification" and a manual rule. Choosing done for a card in the
// properties panel sets its priority to low, shows the notification and logs the run with its
// steps; "Run now" on the manual rule asks "Apply to 3 items" and ends "Done — 3 changed.";
// "Clear log" leaves an empty log and the rules. Screenshots land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, programEnvironment, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { showPropertiesPanel } from './lib/notes.mjs';
import { surfaceHelpers } from './lib/surfaces.mjs';

const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.properties', 'corvane.views', 'corvane.work-models', 'corvane.automations'];
const TASK_SCHEMA = { fields: { status: { type: 'select', options: ['todo', 'in-progress', 'done'] }, priority: { type: 'select', options: ['low', 'high'] } } };
const PANEL = '.core-note-properties';
const PAGE = '.core-automations';

const closeRule = {
  id: 'rule-close',
  version: 2,
  name: 'Close out',
  enabled: true,
  trigger: { type: 'property_changed', field: 'status', value: 'done' },
  actions: [
    { id: 'rule-close-action-1', type: 'set_property', field: 'priority', value: 'low' },
    { id: 'rule-close-action-2', type: 'notify', title: 'Card closed', body: '' },
  ],
  stopOnError: true,
};
const reviewRule = {
  id: 'rule-review',
  version: 2,
  name: 'Mark reviewed',
  enabled: true,
  trigger: { type: 'manual' },
  actions: [{ id: 'rule-review-action-1', type: 'set_property', field: 'reviewed', value: 'yes' }],
  stopOnError: true,
};

const home = makeHome('automations');
let app;
let daemon;

before(async () => {
  app = await startApp('automations', { home });
  // Desktop notifications need a service when the window has no focus.
  daemon = spawn('/usr/lib/notification-daemon/notification-daemon', [], { env: programEnvironment(app), stdio: 'ignore' });
});

after(async () => {
  daemon?.kill('SIGKILL');
  await app?.stop();
  home.remove();
});

const { call, textOf, shot } = surfaceHelpers(() => app);
const storedProps = async (id) => JSON.parse((await call('get_object', { id })).props);

async function reloadPage() {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
}

async function openRow(title) {
  const row = By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`);
  await waitFor(async () => (await app.driver.findElements(row)).length > 0, 15_000, `no sidebar row "${title}"`);
  await app.driver.findElement(row).click();
}

// Clicks the page's button whose text (or label) is `label` until `check` holds: a click right
// after a render may come before React listens.
async function press(label, check, message) {
  await waitFor(
    async () => {
      await app.run(
        `const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent === arguments[1] || b.getAttribute('aria-label') === arguments[1]);
         if (button && !button.disabled) button.click();
         setTimeout(() => done(), 150);`,
        PAGE,
        label,
      );
      return check();
    },
    15_000,
    message,
  );
}

const hasText = (text) => app.run(`done(document.querySelector(arguments[0])?.textContent.includes(arguments[1]) ?? false);`, PAGE, text);

test('a card moved to Done gets priority low and a notification, and the log shows the run', async () => {
  await waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not start');
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(SELECTION));
  await call('upsert_type', { name: 'task', schema: JSON.stringify(TASK_SCHEMA) });
  const project = await call('create_object', { type: 'project', title: 'Apollo', props: JSON.stringify({ _automations: [closeRule, reviewRule] }) });
  const cards = [];
  for (const title of ['Card A', 'Card B', 'Card C']) {
    cards.push(await call('create_object', { type: 'task', title, parentId: project.id, props: JSON.stringify({ status: 'todo', priority: 'high' }) }));
  }
  await reloadPage();

  await openRow('Apollo');
  await openRow('Card A');
  await showPropertiesPanel(app, '[role="combobox"][aria-label="Status"]');
  await app.driver.findElement(By.css(`${PANEL} [role="combobox"][aria-label="Status"]`)).click();
  await app.driver.findElement(By.css('[role="listbox"] [role="option"][data-value="done"]')).click();
  await waitFor(async () => (await storedProps(cards[0].id)).priority === 'low', 15_000, 'the rule did not set the priority');
  // With the window focused the notification is an in-app notice (else a desktop one).
  if (await app.run(`done(document.hasFocus());`)) {
    await waitFor(async () => (await textOf('.core-notice-text')) === 'Card closed', 5_000, 'the in-app notice did not show');
    await shot('automations-notice');
  }
  const [entry] = (await storedProps(project.id))._automationLog;
  assert.deepEqual([entry.ruleName, entry.status, entry.source, entry.objectTitle], ['Close out', 'success', 'event', 'Card A']);
  assert.deepEqual(entry.steps.map((step) => [step.type, step.status, step.detail]), [
    ['set_property', 'ok', 'priority: high → low'],
    ['notify', 'ok', 'notification: Card closed'],
  ]);

  await openRow('Apollo');
  await waitFor(
    async () =>
      app.run(
        `if (document.querySelector(arguments[0])) { done(true); return; }
         const tab = [...document.querySelectorAll('.core-object-tab')].find((b) => b.textContent === 'Automations');
         tab?.click();
         setTimeout(() => done(false), 200);`,
        PAGE,
      ),
    15_000,
    'the Automations tab did not show',
  );
  await waitFor(() => hasText('When Status changes to done: set Priority to low, send notification "Card closed".'), 10_000, 'the rule summary did not show');
  await shot('automations-rules');
  await press('Execution log · 1', () => hasText('Close out'), 'the log tab did not open');
  await app.run(`document.querySelector(arguments[0] + ' .core-automation-entry-head').click(); done();`, PAGE);
  await waitFor(() => hasText('priority: high → low'), 10_000, 'the entry did not expand');
  assert.ok(await hasText('notification: Card closed'));
  assert.ok(await hasText('Live change'));
  await shot('automations-log-entry');
});

test('"Run now" over 3 matches asks first and reports 3 changed; "Clear log" keeps the rules', async () => {
  const [project] = (await call('query_objects', { type: 'project' })).filter((object) => object.title === 'Apollo');
  await press('Rules · 2', () => app.run(`done(document.querySelector('[data-rule-id="rule-review"]') !== null);`), 'the rules tab did not open');
  await app.run(
    `const row = document.querySelector('[data-rule-id="rule-review"] .core-automation-expand'); row.click(); done();`,
  );
  await waitFor(() => hasText('Matches 3 of 3 items right now'), 10_000, 'the run panel did not show 3 matches');
  await press('Run now', () => hasText('Apply to 3 items'), 'Run now did not ask');
  const showRunPanel = () => app.run(`document.querySelector('.core-automation-run')?.scrollIntoView({ block: 'center' }); done();`);
  await showRunPanel();
  await shot('automations-run-confirm');
  await press('Apply to 3 items', () => hasText('Done — 3 changed.'), 'the run did not finish');
  await showRunPanel();
  await shot('automations-run-done');
  const children = await call('query_objects', { parentId: project.id });
  assert.deepEqual(children.map((child) => JSON.parse(child.props).reviewed), ['yes', 'yes', 'yes']);

  await press('Execution log · 4', () => hasText('Clear log'), 'the log tab did not open');
  await press('Clear log', () => hasText('Clear 4 entries'), 'Clear log did not ask');
  await press('Clear 4 entries', () => hasText('No executions yet'), 'the log was not cleared');
  const props = await storedProps(project.id);
  assert.deepEqual(props._automationLog, []);
  assert.deepEqual(props._automations.map((rule) => rule.id), ['rule-close', 'rule-review']);
  await shot('automations-log-cleared');
});
