// Page code the window benchmarks put before their measuring scripts: `settle(check, start, done)`
// resolves once `check()` holds after a DOM change, waits two animation frames (the frame with
// the change painted) and hands `done` the time from `start()` in ms, or an error after 30 s.
// It answers a poll function for the caller to start once it has set off the measured action.
export const PAINTED = `
  const settle = (check, start, done) => {
    const deadline = performance.now() + 30000;
    let finished = false;
    const finish = () => {
      if (finished) return;
      finished = true;
      observer.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const from = start();
        done(from === null ? { error: 'no start mark' } : { ms: performance.now() - from });
      }));
    };
    const look = () => {
      if (finished) return;
      if (check()) { finish(); return; }
      if (performance.now() > deadline) { finished = true; observer.disconnect(); done({ error: 'timed out' }); }
    };
    const observer = new MutationObserver(look);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    const poll = () => { if (!finished) { look(); setTimeout(poll, 250); } };
    return poll;
  };
`;
