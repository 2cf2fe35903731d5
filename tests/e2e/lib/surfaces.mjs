// Helpers for tests that drive plugin surfaces in the real window: answered commands, texts,
// screenshots after a painted frame, the navigation to a plugin's surface, form fields set as
// typing would, buttons by label and waits for a text. `getApp` answers the running app (a test
// that restarts the app hands in a getter of its current one).
import assert from 'node:assert/strict';
import { testGlobal, waitFor } from './harness.mjs';

const SELECTION_KEY = 'corvane-test-host.matrix-selection';

// Starts the app's page with only the given built-in plugins switched on: waits for the page,
// stores the choice and reloads, then waits for the page to come back.
export async function chooseBuiltins(app, selection) {
  const started = () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal);
  await waitFor(started, 20_000, 'the page did not start');
  await app.run(`localStorage.setItem(arguments[0], arguments[1]); done();`, SELECTION_KEY, JSON.stringify(selection));
  await app.driver.navigate().refresh();
  await waitFor(started, 20_000, 'the page did not come back');
}

export function surfaceHelpers(getApp) {
  const call = async (command, args = {}) => {
    const answer = await getApp().invoke(command, args);
    assert.equal(answer.ok, true, `${command}: ${answer.error}`);
    return answer.value;
  };
  const textOf = (selector) => getApp().run(`done(document.querySelector(arguments[0])?.textContent ?? null);`, selector);
  const shot = async (label) => {
    await getApp().run(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await getApp().screenshot(label);
  };
  // Sends the navigation event until the plugin's surface shows: right after a start the shell
  // may not listen yet.
  const openSurface = (pluginId) =>
    waitFor(
      async () =>
        getApp().run(
          `if (document.querySelector(arguments[0])) { done(true); return; }
           window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { section: arguments[1] } }));
           setTimeout(() => done(false), 200);`,
          `article[data-plugin-surface="${pluginId}"]`,
          `plugin-view:${pluginId}:surface`,
        ),
      20_000,
      `the surface of ${pluginId} did not show`,
    );
  // Sets a field as its user would: a shared select (its combobox button) opens and the option
  // holding `value` is clicked; a date input's text is typed and the field left, which is when it
  // takes the date; any other field is typed into through the value setter React watches.
  const setField = async (selector, value) => {
    const answer = await getApp().run(
      `const field = document.querySelector(arguments[0]);
       if (field === null) { done('no field'); return; }
       if (field.getAttribute('role') === 'combobox') {
         field.click();
         requestAnimationFrame(() => {
           const option = [...document.querySelectorAll('[role="option"]')].find((o) => o.dataset.value === arguments[1]);
           if (option === undefined) { field.click(); done('no option'); return; }
           option.click();
           done('');
         });
         return;
       }
       const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
       setter.call(field, arguments[1]);
       field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
       if (field.closest('.nb-datepicker') !== null) {
         field.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
       }
       done('');`,
      selector,
      value,
    );
    assert.equal(answer, '', `${selector} = ${JSON.stringify(value)}: ${answer}`);
  };
  // The value the shared select at `selector` holds.
  const selectValue = (selector) => getApp().run(`done(document.querySelector(arguments[0])?.dataset.value ?? null);`, selector);
  const clickButton = async (label) => {
    const clicked = await getApp().run(
      `const button = [...document.querySelectorAll('article[data-plugin-surface] button')].find((b) => b.textContent === arguments[0]);
       button?.click();
       done(button !== undefined);`,
      label,
    );
    assert.equal(clicked, true, `no button "${label}"`);
  };
  const waitForText = (selector, expected) =>
    waitFor(async () => (await textOf(selector)) === expected, 10_000, `${selector} did not read "${expected}"`).catch(async (error) => {
      const alert = await textOf('article[data-plugin-surface] [role="alert"]');
      throw new Error(`${error.message}; it reads ${JSON.stringify(await textOf(selector))}, the alert ${JSON.stringify(alert)}`);
    });
  return { call, textOf, shot, openSurface, setField, selectValue, clickButton, waitForText };
}
