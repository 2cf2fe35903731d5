// Sync conflicts on the real window: a peer's conflicting copy, applied through sync_apply, shows
// the object page's banner; the pair is compared per difference, the result applied (the copy goes
// to the Trash) and undone; leaving with choices made asks first; "Compare with…" from the row
// menu compares two unrelated notes. Screenshots of the queue, a pair and the dialog in paper,
// night and Polish land in the artifacts folder.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startApp, testGlobal, waitFor } from './lib/harness.mjs';

let app;

function lineDocument(text) {
  const content = text.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

function plainText(content) {
  return JSON.parse(content)
    .content.map((p) => (p.content ?? []).map((n) => n.text ?? '').join(''))
    .join('\n');
}

async function call(command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${answer.error}`);
  return answer.value;
}

const ORIGINAL_TEXT = 'Day one\nPack bags\nLeave at noon';
const COPY_TEXT = 'Day one\nPack the bags\nLeave at noon\nBring maps';

// A peer sends its copy of `original` with a different text and declares the two conflicting.
async function peerCopyOf(original, title, text) {
  const copyId = randomUUID();
  const now = Date.now();
  const copy = {
    id: copyId, type: 'note', title, content: lineDocument(text), props: '{}',
    created_at: now, updated_at: now, archived_at: null, trashed_at: null, parent_id: null,
  };
  await call('sync_apply', {
    request: {
      cursor: 0, objects: [copy], relations: [], tombstones: [], relation_tombstones: [],
      conflicts: [{ originalId: original.id, copyId, fields: ['content'] }], acknowledged_operations: [],
    },
  });
  return copyId;
}

async function reloadPage() {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 15_000);
}

const rowButton = (title) => By.xpath(`//button[contains(@class,'core-object-row')][.//span[text()='${title}']]`);

async function openByRow(title) {
  await waitFor(async () => (await app.driver.findElements(rowButton(title))).length > 0, 15_000, `no sidebar row "${title}"`);
  await app.driver.findElement(rowButton(title)).click();
  await waitFor(
    async () => (await app.driver.executeScript(`return document.querySelector('.core-title-input')?.value ?? null`)) === title,
    10_000,
    `note "${title}" did not open`,
  );
}

// The visible button labelled `label` (inside `scope` when given), clicked for real.
async function clickButton(label, scope = '') {
  const xpath = `${scope}//button[normalize-space(.)='${label}']`;
  await waitFor(async () => {
    const found = await app.driver.findElements(By.xpath(xpath));
    return found.length > 0 && (await found[0].isEnabled());
  }, 10_000, `no enabled button "${label}"`);
  await app.driver.findElement(By.xpath(xpath)).click();
}

async function screenText() {
  return app.driver.executeScript(`return document.querySelector('section.core-conflicts')?.innerText ?? ''`);
}

async function waitForScreen(text) {
  await waitFor(async () => (await screenText()).includes(text), 10_000, `the conflicts screen never showed "${text}"`);
}

async function waitForNotice(text) {
  await waitFor(
    async () => ((await app.driver.executeScript(`return document.querySelector('.core-notice-text')?.textContent ?? ''`)) ?? '').includes(text),
    10_000,
    `no notice "${text}"`,
  );
}

async function painted(label) {
  await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  return app.screenshot(label);
}

const hunk = (n) => `//article[contains(@class,'core-conflicts-hunk')][${n}]`;

before(async () => {
  app = await startApp('sync-conflicts');
});

after(async () => {
  await app?.stop();
});

test('a peer conflict is reviewed, applied and undone on the real window', async (t) => {
  t.after(async () => {
    await app.screenshot('last').catch(() => {});
  });
  const original = await call('create_object', { type: 'note', title: 'Trip plan', content: lineDocument(ORIGINAL_TEXT), props: '{}' });
  const copyId = await peerCopyOf(original, 'Trip plan (peer)', COPY_TEXT);
  await reloadPage();
  await openByRow('Trip plan');
  await waitFor(
    async () => app.driver.executeScript(`return document.querySelector('.core-conflict-banner')?.textContent.includes('A saved version needs review.') ?? false`),
    10_000,
    'no conflict banner',
  );
  await painted('banner-paper');
  await clickButton('Resolve conflict', "//div[contains(@class,'core-conflict-banner')]");
  await waitForScreen('Difference 2');
  const heading = await screenText();
  assert.match(heading, /Trip plan/);
  assert.match(heading, /2 differences remaining/);

  await clickButton('Keep saved version', hunk(1));
  await clickButton('Keep both', hunk(2));
  await waitForScreen('0 differences remaining');
  await painted('pair-paper');

  // Leaving by the sidebar's "Notes" with choices made asks first; "Keep reviewing" stays.
  await app.driver.findElement(By.xpath("//nav[contains(@class,'core-nav')]//button[normalize-space(.)='Notes']")).click();
  await waitFor(async () => app.driver.executeScript(`return document.querySelector('[role=alertdialog]')?.textContent.includes('Discard choices?') ?? false`), 5_000, 'no dialog');
  assert.equal(await app.driver.executeScript('return document.activeElement?.textContent'), 'Keep reviewing');
  await painted('dialog-paper');
  await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await waitFor(async () => app.driver.executeScript(`return document.querySelector('[role=alertdialog]') === null`), 5_000, 'the dialog stayed');
  assert.match(await screenText(), /0 differences remaining/);

  await app.driver.findElement(By.xpath("//details[contains(@class,'core-conflicts-preview')]/summary")).click();
  await waitFor(
    async () => (await app.driver.executeScript(`return document.querySelector('.core-conflicts-preview pre')?.textContent ?? ''`)) === 'Day one\nPack the bags\nLeave at noon\nBring maps',
    5_000,
    'the preview does not show the result',
  );

  await clickButton('Apply resolution');
  await waitForNotice('Conflict resolved. The saved version is in Trash.');
  assert.equal(plainText((await call('get_object', { id: original.id })).content), 'Day one\nPack the bags\nLeave at noon\nBring maps');
  assert.notEqual((await call('get_object', { id: copyId })).trashed_at, null);
  // The screen closed onto the original.
  assert.equal(await app.driver.executeScript(`return document.querySelector('section.core-conflicts') === null`), true);

  await clickButton('Undo', "//*[contains(@class,'core-notice')]");
  await waitForNotice('Resolution undone.');
  assert.equal(plainText((await call('get_object', { id: original.id })).content), ORIGINAL_TEXT);
  assert.equal((await call('get_object', { id: copyId })).trashed_at, null);
});

test('"Compare with…" from the row menu compares a plain note with a chosen one', async (t) => {
  t.after(async () => {
    await app.screenshot('compare-last').catch(() => {});
  });
  const alpha = await call('create_object', { type: 'note', title: 'Alpha notes', content: lineDocument('shared\nalpha only'), props: '{}' });
  await call('create_object', { type: 'note', title: 'Beta notes', content: lineDocument('shared\nbeta only'), props: '{}' });
  // Only notes can be compared: a task matching the search is not offered.
  await call('create_object', { type: 'task', title: 'Beta task', content: lineDocument('beta'), props: '{}' });
  await reloadPage();
  await waitFor(async () => (await app.driver.findElements(rowButton('Alpha notes'))).length > 0, 15_000, 'no row');
  await app.driver.executeScript(
    `const button = document.querySelector('li[data-object-id="' + arguments[0] + '"] button.core-object-row');
     const r = button.getBoundingClientRect();
     button.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.top + 5 }));`,
    alpha.id,
  );
  await clickButton('Compare with…', "//div[contains(@class,'core-row-context-menu')]");
  await waitForScreen('Choose the original note explicitly.');
  await app.driver.findElement(By.css('section.core-conflicts input.core-input')).sendKeys('Beta');
  const offered = () => app.driver.executeScript(`return [...document.querySelectorAll('.core-conflicts-hits button')].map((b) => b.textContent.trim())`);
  await waitFor(async () => (await offered()).length > 0, 10_000, 'the picker offered nothing');
  assert.deepEqual(await offered(), ['Beta notes']);
  await clickButton('Beta notes', "//section[contains(@class,'core-conflicts')]");
  await waitForScreen('Difference 1');
  const text = await screenText();
  assert.match(text, /Beta notes/);
  assert.match(text, /beta only/);
  assert.match(text, /alpha only/);
  assert.match(text, /This saves text only\./);
});

test('the queue, a pair and the dialog in night and in Polish', async (t) => {
  const original = await call('create_object', { type: 'note', title: 'Reading list', content: lineDocument('Book one\nBook two'), props: '{}' });
  await peerCopyOf(original, 'Reading list (peer)', 'Book one\nBook three');
  t.after(async () => {
    await app.screenshot('queue-last').catch(() => {});
  });
  for (const [label, theme, language, expected] of [
    ['night', 'night', 'en', 'Copies stay safe until you save a resolution.'],
    ['polish', 'paper', 'pl', 'Kopie są bezpieczne, dopóki nie zapiszesz rozwiązania.'],
  ]) {
    await app.driver.executeScript(
      `localStorage.setItem('corvane-core-theme', arguments[0]); localStorage.setItem('corvane-language', arguments[1]);`,
      theme,
      language,
    );
    await reloadPage();
    // Asked again until the freshly loaded shell listens.
    await waitFor(
      async () => {
        await app.driver.executeScript(
          `if (document.querySelector('section.core-conflicts') === null) window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { section: 'sync-conflicts' } }))`,
        );
        return (await screenText()).includes(expected);
      },
      10_000,
      `the queue never showed "${expected}"`,
    );
    await waitFor(async () => (await screenText()).includes('Reading list'), 10_000, 'the queue does not list the pair');
    await painted(`queue-${label}`);
    await app.driver.findElement(By.xpath("//button[contains(@class,'core-conflicts-entry')][.//strong[text()='Reading list']]")).click();
    await waitFor(async () => app.driver.executeScript(`return document.querySelectorAll('.core-conflicts-hunk').length === 1`), 10_000, 'the pair did not open');
    await app.driver.findElement(By.xpath(`${hunk(1)}//div[contains(@class,'core-conflicts-choices')]/button[3]`)).click();
    await painted(`pair-${label}`);
    await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await waitFor(async () => app.driver.executeScript(`return document.querySelector('[role=alertdialog]') !== null`), 5_000, 'Escape did not ask first');
    await painted(`dialog-${label}`);
    await app.driver.switchTo().activeElement().sendKeys(Key.TAB, Key.ENTER);
    await waitFor(async () => app.driver.executeScript(`return document.querySelector('section.core-conflicts') === null`), 5_000, '"Discard choices" did not close the screen');
  }
});
