// The project's pages that the interface opens in the system browser: the
// new-issue page ("Report a bug", "Send feedback"), the repository and the
// plugin API documentation. The addresses come from the back end (its table
// of outside addresses, with the shell's info answer); the page holds none.
import { pageAddresses, type PageAddresses } from '../bridge';
import { openUrl } from '../bridge/platform';
import { APP_VERSION } from '../common/version';

export type OsName = 'Windows' | 'macOS' | 'Linux' | 'Unknown';

// The operating system named by a platform text such as navigator.platform.
export function osName(platform: string): OsName {
  const lower = platform.toLowerCase();
  if (lower.startsWith('win')) {
    return 'Windows';
  }
  if (lower.startsWith('mac')) {
    return 'macOS';
  }
  if (lower.startsWith('linux')) {
    return 'Linux';
  }
  return 'Unknown';
}

// The body a new issue starts with.
export function issueBody(version: string, platform: string): string {
  return `App version: ${version}\nOS: ${osName(platform)}\n\n`;
}

// The new-issue page with `params` added to its query; null when the page's
// address is unknown or not an absolute address.
function withQuery(base: string, params: Readonly<Record<string, string>>): string | null {
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return null;
  }
  for (const [key, value] of Object.entries(params)) {
    url.searchParams.set(key, value);
  }
  return url.toString();
}

export function reportBugUrl(issueTracker: string, version: string, platform: string): string | null {
  return withQuery(issueTracker, { body: issueBody(version, platform) });
}

export function feedbackUrl(issueTracker: string, version: string, platform: string): string | null {
  return withQuery(issueTracker, { labels: 'feedback', title: '[Feedback] ', body: issueBody(version, platform) });
}

export const NO_ADDRESS_TEXT = 'This address is not set up in this build.';

export interface ProjectLinks {
  reportBug(): Promise<void>;
  sendFeedback(): Promise<void>;
  openRepository(): Promise<void>;
  openPluginApiDocs(): Promise<void>;
}

function currentPlatform(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.platform ?? '');
}

// The project links over the given addresses and opener; each rejects with
// the opener's error text, or NO_ADDRESS_TEXT when its address is unknown.
export function projectLinks(
  addresses: () => PageAddresses = pageAddresses,
  open: (url: string) => Promise<void> = openUrl,
  platform: () => string = currentPlatform,
): ProjectLinks {
  const go = (url: string | null) => (url === null || url === '' ? Promise.reject(NO_ADDRESS_TEXT) : open(url));
  return {
    reportBug: () => go(reportBugUrl(addresses().issueTracker, APP_VERSION, platform())),
    sendFeedback: () => go(feedbackUrl(addresses().issueTracker, APP_VERSION, platform())),
    openRepository: () => go(addresses().repository),
    openPluginApiDocs: () => go(addresses().pluginApiDocs),
  };
}
