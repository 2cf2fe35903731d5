// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import { PluginsPage } from '../../settings/plugins/PluginsPage';
import { click, pick, render, selectText, type Rig } from './rig';

let rig: Rig | null = null;
afterEach(() => rig?.unmount());

describe('plugins page', () => {
  it('hides the corner helper while no plugin offers a corner panel', () => {
    rig = render(<PluginsPage />);
    expect(rig.host.querySelector('[aria-label="Corner helper"]')).toBeNull();
    expect(rig.host.textContent).toContain('The plugin catalogue is available in the full app.');
  });

  it('lists corner candidates with None and hands the choice to the shell', () => {
    rig = render(<PluginsPage />, [
      { id: 'corvane.timer', name: 'Focus timer' },
      { id: 'corvane.habits', name: 'Habits' },
    ]);
    expect(selectText(rig.host, 'Corner helper')).toBe('None');
    pick(rig.host, 'Corner helper', 'Habits');
    expect(rig.settings().corner).toBe('corvane.habits');
    pick(rig.host, 'Corner helper', 'None');
    expect(rig.settings().corner).toBeNull();
  });

  it('switches between the All and Market tabs', () => {
    rig = render(<PluginsPage />);
    const tabs = () => [...rig!.host.querySelectorAll('[role="tablist"] [role="tab"]')];
    expect(tabs().map((t) => [t.textContent, t.getAttribute('aria-selected')])).toEqual([
      ['All', 'true'],
      ['Market', 'false'],
    ]);
    click(tabs()[1]!);
    expect(tabs().map((t) => t.getAttribute('aria-selected'))).toEqual(['false', 'true']);
  });
});
