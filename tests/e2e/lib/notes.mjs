// Notes for tests that work in the editor: the stored line document of a markdown text, and a
// note created through the bridge and opened from its sidebar row after a reload.
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { testGlobal, waitFor } from './harness.mjs';

export function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

// The editor's markdown as the page's test global reads it.
export function editorMarkdown(app) {
  return app.driver.executeScript(`return window[arguments[0]].editor.markdown();`, testGlobal);
}

export async function createAndOpenNote(app, title, content) {
  const answer = await app.invoke('create_object', { type: 'note', title, content: lineDocument(content), props: '{}' });
  assert.equal(answer.ok, true, answer.error);
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
  const row = By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`);
  await waitFor(async () => (await app.driver.findElements(row)).length > 0, 15_000, `no sidebar row "${title}"`);
  await app.driver.findElement(row).click();
  await waitFor(async () => (await editorMarkdown(app)) === content, 10_000, `"${title}" did not open`);
}

// Opens the open object's properties panel until `inside` (a selector within
// the panel) shows. The toggle is pressed again while it is not pressed: a
// click sent before the page listens is lost.
export async function showPropertiesPanel(app, inside) {
  const panel = '.core-note-properties';
  await waitFor(
    async () =>
      app.run(
        `if (document.querySelector(arguments[0] + ' ' + arguments[1])) { done(true); return; }
         const toggle = document.querySelector('.core-properties-toggle');
         if (toggle && toggle.getAttribute('aria-pressed') !== 'true') toggle.click();
         setTimeout(() => done(false), 200);`,
        panel,
        inside,
      ),
    15_000,
    'the properties panel did not show its fields',
  );
}
