// Settings → Plugins in the real window, for the tests of installing and switching plugins.
import { waitFor } from './harness.mjs';

// Opens Settings → Plugins on the tab named `tab` ("All", "Market"), repeating the clicks until
// that tab is selected: the first may come before the shell listens.
export async function openPluginsTab(app, tab, ms = 15_000) {
  await waitFor(
    async () =>
      (await app.driver.executeScript(
        `const wanted = arguments[0];
         document.querySelector('.core-sidebar-utilities [data-utility="settings"]')?.click();
         document.querySelector('[data-settings-section="plugins"]')?.click();
         const button = [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent === wanted);
         button?.click();
         return button?.getAttribute('aria-selected') === 'true';`,
        tab,
      )) === true,
    ms,
    `the ${tab} tab did not open`,
  );
}
