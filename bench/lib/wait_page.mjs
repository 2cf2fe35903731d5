// Waits until an expression evaluated in the page is truthy; on time-out takes a screenshot
// and throws with the given message.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitPage(app, expression, message, ms = 60_000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await app.driver.executeScript(`return Boolean(${expression})`)) {
      return;
    }
    await sleep(100);
  }
  await app.screenshot('timeout');
  throw new Error(message);
}
