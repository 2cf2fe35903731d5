// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { FilesPage } from '../../settings/files/FilesPage';
import { notices } from '../../shell/components';
import { PRINT_KEY } from '../../shell/prefs';
import { fakeBridge, type FakeBridge } from '../fake_bridge';
import { button, click, render, selectText, settle, switchOf, type Rig } from './rig';

let rig: Rig | null = null;
let bridge: FakeBridge;

const FOLDER = '/home/u/Projects';
const ZIP_A = '/home/u/Downloads/a-plugin.zip';
const ZIP_B = '/home/u/Downloads/B-PLUGIN.ZIP';

beforeEach(() => {
  localStorage.clear();
  notices.closeAlert();
  bridge = fakeBridge({
    media_sharing_status: () => false,
    calendar_sharing_status: () => true,
    list_granted_folders: () => [],
  });
});

afterEach(() => rig?.unmount());

async function page(): Promise<Rig> {
  rig = render(<FilesPage />);
  await settle();
  return rig;
}

function paths(host: HTMLElement): string[] {
  return [...host.querySelectorAll('.core-granted-path-text')].map((e) => e.textContent ?? '');
}

describe('PDF export settings', () => {
  it.each([
    [{ fontPt: 30, marginMm: 25 }, '20 pt', '25 mm'],
    [{ fontPt: 9, marginMm: 'wide' }, '9 pt', '0 mm'],
    [{ fontPt: 12 }, '12 pt', '18 mm'],
    [null, '11 pt', '18 mm'],
  ])('stored %j reads as %s and %s', async (stored, font, margin) => {
    if (stored !== null) {
      localStorage.setItem(PRINT_KEY, JSON.stringify(stored));
    }
    const { host } = await page();
    expect(selectText(host, 'PDF text size')).toBe(font);
    expect(selectText(host, 'PDF page margin')).toBe(margin);
  });
});

describe('plugin permissions', () => {
  it('start off, show what the back end reads, and show its answer', async () => {
    bridge.on('set_media_sharing', ({ allowed }) => allowed);
    const { host } = await page();
    expect(switchOf(host, 'Let plugins read pasted images').checked).toBe(false);
    expect(switchOf(host, 'Let plugins read your calendars').checked).toBe(true);
    click(switchOf(host, 'Let plugins read pasted images'));
    await settle();
    expect(bridge.callsOf('set_media_sharing')).toEqual([{ allowed: true }]);
    expect(switchOf(host, 'Let plugins read pasted images').checked).toBe(true);
  });

  it('a failed change keeps the previous state and shows the error', async () => {
    bridge.on('set_media_sharing', () => {
      throw 'the user declined';
    });
    const { host } = await page();
    click(switchOf(host, 'Let plugins read pasted images'));
    await settle();
    expect(switchOf(host, 'Let plugins read pasted images').checked).toBe(false);
    expect(notices.state().alert).toBe('the user declined');
  });
});

describe('linked folders', () => {
  it('counts package files and "Unlink all" leaves the folder', async () => {
    let list = [FOLDER, ZIP_A, ZIP_B];
    bridge.on('list_granted_folders', () => list);
    bridge.on('revoke_granted_folder', ({ path }) => (list = list.filter((p) => p !== path)));
    const { host } = await page();
    expect(host.textContent).toContain('Installed package files');
    expect(host.textContent).toContain('2 plugin package files from “Install .zip”');
    click(button(host, 'Unlink all'));
    await settle();
    expect(bridge.callsOf('revoke_granted_folder')).toEqual([{ path: ZIP_A }, { path: ZIP_B }]);
    expect(paths(host)).toEqual([FOLDER]);
    expect(host.textContent).not.toContain('Installed package files');
  });

  it('a failure midway stops, shows the error and the list read again', async () => {
    let list = [ZIP_A, FOLDER, ZIP_B, '/tmp/c.zip'];
    bridge.on('list_granted_folders', () => list);
    bridge.on('revoke_granted_folder', ({ path }) => {
      if (path === ZIP_B) {
        throw 'permission denied';
      }
      return (list = list.filter((p) => p !== path));
    });
    const { host } = await page();
    click(button(host, 'Unlink all'));
    await settle();
    expect(bridge.callsOf('revoke_granted_folder')).toEqual([{ path: ZIP_A }, { path: ZIP_B }]);
    expect(notices.state().alert).toBe('permission denied');
    expect(paths(host)).toEqual([FOLDER, ZIP_B, '/tmp/c.zip']);
    expect(bridge.callsOf('list_granted_folders')).toHaveLength(2);
  });

  it('shows loading, the empty text, and a load failure as a hint', async () => {
    let answer: (value: string[]) => void = () => undefined;
    bridge.on('list_granted_folders', () => new Promise<string[]>((resolve) => (answer = resolve)));
    const { host } = await page();
    expect(host.textContent).toContain('Loading…');
    answer([]);
    await settle();
    expect(host.textContent).toContain('No folders are linked.');
    rig!.unmount();

    bridge.on('list_granted_folders', () => {
      throw 'no access';
    });
    const failed = await page();
    expect(failed.host.querySelector('.core-settings-hint')?.textContent).toBe('no access');
  });
});
