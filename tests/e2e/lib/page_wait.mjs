// Waiting on what the page shows: from the test, by reading an expression in the page until a
// check accepts it, and inside a page script, frame by frame.
import { waitFor } from './harness.mjs';

// Reads `expression` in `app`'s page until `check` accepts it and answers that value; fails with
// `message` and the last value read after `ms`.
export async function untilShown(app, expression, check, message, ms = 10_000) {
  let last;
  try {
    await waitFor(
      async () => {
        last = await app.driver.executeScript(`return (${expression})`);
        return check(last);
      },
      ms,
      message,
    );
  } catch {
    throw new Error(`${message} (last: ${JSON.stringify(last)})`);
  }
  return last;
}

// Waits until `app`'s page shows `selector`; `poke` (page script) runs between tries, for a click
// that may have come before the page listened.
export async function untilSelector(app, selector, poke = '', ms = 15_000) {
  await waitFor(
    () => app.run(`if (document.querySelector(arguments[0]) !== null) { done(true); return; } ${poke}; setTimeout(() => done(false), 150);`, selector),
    ms,
    `${selector} did not show`,
  );
}

// For page scripts: `frame()` waits for the next frame, and `until(check, ms)` answers the first
// truthy value of `check()`, read once a frame, or null after `ms`. A page that draws no frames
// for a while is read every 100 ms instead, so that a wait still ends when its time is up.
export const FRAME_WAIT = `
  const frame = () => new Promise((resolve) => {
    requestAnimationFrame(resolve);
    setTimeout(resolve, 100);
  });
  const until = async (check, ms) => {
    const end = performance.now() + ms;
    while (performance.now() < end) {
      const value = check();
      if (value) return value;
      await frame();
    }
    return null;
  };
`;
