// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { AboutPage } from '../../settings/about/AboutPage';
import type { ProjectLinks } from '../../settings/links';
import { notices } from '../../shell/components';
import { button, click, render, settle, type Rig } from './rig';

let rig: Rig | null = null;
afterEach(() => rig?.unmount());

const opened: string[] = [];
const links: ProjectLinks = {
  reportBug: async () => void opened.push('bug'),
  sendFeedback: async () => Promise.reject('Not allowed to open url'),
  openRepository: async () => void opened.push('repository'),
  openPluginApiDocs: async () => void opened.push('docs'),
};

describe('about', () => {
  it('writes the developer pack to the picked folder; a cancelled picker does nothing', async () => {
    const exported: string[] = [];
    let picked: string | null = null;
    let finish: (path: string) => void = () => undefined;
    rig = render(
      <AboutPage
        links={links}
        pickFolder={async () => picked}
        exportDevkit={(folder) => {
          exported.push(folder);
          return new Promise((resolve) => (finish = resolve));
        }}
      />,
    );
    const save = () => button(rig!.host, 'Save to a folder…');
    click(save());
    await settle();
    expect(exported).toEqual([]);
    expect(save().disabled).toBe(false);

    picked = '/home/u/dev';
    click(save());
    await settle();
    expect(exported).toEqual(['/home/u/dev']);
    expect(save().disabled).toBe(true);
    finish('/home/u/dev/corvane-plugin-devkit');
    await settle();
    expect(rig.host.textContent).toContain('Developer pack written to /home/u/dev/corvane-plugin-devkit. Start with START.md.');
    expect(save().disabled).toBe(false);
  });

  it('opens the project pages and shows an opener failure in the alert line', async () => {
    rig = render(<AboutPage links={links} />);
    click(button(rig.host, 'Report a bug'));
    click(button(rig.host, 'Plugin API'));
    click(rig.host.querySelector('.core-about-links a'));
    click(button(rig.host, 'Send feedback'));
    await settle();
    expect(opened).toEqual(['bug', 'docs', 'repository']);
    expect(notices.state().alert).toBe('Not allowed to open url');
  });

  it('shows the release notes newest first and closes them on Escape', () => {
    rig = render(<AboutPage links={links} />);
    click(button(rig.host, 'Release notes'));
    const dialog = document.querySelector('.core-modal.core-modal-wide')!;
    const headings = [...dialog.querySelectorAll('h1, h2')].map((h) => h.textContent);
    expect(headings).toContain('Corvane release notes');
    const versions = headings.filter((h) => /^\d+\.\d+\.\d+$/.test(h ?? ''));
    expect(versions[0]).toBe('0.99.0');
    expect([...versions].sort().reverse()).toEqual(versions);
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(document.querySelector('.core-modal')).toBeNull();
  });
});
