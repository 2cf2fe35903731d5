import { describe, expect, it } from 'vitest';

import { NO_ADDRESSES, type PageAddresses } from '../../bridge/transport';
import { feedbackUrl, NO_ADDRESS_TEXT, osName, projectLinks, reportBugUrl } from '../../settings/links';
import { FAKE_ADDRESSES } from '../fake_bridge';

describe('issue links', () => {
  it.each([
    ['Win32', 'Windows'],
    ['MacIntel', 'macOS'],
    ['Linux x86_64', 'Linux'],
    ['linux aarch64', 'Linux'],
    ['', 'Unknown'],
    ['FreeBSD amd64', 'Unknown'],
  ])('"Report a bug" names the system of platform %j as %s', (platform, os) => {
    const url = new URL(reportBugUrl('https://code.test/o/r/issues/new', '0.99.0', platform)!);
    expect(url.origin + url.pathname).toBe('https://code.test/o/r/issues/new');
    expect(url.searchParams.get('body')).toBe(`App version: 0.99.0\nOS: ${os}\n\n`);
    expect(osName(platform)).toBe(os);
  });

  it('"Send feedback" adds the label and the title prefix', () => {
    const url = new URL(feedbackUrl('https://code.test/o/r/issues/new', '1.0.0', 'Linux')!);
    expect(url.searchParams.get('labels')).toBe('feedback');
    expect(url.searchParams.get('title')).toBe('[Feedback] ');
    expect(url.searchParams.get('body')).toBe('App version: 1.0.0\nOS: Linux\n\n');
  });

  it('opens the back end’s addresses through the opener, and refuses an unknown one', async () => {
    const opened: string[] = [];
    let addresses: PageAddresses = { ...FAKE_ADDRESSES };
    const links = projectLinks(
      () => addresses,
      async (url) => void opened.push(url),
      () => 'Linux x86_64',
    );
    await links.openRepository();
    await links.openPluginApiDocs();
    await links.reportBug();
    expect(opened.slice(0, 2)).toEqual([FAKE_ADDRESSES.repository, FAKE_ADDRESSES.pluginApiDocs]);
    expect(opened[2]).toMatch(/^https:\/\/code\.test\/corvane\/corvane\/issues\/new\?body=App\+version/);

    addresses = { ...NO_ADDRESSES };
    await expect(links.reportBug()).rejects.toBe(NO_ADDRESS_TEXT);
    await expect(links.openRepository()).rejects.toBe(NO_ADDRESS_TEXT);
    expect(opened).toHaveLength(3);
  });
});
