// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { HelpViewer, keepInView } from '../../help/HelpViewer';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

beforeEach(() => {
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
});

function show(page: string, slug: string | null = null) {
  const onNavigate = vi.fn();
  const onPluginSettings = vi.fn();
  const scrollTop = vi.fn();
  act(() => root.render(<HelpViewer page={page} slug={slug} onNavigate={onNavigate} onPluginSettings={onPluginSettings} scrollTop={scrollTop} />));
  return { onNavigate, onPluginSettings, scrollTop };
}

const textOf = (selector: string) => [...host.querySelectorAll(selector)].map((e) => e.textContent);

describe('help viewer', () => {
  it('shows the first page for an unknown id, with the pager and chapter titles only over several pages', () => {
    const { scrollTop } = show('no-such-page');
    expect(textOf('.core-help-title')).toEqual(['Getting started']);
    expect(textOf('.core-help-pager button')).toEqual(['Writing notes →']);
    expect(textOf('.core-help-chapter-title')).toEqual(['Organising your work', 'Plugins']);
    expect(textOf('.core-help-toc [aria-current="page"]')).toEqual(['Getting started']);
    expect(textOf('.core-help-project-links button')).toEqual(['Report a bug', 'Send feedback', 'GitHub repository']);
    expect(scrollTop).toHaveBeenCalled();
  });

  it('follows help and plugin settings links and flashes the heading of a slug', () => {
    const { onNavigate, onPluginSettings } = show('plugins', 'builtin-plugins');
    expect(textOf('.core-help-pager button')).toEqual(['← Move, export and delete', 'Automations →']);
    expect(host.querySelector('#builtin-plugins')?.classList.contains('core-help-flash')).toBe(true);
    act(() => (host.querySelector('a[data-help="market-plugins"]') as HTMLElement).click());
    expect(onNavigate).toHaveBeenCalledWith('market-plugins', null);
    act(() => (host.querySelector('a[data-settings="plugins"]') as HTMLElement).click());
    expect(onPluginSettings).toHaveBeenCalledTimes(1);
  });

  it('opens the contents from the toggle and closes them on Escape and on a press outside', () => {
    show('settings');
    const toggle = host.querySelector('.core-help-contents-toggle') as HTMLButtonElement;
    const section = host.querySelector('.core-help')!;
    act(() => toggle.click());
    expect([section.classList.contains('is-contents-open'), toggle.textContent]).toEqual([true, '× Contents']);
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect([section.classList.contains('is-contents-open'), toggle.textContent]).toEqual([false, '☰ Contents']);
    act(() => toggle.click());
    act(() => void host.querySelector('.core-help-body')!.dispatchEvent(new Event('pointerdown', { bubbles: true })));
    expect(section.classList.contains('is-contents-open')).toBe(false);
  });

  it('brings the heading back while media above it grow the page, until the reader scrolls', () => {
    let notify = () => undefined as void;
    const observers: { disconnected: boolean }[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        disconnected = false;
        constructor(callback: () => void) {
          notify = callback;
          observers.push(this);
        }
        observe() {}
        disconnect() {
          this.disconnected = true;
        }
      },
    );
    try {
      const body = document.createElement('div');
      const heading = document.createElement('h2');
      body.append(heading);
      host.append(body);
      let height = 1491;
      body.getBoundingClientRect = () => ({ height }) as DOMRect;
      const scrolled = vi.fn();
      heading.scrollIntoView = scrolled;

      const stop = keepInView(body, heading);
      notify();
      expect(scrolled).not.toHaveBeenCalled();
      height = 1792;
      notify();
      expect(scrolled).toHaveBeenCalledWith({ block: 'start' });
      window.dispatchEvent(new Event('wheel'));
      expect(observers[0]!.disconnected).toBe(true);
      stop();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
