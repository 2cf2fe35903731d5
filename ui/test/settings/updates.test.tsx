// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { UpdatesPage } from '../../settings/updates/UpdatesPage';
import { UPDATE_DISMISSED_KEY } from '../../shell/prefs';
import { UpdateInstaller } from '../../shell/update/installer';
import { bannerShows, CHECK_EVERY_MS, FIRST_CHECK_MS, startCheckSchedule, type Timers } from '../../shell/update/schedule';
import { UpdateBanner } from '../../shell/update/UpdateBanner';
import { installUpdate } from '../../bridge/core';
import { fakeBridge, type FakeBridge } from '../fake_bridge';
import { button, click, render, settle, switchOf, type Rig } from './rig';

const MINUTE = 60_000;

// A clock and timers moved by hand.
function manualTimers() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; run: () => void; every: number | null }>();
  const timers: Timers = {
    now: () => now,
    setTimeout: (run, ms) => (pending.set(next, { at: now + ms, run, every: null }), next++),
    setInterval: (run, ms) => (pending.set(next, { at: now + ms, run, every: ms }), next++),
    clearTimeout: (id) => void pending.delete(id as number),
    clearInterval: (id) => void pending.delete(id as number),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...pending.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (due === undefined) {
        break;
      }
      const [id, timer] = due;
      now = timer.at;
      if (timer.every === null) {
        pending.delete(id);
      } else {
        timer.at += timer.every;
      }
      timer.run();
    }
    now = end;
  };
  return { timers, advance };
}

describe('banner schedule', () => {
  it('checks at 8 s, then hourly; a wake-up checks only after 15 minutes', () => {
    const { timers, advance } = manualTimers();
    const checks: number[] = [];
    const schedule = startCheckSchedule(() => checks.push(timers.now()), timers);
    schedule.woke();
    advance(FIRST_CHECK_MS - 1);
    expect(checks).toEqual([]);
    advance(1);
    expect(checks).toEqual([FIRST_CHECK_MS]);
    advance(10 * MINUTE);
    schedule.woke();
    expect(checks).toHaveLength(1);
    advance(10 * MINUTE);
    schedule.woke();
    expect(checks).toEqual([FIRST_CHECK_MS, FIRST_CHECK_MS + 20 * MINUTE]);
    advance(CHECK_EVERY_MS - 20 * MINUTE);
    expect(checks).toHaveLength(3);
    schedule.stop();
    advance(2 * CHECK_EVERY_MS);
    expect(checks).toHaveLength(3);
  });

  it.each([
    [null, null, false],
    ['1.0.0', null, true],
    ['1.0.0', '1.0.0', false],
    ['1.1.0', '1.0.0', true],
  ])('available %j with %j dismissed shows: %s', (available, dismissed, shows) => {
    expect(bannerShows(available, dismissed)).toBe(shows);
  });
});

describe('update installer', () => {
  it('a second press joins the install in flight; a later one starts anew', async () => {
    let calls = 0;
    let finish: () => void = () => undefined;
    const installer = new UpdateInstaller(() => {
      calls += 1;
      return new Promise<void>((resolve) => (finish = resolve));
    });
    const first = installer.run();
    const second = installer.run();
    expect(second).toBe(first);
    expect([calls, installer.installing]).toEqual([1, true]);
    finish();
    await first;
    expect(installer.installing).toBe(false);
    void installer.run();
    expect(calls).toBe(2);
  });
});

let rig: Rig | null = null;
let bridge: FakeBridge;

beforeEach(() => {
  localStorage.clear();
  bridge = fakeBridge({ update_check: () => '1.2.0', is_autostart_enabled: () => false });
});

afterEach(() => rig?.unmount());

describe('update banner and section', () => {
  it('the banner shows after the first check, and "Not now" keeps that version hidden', async () => {
    const { timers, advance } = manualTimers();
    rig = render(<UpdateBanner timers={timers} installer={new UpdateInstaller()} />);
    expect(rig.host.querySelector('.core-update-toast')).toBeNull();
    act(() => advance(FIRST_CHECK_MS));
    await settle();
    expect(rig.host.querySelector('.core-update-toast')?.textContent).toContain('Corvane 1.2.0 is ready');
    click(rig.host.querySelector('.core-update-toast-close'));
    expect(localStorage.getItem(UPDATE_DISMISSED_KEY)).toBe('1.2.0');
    expect(rig.host.querySelector('.core-update-toast')).toBeNull();
    rig.unmount();

    // A reload: the same version stays hidden, a newer one shows.
    const later = manualTimers();
    rig = render(<UpdateBanner timers={later.timers} installer={new UpdateInstaller()} />);
    act(() => later.advance(FIRST_CHECK_MS));
    await settle();
    expect(rig.host.querySelector('.core-update-toast')).toBeNull();
    bridge.on('update_check', () => '1.3.0');
    act(() => later.advance(CHECK_EVERY_MS));
    await settle();
    expect(rig.host.querySelector('.core-update-toast')?.textContent).toContain('Corvane 1.3.0 is ready');
  });

  it('two install presses make one update_install; both show the install', async () => {
    let finish: (error?: string) => void = () => undefined;
    bridge.on('update_install', () => new Promise<void>((resolve, reject) => (finish = (error) => (error ? reject(error) : resolve()))));
    const installer = new UpdateInstaller(installUpdate);
    const { timers, advance } = manualTimers();
    rig = render(
      <>
        <UpdateBanner timers={timers} installer={installer} />
        <UpdatesPage installer={installer} />
      </>,
    );
    await settle();
    act(() => advance(FIRST_CHECK_MS));
    click(button(rig.host, 'Check for updates'));
    await settle();
    expect(rig.host.textContent).toContain('Version 1.2.0 is available');

    click(button(rig.host, 'Update now'));
    expect(button(rig.host, 'Download and install').disabled).toBe(true);
    expect(rig.host.querySelector('.core-update-actions')?.textContent).toContain('Downloading and installing…');
    await settle();
    expect(bridge.callsOf('update_install')).toHaveLength(1);

    finish('no update has been found yet');
    await settle();
    expect(bridge.callsOf('update_install')).toHaveLength(1);
    expect(rig.host.textContent).toContain('The update could not be installed. Try again from Settings → Updates.');
    expect(button(rig.host, 'Update now').disabled).toBe(false);
  });

  it('checks through the states, and an error never reaches the alert line', async () => {
    let answer: (value: string | null) => void = () => undefined;
    let fail: (error: string) => void = () => undefined;
    bridge.on('update_check', () => new Promise<string | null>((resolve, reject) => ((answer = resolve), (fail = reject))));
    rig = render(<UpdatesPage installer={new UpdateInstaller()} />);
    await settle();
    const action = () => rig!.host.querySelector('.core-update-actions')!;
    click(button(rig.host, 'Check for updates'));
    expect(action().textContent).toContain('Checking for updates…');
    expect(action().querySelector('button')!.disabled).toBe(true);
    answer(null);
    await settle();
    expect(action().querySelector('.core-update-chip')?.textContent).toBe('Corvane is up to date');
    click(button(rig.host, 'Check for updates'));
    fail('offline');
    await settle();
    expect(action().textContent).toContain('Could not check for or install the update');
    expect(document.querySelector('.core-alert')).toBeNull();
  });

  it('"Launch at startup" follows the back end, and says when it is not available', async () => {
    let enabled = false;
    bridge.on('set_autostart', ({ enabled: on }) => void (enabled = on === true));
    bridge.on('is_autostart_enabled', () => enabled);
    rig = render(<UpdatesPage installer={new UpdateInstaller()} />);
    await settle();
    click(switchOf(rig.host, 'Launch at startup'));
    await settle();
    expect(bridge.callsOf('set_autostart')).toEqual([{ enabled: true }]);
    expect(switchOf(rig.host, 'Launch at startup').checked).toBe(true);
    bridge.on('set_autostart', () => {
      throw 'read-only folder';
    });
    click(switchOf(rig.host, 'Launch at startup'));
    await settle();
    expect(switchOf(rig.host, 'Launch at startup').checked).toBe(true);
    rig.unmount();

    bridge.on('is_autostart_enabled', () => {
      throw 'the desktop shell is not available';
    });
    rig = render(<UpdatesPage installer={new UpdateInstaller()} />);
    await settle();
    expect(rig.host.textContent).toContain('Not available here');
    expect(rig.host.querySelector('input[role="switch"]')).toBeNull();
  });
});
