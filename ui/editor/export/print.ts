// Printing one note: the print host goes into the page with the page's title
// swapped for the note's, the window prints, and the host and the title go
// once the window says the print is over.
import { onPrintFinished } from '../../bridge/platform';
import { automationMode, invoke, shellAvailable } from '../../bridge';
import { dateLocale } from '../../i18n';
import { readPrintSettings } from '../../shell/prefs';
import { toDisplaySource } from '../media';
import { buildPrintHost, PRINT_HOST_CLASS } from './print_document';

// From the host in the page to the print request.
export const PRINT_DELAY_MS = 150;
// The least time the host stays after the request.
export const PRINT_LINGER_MS = 500;
// The longest wait for the note's pictures before printing without them.
const PICTURES_WAIT_MS = 3000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function picturesLoaded(host: HTMLElement): Promise<unknown> {
  const waits = [...host.querySelectorAll('img')]
    .filter((img) => !img.complete)
    .map(
      (img) =>
        new Promise((resolve) => {
          img.addEventListener('load', resolve, { once: true });
          img.addEventListener('error', resolve, { once: true });
        }),
    );
  return Promise.race([Promise.all(waits), sleep(PICTURES_WAIT_MS)]);
}

// Resolves once the window's print is over. Without the desktop window (a
// plain browser) print() itself waits for its dialog.
async function printEnd(): Promise<{ ended: Promise<void>; stop: () => void }> {
  if (!shellAvailable()) {
    return { ended: Promise.resolve(), stop: () => undefined };
  }
  let end: () => void = () => undefined;
  const ended = new Promise<void>((resolve) => (end = resolve));
  const stop = await onPrintFinished(() => end());
  return { ended, stop };
}

// A window driven by WebDriver ignores print(); there the shell is asked to
// print its page instead, through the same print dialog.
async function printPage(): Promise<void> {
  if (automationMode()) {
    await invoke('automation:print|page');
  } else {
    window.print();
  }
}

export async function printNote(title: string, markdown: string, mediaDir: string | null): Promise<void> {
  const settings = readPrintSettings();
  const date = new Date().toLocaleDateString(dateLocale(), { dateStyle: 'short' });
  for (const old of document.querySelectorAll(`.${PRINT_HOST_CLASS}`)) {
    old.remove();
  }
  const host = buildPrintHost(document, { title, markdown, date }, settings, (src) => toDisplaySource(src, mediaDir));
  await printElement(host, title);
}

// Puts `host` into the page, prints with the page titled `title`, and takes
// both back once the print is over. The host's own style sheet decides what
// paper shows.
export async function printElement(host: HTMLElement, title: string): Promise<void> {
  document.body.appendChild(host);
  const pageTitle = document.title;
  document.title = title;
  const { ended, stop } = await printEnd();
  try {
    await Promise.all([sleep(PRINT_DELAY_MS), picturesLoaded(host)]);
    await printPage();
    await Promise.all([sleep(PRINT_LINGER_MS), ended]);
  } finally {
    stop();
    host.remove();
    document.title = pageTitle;
  }
}
