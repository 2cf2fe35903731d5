// How the page looks while a test reads its layout: the theme, the page's size and the language,
// each set the way the user's own choice sets it and waited on until the page shows it.
import assert from 'node:assert/strict';
import { waitFor } from './harness.mjs';

// Switches `app`'s page to the paper or the night theme.
export async function setTheme(app, theme) {
  await app.run(
    `const root = document.documentElement;
     root.classList.toggle('core-night', arguments[0] === 'night');
     root.classList.toggle('core-paper', arguments[0] === 'paper');
     root.setAttribute('data-corvane-mode', arguments[0] === 'night' ? 'dark' : 'light');
     done();`,
    theme,
  );
}

// Sizes the page itself (not the window, which may carry a frame) to width × height. The page
// learns of the window's new size a little after the window has it, so each step waits until
// the page reports a change before it measures the frame again.
export async function setPageSize(app, width, height) {
  const window = app.driver.manage().window();
  const inner = () => app.run(`done([window.innerWidth, window.innerHeight]);`);
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const [w, h] = await inner();
    if (w === width && h === height) {
      return;
    }
    const rect = await window.getRect();
    await window.setRect({ width: rect.width + width - w, height: rect.height + height - h });
    await waitFor(
      async () => {
        const [nw, nh] = await inner();
        return nw !== w || nh !== h;
      },
      5_000,
      'the page kept its size',
    ).catch(() => {});
  }
  assert.deepEqual(await inner(), [width, height], `the page did not become ${width}×${height}`);
}

// Switches the interface language as Settings does, and waits until the page has it.
export async function setLanguage(app, code) {
  await app.run(
    `localStorage.setItem('corvane-language', arguments[0]); window.dispatchEvent(new Event('corvane:preferences')); done();`,
    code,
  );
  await waitFor(async () => (await app.run(`done(document.documentElement.lang);`)) === code, 5_000, `the interface did not switch to ${code}`);
}
