// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { SETTINGS_NAVIGATE_EVENT, navigateActionFor } from '../../shell/navigation';
import { setCleanupWaiting } from '../../settings/badges';
import { KeyCaps } from '../../settings/KeyCaps';
import { openSettingsSection } from '../../settings/open';
import { clearSettingsPages, registerSettingsPage } from '../../settings/registry';
import { SettingsShell } from '../../settings/SettingsShell';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

beforeEach(() => {
  clearSettingsPages();
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  setCleanupWaiting(0);
});

function labels(): string[] {
  return [...host.querySelectorAll('.core-settings-nav-label')].map((e) => e.textContent ?? '');
}

describe('settings frame', () => {
  it('lists only sections with a page, in list order, and shows the chosen one', () => {
    registerSettingsPage('about', () => <p id="about-page">about</p>);
    registerSettingsPage('appearance', () => <p id="appearance-page">appearance</p>);
    registerSettingsPage('ai-cleanup', () => <p>mcp</p>);
    const chosen: string[] = [];
    act(() => root.render(<SettingsShell section="about" onSelect={(id) => chosen.push(id)} />));
    expect(labels()).toEqual(['Appearance', 'MCP server', 'About']);
    expect(host.querySelector('#about-page')).not.toBeNull();
    const first = host.querySelector<HTMLButtonElement>('[data-settings-section="appearance"]')!;
    expect(first.title).toBe('Theme and density');
    act(() => first.click());
    expect(chosen).toEqual(['appearance']);
    expect(host.querySelector('.core-settings-shell')!.classList.contains('has-plugins-detail')).toBe(false);
  });

  it('falls back to the first listed section when the asked one has no page', () => {
    registerSettingsPage('editor', () => <p id="editor-page">editor</p>);
    act(() => root.render(<SettingsShell section="recovery" onSelect={() => undefined} />));
    expect(host.querySelector('#editor-page')).not.toBeNull();
    expect(host.querySelector('.is-active')?.getAttribute('data-settings-section')).toBe('editor');
  });

  it('shows the waiting count on the MCP entry only while requests wait', () => {
    registerSettingsPage('ai-cleanup', () => <p>mcp</p>);
    act(() => root.render(<SettingsShell section="ai-cleanup" onSelect={() => undefined} />));
    expect(host.querySelector('.core-settings-nav-count')).toBeNull();
    act(() => setCleanupWaiting(3));
    const badge = host.querySelector('.core-settings-nav-count')!;
    expect(badge.textContent).toBe('3');
    expect(badge.getAttribute('aria-label')).toBe('3 waiting');
    act(() => setCleanupWaiting(0));
    expect(host.querySelector('.core-settings-nav-count')).toBeNull();
  });

  it('opening a section from elsewhere sends the page event the shell hears', () => {
    const target = new EventTarget();
    const heard: unknown[] = [];
    target.addEventListener(SETTINGS_NAVIGATE_EVENT, (e) => heard.push(navigateActionFor((e as CustomEvent).detail)));
    openSettingsSection('updates', target);
    expect(heard).toEqual([{ type: 'settings', settingsSection: 'updates' }]);
  });

  it('key caps join the keys with plus signs', () => {
    act(() => root.render(<KeyCaps keys={['Ctrl', ',']} />));
    expect([...host.querySelectorAll('kbd')].map((k) => k.textContent)).toEqual(['Ctrl', ',']);
    expect(host.textContent).toBe('Ctrl + ,');
  });
});
